#include "engine/payload_extractor.h"

#include "engine/bzip2_source.h"
#include "engine/folder_creation.h"
#include "formats/path_text.h"
#include "winutil/file_checks.h"
#include "winutil/files.h"
#include "winutil/handles.h"
#include "winutil/paths.h"
#include "winutil/system_error.h"

#include <windows.h>
#include <winternl.h>

#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace engine {
namespace {

constexpr std::size_t kReadBackBlock = 64 * 1024;
constexpr std::size_t kStageReadBlock = 256 * 1024;
constexpr DWORD kSharingRetryDelayMs = 1000;

[[noreturn]] void FailOn(const std::wstring& path, DWORD code, const char* what) {
    winutil::ThrowWin32(code, (std::string(what) + " " + Utf8(path)).c_str());
}

// What the extraction opens a file with: written, read back, and removed
// through the same handle when it turns out to lie elsewhere.
constexpr DWORD kOutputAccess = GENERIC_READ | GENERIC_WRITE | DELETE | SYNCHRONIZE;

// The handle is the plain file path names, reached through no link: no
// reparse point, no folder, its final path is path's; a file that was there
// before has no other name (a hard link would carry the writing elsewhere).
bool IsFileAt(HANDLE file, const std::wstring& path, bool existed) {
    return existed ? winutil::IsPlainAt(file, path, false) : winutil::IsPlainFileAt(file, path);
}

// Clears the read-only attribute of the plain file a path names; a link, or
// a path that leads elsewhere, is left as it is.
void ClearReadOnly(const std::wstring& path) {
    winutil::FileHandle file(winutil::OpenNoFollow(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    // Whatever fails here shows when the file is opened for writing.
    if (!file || !IsFileAt(file.get(), path, false)) return;
    FILE_BASIC_INFO info{};
    if (!::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &info, sizeof info)) return;
    if (!(info.FileAttributes & FILE_ATTRIBUTE_READONLY)) return;
    info.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(file.get(), FileBasicInfo, &info, sizeof info);
}

using NtCreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                              PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtStatusToErrorFunction = ULONG(NTAPI*)(NTSTATUS);

constexpr ULONG kObjDontReparse = 0x1000;                             // OBJ_DONT_REPARSE
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);

// Opens the file name (one element) in an open folder: the name is looked
// up from the folder's handle, not again from its path, and no reparse
// point on the way is followed where the system knows OBJ_DONT_REPARSE
// (Wine accepts the flag and follows links all the same: the caller checks
// the handle's final path). create: a new file (FILE_CREATE), else the one
// in place. Invalid handle with error set on failure.
HANDLE OpenInFolder(HANDLE folder, const std::wstring& name, bool create, DWORD& error) {
    static const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    static const auto ntCreateFile =
        reinterpret_cast<NtCreateFileFunction>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtCreateFile")));
    static const auto toError = reinterpret_cast<NtStatusToErrorFunction>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    if (ntCreateFile == nullptr || toError == nullptr || name.size() > 32767) {
        error = ntCreateFile == nullptr || toError == nullptr ? ERROR_PROC_NOT_FOUND : ERROR_FILENAME_EXCED_RANGE;
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    for (const ULONG attributes : {ULONG(OBJ_CASE_INSENSITIVE | kObjDontReparse), ULONG(OBJ_CASE_INSENSITIVE)}) {
        OBJECT_ATTRIBUTES object;
        InitializeObjectAttributes(&object, &text, attributes, folder, nullptr);
        IO_STATUS_BLOCK io{};
        HANDLE file = nullptr;
        const NTSTATUS status = ntCreateFile(&file, kOutputAccess, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                             FILE_SHARE_READ, create ? FILE_CREATE : FILE_OPEN,
                                             FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT |
                                                 FILE_OPEN_REPARSE_POINT,
                                             nullptr, 0);
        if (status >= 0) return file;
        // A system that does not know the flag refuses it.
        if (status == kStatusInvalidParameter && (attributes & kObjDontReparse)) continue;
        error = toError(status);
        return INVALID_HANDLE_VALUE;
    }
    error = ERROR_INVALID_PARAMETER;
    return INVALID_HANDLE_VALUE;
}


// The file being written: others may read it but not write it. Bytes are
// gathered in a fixed buffer; what is gathered reaches the file on Close and
// also when the writer is destroyed after a failure.
class OutputFile {
public:
    OutputFile(winutil::FileHandle file, const std::wstring& path, std::vector<char>& buffer)
        : path_(path), buffer_(buffer), file_(std::move(file)) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() {
        if (file_ && used_ > 0) {
            DWORD written = 0;
            ::WriteFile(file_.get(), buffer_.data(), static_cast<DWORD>(used_), &written, nullptr);
        }
    }

    HANDLE handle() const noexcept { return file_.get(); }

    void Write(const char* data, std::size_t n) {
        while (n > 0) {
            if (used_ == buffer_.size()) Flush();
            const std::size_t k = std::min(n, buffer_.size() - used_);
            std::memcpy(buffer_.data() + used_, data, k);
            used_ += k;
            data += k;
            n -= k;
        }
    }

    // Writes what is gathered; the file stays open for its read-back.
    void Finish() { Flush(); }

private:
    void Flush() {
        std::size_t done = 0;
        while (done < used_) {
            DWORD written = 0;
            if (!::WriteFile(file_.get(), buffer_.data() + done, static_cast<DWORD>(used_ - done), &written, nullptr)) {
                const DWORD error = ::GetLastError();
                used_ = 0;  // not written again when the writer is destroyed
                FailOn(path_, error, "cannot write");
            }
            if (written == 0) {
                used_ = 0;
                FailOn(path_, ERROR_WRITE_FAULT, "cannot write");
            }
            done += written;
        }
        used_ = 0;
    }

    std::wstring path_;
    std::vector<char>& buffer_;
    winutil::FileHandle file_;
    std::size_t used_ = 0;
};

// Places the files the parser reads: checks each destination, lets the
// installation decide and record, writes the file through a handle opened
// from its held folder, reads it back through the same handle, and tells
// the installation through the callback.
class FileSink : public PayloadSink {
public:
    FileSink(DestinationResolver resolver, const ExtractCallback& callback, const std::wstring& installFolder)
        : resolver_(std::move(resolver)), callback_(callback), writeBuffer_(kWriteBufferSize) {
        folderHooks_.installationFolder = installFolder;
        folderHooks_.before = [this](const std::wstring& folder) { Notify(notification::folder_begin{&folder}); };
        folderHooks_.after = [this](const std::wstring& folder, bool created) {
            Notify(notification::folder_end{&folder, created});
        };
    }

    notification::result Notify(notification::value_type event) {
        if (!callback_) return notification::result::proceed;
        return callback_(notification{std::move(event)});
    }

    std::wstring ResolveFolder(const std::wstring& destination) override {
        return resolver_.ResolveDestination(destination);
    }

    void Progress(std::uint64_t processed, std::uint64_t total) override {
        Reply(notification::progress{processed, total});
    }

    void TableRead(const PayloadTable& table) override { table_ = &table; }

    bool Begin(const PayloadEntry& entry) override {
        // No link has appeared since the table was read; what is at the
        // destination is seen on the way.
        notification::file_begin begin{&entry, resolver_.CheckPlace(entry.destination)};
        if (table_ != nullptr && entry.index < table_->size()) begin.table = table_;
        const auto reply = Notify(begin);
        if (reply == notification::result::cancel)
            ThrowCompressError(compress_errc::interrupted, "stopped by the installation");
        if (reply == notification::result::skip) return false;
        output_.reset();
        // A file still in place (another program holds it) keeps its
        // read-only attribute when it cannot be opened. Where nothing was,
        // the installation has put nothing (one made there since fails the
        // file's creation).
        const DWORD before =
            begin.exists ? ::GetFileAttributesW(entry.destination.c_str()) : INVALID_FILE_ATTRIBUTES;
        try {
            output_.emplace(OpenOutput(entry.destination, before), entry.destination, writeBuffer_);
        } catch (...) {
            if (before != INVALID_FILE_ATTRIBUTES && (before & FILE_ATTRIBUTE_READONLY) &&
                !(before & FILE_ATTRIBUTE_DIRECTORY))
                ::SetFileAttributesW(entry.destination.c_str(), before);
            throw;
        }
        Notify(notification::file_created{&entry, output_->handle()});
        return true;
    }

    void Write(const char* data, std::size_t size) override { output_->Write(data, size); }

    std::uint32_t ReadBack(const PayloadEntry& entry) override {
        // Through the handle it was written with: the name may lead
        // elsewhere by now.
        output_->Finish();
        return FileCrc32(output_->handle(), entry.destination);
    }

    void End(const PayloadEntry& entry) override {
        // A file made or opened through its held folder was checked when it
        // was opened and cannot have moved since: the folder and those above
        // it are held, and the file is open without delete sharing.
        if (!resolver_.HeldFolderHandle(winutil::ParentFolder(entry.destination)) &&
            !IsFileAt(output_->handle(), entry.destination, false))
            ThrowRefusal(destination_refusal::link,
                         "a destination folder was moved or made a link: " + Utf8(entry.destination));
        output_.reset();
        Reply(notification::file_end{&entry});
    }

private:
    static constexpr std::size_t kWriteBufferSize = 64 * 1024;

    void Reply(notification::value_type event) {
        if (Notify(std::move(event)) == notification::result::cancel)
            ThrowCompressError(compress_errc::interrupted, "stopped by the installation");
    }

    // Prepares the place of a file (attributes: what the file is now) and
    // opens it for writing: a new file where none is (the callback has moved
    // an earlier one away), else the one in place, emptied. It is opened
    // from its held folder's handle, and its final path checked before a
    // byte is written.
    winutil::FileHandle OpenOutput(const std::wstring& path, DWORD attributes) {
        const std::wstring parent = winutil::ParentFolder(path);
        const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
        // The callback may have made the file's folders, and so may the
        // lines below: they are checked (and held), and the file looked at
        // again, before anything is changed there.
        if (existed) {
            resolver_.CheckPlace(path);
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                ClearReadOnly(path);
        } else if (parent.empty() || !resolver_.HeldFolderHandle(parent)) {
            // A folder already held exists, and neither it nor a folder
            // above it can be renamed or removed meanwhile: the file is made
            // through its handle below, and checked there.
            if (!parent.empty()) CreateFolderChain(parent, folderHooks_);
            resolver_.CheckPlace(path);
        }
        // Files of one folder follow each other: their folder is looked at
        // once, for it names the same folders each time.
        if (parent != lastParent_) {
            resolver_.GrantSharedFolderAccess(parent);
            lastParent_ = parent;
        }
        DWORD error = ERROR_SUCCESS;
        winutil::FileHandle file;
        bool madeInHeldFolder = false;
        if (HANDLE folder = resolver_.HeldFolderHandle(parent)) {
            file.reset(OpenInFolder(folder, winutil::FileName(path), !existed, error));
            madeInHeldFolder = !existed;
        } else {
            // A base folder (not held): by name, never through a final link.
            file.reset(::CreateFileW(path.c_str(), kOutputAccess, FILE_SHARE_READ, nullptr,
                                     existed ? OPEN_EXISTING : CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            if (!file) error = ::GetLastError();
        }
        if (!file) FailOn(path, error, "cannot open for writing");
        // A file made new through its held folder's handle is a plain file
        // of one name, for nothing was at its name to follow: only where it
        // landed is asked (the folder may have been moved under the handle
        // by whoever is not bound by its sharing).
        if (madeInHeldFolder ? !winutil::IsAt(file.get(), path) : !IsFileAt(file.get(), path, existed)) {
            // Made through a link: what this run created there goes again,
            // found by what it is once the writing handle is closed.
            if (!existed) {
                const winutil::FileIdentity made = winutil::IdentityOf(file.get());
                file.reset();
                winutil::DeleteIdentified(made);
            }
            ThrowRefusal(destination_refusal::link, "a destination folder is a link: " + Utf8(path));
        }
        if (existed) {
            FILE_END_OF_FILE_INFO empty{};
            if (!::SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &empty, sizeof empty))
                FailOn(path, ::GetLastError(), "cannot open for writing");
        }
        return file;
    }

    DestinationResolver resolver_;
    const ExtractCallback& callback_;
    FolderHooks folderHooks_;
    std::vector<char> writeBuffer_;
    std::optional<OutputFile> output_;
    std::wstring lastParent_;
    const PayloadTable* table_ = nullptr;
};

}  // namespace

std::uint32_t FileCrc32(HANDLE file, const std::wstring& path) {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) FailOn(path, ::GetLastError(), "cannot read back");
    formats::payload::Crc32 crc;
    std::vector<char> block(kReadBackBlock);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr))
            FailOn(path, ::GetLastError(), "cannot read back");
        if (got == 0) return crc.Value();
        crc.Update(block.data(), got);
    }
}

std::uint32_t FileCrc32(const std::wstring& path, const ReadBackRetry& retry) {
    for (int attempt = 0;; ++attempt) {
        winutil::FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (file) return FileCrc32(file.get(), path);
        const DWORD error = ::GetLastError();
        if (error != ERROR_SHARING_VIOLATION || attempt >= retry.retries) FailOn(path, error, "cannot read back");
        // Another process (a scanner) holds the file: wait for it.
        if (retry.wait)
            retry.wait(attempt + 1);
        else
            ::Sleep(kSharingRetryDelayMs);
    }
}

notification::failed ClassifyCurrentException() {
    try {
        throw;
    } catch (const std::system_error& e) {
        return {e.code(), e.what()};
    } catch (const boost::system::system_error& e) {
        const auto& code = e.code();
        if (code.category() == boost::system::system_category())
            return {std::error_code(code.value(), std::system_category()), e.what()};
        if (code.category() == boost::system::generic_category())
            return {std::error_code(code.value(), std::generic_category()), e.what()};
        return {make_error_code(compress_errc::unexpected_error), e.what()};
    } catch (const std::exception& e) {
        return {make_error_code(compress_errc::unexpected_error), e.what()};
    } catch (...) {
        return {make_error_code(compress_errc::unexpected_error), "unexpected error"};
    }
}

bool Extract(qu::ByteSpan archive, const std::wstring& installFolder, const std::wstring& samplesFolder,
             const std::wstring& temporaryFolder, const ExtractCallback& callback, const ExtractServices& services) {
    try {
        // Declared first, so that it goes last: its file is held until the
        // extraction ends, whatever ends it.
        ArchiveStage stage(temporaryFolder, services.staging);
        FileSink sink(DestinationResolver(installFolder, samplesFolder, temporaryFolder, services.shellFolder,
                                          services.grantUsersAccess),
                      callback, installFolder);
        PayloadParser parser(sink);
        sink.Notify(notification::started{&stage});
        if (archive.empty()) ThrowCompressError(compress_errc::unexpected_error, "the archive is empty");

        std::uint64_t copied = 0;
        auto feed = [&](const char* data, std::size_t size) {
            copied += size;
            parser.Feed(data, size);
        };
        if (stage.ready()) {
            // Checked and kept whole by the archive check.
            std::vector<char> buffer(kStageReadBlock);
            while (const std::size_t got = stage.Read(buffer.data(), buffer.size())) feed(buffer.data(), got);
        } else {
            // The pool decodes the next blocks while this thread writes and
            // reads back the files of the blocks before.
            qu::bz::ParallelDecoder decoder(archive, services.decoderThreads);
            const char* data = nullptr;
            std::size_t size = 0;
            while (decoder.Next(data, size)) feed(data, size);
        }
        parser.Finish();
        if (!parser.Complete())
            ThrowCompressError(compress_errc::unexpected_error, "the archive ended before its last file was complete");
        sink.Notify(notification::finished{copied, parser.total()});
        return true;
    } catch (...) {
        // The extractor and the stage are gone by now: the open file is
        // closed and the staging file deleted.
        notification::failed failure = ClassifyCurrentException();
        if (callback) {
            try {
                callback(notification{std::move(failure)});
            } catch (...) {
                // The reply to failed is ignored, and so is an error in it.
            }
        }
        return false;
    }
}

bool VerifyArchive(qu::ByteSpan archive, unsigned decoderThreads) {
    return VerifyArchive(archive, nullptr, decoderThreads);
}

bool VerifyArchive(qu::ByteSpan archive, ArchiveStage* stage, unsigned decoderThreads) {
    if (stage) stage->Begin();
    bool sound = false;
    try {
        if (!archive.empty()) {
            qu::bz::ParallelDecoder decoder(archive, decoderThreads);
            const char* data = nullptr;
            std::size_t size = 0;
            while (decoder.Next(data, size))
                if (stage) stage->Add(data, size);
            // The decoder ends soundly only at the end of its input; this
            // says so again, for no byte may follow the compressed data.
            sound = decoder.compressedBytes() == archive.size();
        }
    } catch (...) {
        sound = false;
    }
    if (stage) stage->Seal(sound);
    return sound;
}

}  // namespace engine

#include "records/temporary_file.h"

#include "winutil/file_checks.h"
#include "winutil/files.h"

#include <cstring>
#include <vector>

namespace records {
namespace {

// GetTempFileNameW needs room for "\quXXXX.tmp" after the folder.
constexpr DWORD kLongestTempFolder = 246;
constexpr int kRestoreAttempts = 3;
constexpr DWORD kRestoreRetryDelayMs = 200;

std::error_code Win32Error(DWORD code) {
    return std::error_code(static_cast<int>(code == 0 ? ERROR_GEN_FAILURE : code), std::system_category());
}

std::error_code LastError() { return Win32Error(::GetLastError()); }

bool TemporaryFolder(std::wstring& folder, std::error_code& error) {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > kLongestTempFolder) {
        error = Win32Error(length == 0 ? ::GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    folder.assign(buffer, length);
    return true;
}

// A name "quXXXX.tmp" that nothing holds yet, created and opened at once.
winutil::FileHandle CreateUnique(const std::wstring& folder, DWORD access, std::wstring& path,
                                 std::error_code& error) {
    static unsigned next = (::GetTickCount() ^ ::GetCurrentProcessId()) & 0xFFFFu;
    for (unsigned tries = 0; tries < 0x10000u; ++tries) {
        const unsigned number = next & 0xFFFFu;
        next = (next + 1) & 0xFFFFu;
        wchar_t name[16];
        std::swprintf(name, 16, L"qu%04X.tmp", number);
        path = folder + name;
        winutil::FileHandle file(::CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (file) return file;
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS && code != ERROR_ACCESS_DENIED) {
            error = Win32Error(code);
            return {};
        }
    }
    error = Win32Error(ERROR_FILE_EXISTS);
    return {};
}

bool CopyBytes(HANDLE from, HANDLE to) {
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(from, zero, nullptr, FILE_BEGIN)) return false;
    std::vector<char> block(64 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(from, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) return false;
        if (got == 0) return true;
        DWORD written = 0;
        if (!::WriteFile(to, block.data(), got, &written, nullptr) || written != got) return false;
    }
}

bool CopyBasicInfo(HANDLE from, HANDLE to) {
    FILE_BASIC_INFO info{};
    if (!::GetFileInformationByHandleEx(from, FileBasicInfo, &info, sizeof info)) return false;
    return ::SetFileInformationByHandle(to, FileBasicInfo, &info, sizeof info) != FALSE;
}

bool SetAttributesByHandle(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO info{};
    if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info)) return false;
    info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return ::SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) != FALSE;
}

constexpr DWORD kHeldAccess = GENERIC_READ | GENERIC_WRITE | DELETE;

// The folder of path is a plain folder reached through no link: a restore
// may put a file there.
bool IsPlainFolderOf(const std::wstring& path) {
    const std::size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return false;
    const std::wstring folder = path.substr(0, cut == 2 && path[1] == L':' ? 3 : cut);
    winutil::FileHandle handle(winutil::OpenNoFollow(folder, FILE_READ_ATTRIBUTES,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    if (!handle) return false;
    try {
        const winutil::HandleFacts facts = winutil::QueryHandle(handle.get(), folder);
        return !facts.reparsePoint && (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) && facts.samePath;
    } catch (...) {
        return false;
    }
}

// The plain file at path, reached through no link; empty with error set
// otherwise (the open's error, or ERROR_CANT_ACCESS_FILE).
winutil::FileHandle OpenPlainFile(const std::wstring& path, DWORD access, DWORD share, std::error_code& error) {
    winutil::FileHandle file(winutil::OpenNoFollow(path, access, share));
    if (!file) {
        error = LastError();
        return {};
    }
    if (!winutil::IsPlainFileAt(file.get(), path)) {
        error = Win32Error(ERROR_CANT_ACCESS_FILE);
        return {};
    }
    return file;
}

// The file a copy is read from.
winutil::FileHandle OpenCopySource(const std::wstring& source, std::error_code& error) {
    return OpenPlainFile(source, GENERIC_READ | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, error);
}

// Opens source to be moved away: without write or delete sharing, and
// checked to be the plain file at its path. Empty with error clear when
// another program holds it or it is not ours to move (a copy will do);
// empty with error set on any other failure.
winutil::FileHandle OpenToMove(const std::wstring& source, std::error_code& error) {
    winutil::FileHandle file =
        OpenPlainFile(source, GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, error);
    const int code = error.value();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_LOCK_VIOLATION)
        error.clear();
    return file;
}

}  // namespace

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : file_(std::move(other.file_)), path_(std::move(other.path_)), copied_(other.copied_) {
    other.path_.clear();
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
        std::error_code ignored;
        if (file_) Discard(ignored);
        file_ = std::move(other.file_);
        path_ = std::move(other.path_);
        copied_ = other.copied_;
        other.path_.clear();
    }
    return *this;
}

TemporaryFile::~TemporaryFile() {
    std::error_code ignored;
    if (file_) Discard(ignored);
}

TemporaryFile TemporaryFile::Create(std::error_code& error) {
    error.clear();
    std::wstring folder, path;
    if (!TemporaryFolder(folder, error)) return {};
    winutil::FileHandle file = CreateUnique(folder, kHeldAccess, path, error);
    if (!file) return {};
    return TemporaryFile(std::move(file), std::move(path), true);
}

TemporaryFile TemporaryFile::BackUp(const std::wstring& source, bool copy, std::error_code& error) {
    error.clear();
    std::wstring folder;
    if (!TemporaryFolder(folder, error)) return {};

    if (!copy) {
        // The file itself becomes the backup: opened without write or delete
        // sharing, checked, then renamed through the same handle.
        winutil::FileHandle file = OpenToMove(source, error);
        if (error) return {};
        if (file) {
            for (unsigned tries = 0; tries < 0x10000u; ++tries) {
                std::wstring path;
                std::error_code reserveError;
                // Reserve a name, then let the rename replace the reservation.
                winutil::FileHandle reserved = CreateUnique(folder, GENERIC_READ | DELETE, path, reserveError);
                if (!reserved) {
                    error = reserveError;
                    return {};
                }
                FILE_DISPOSITION_INFO dispose{TRUE};
                ::SetFileInformationByHandle(reserved.get(), FileDispositionInfo, &dispose, sizeof dispose);
                reserved.reset();
                if (winutil::RenameThroughHandle(file.get(), path, false))
                    return TemporaryFile(std::move(file), std::move(path), false);
                const DWORD code = ::GetLastError();
                if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;  // taken meanwhile
                if (code == ERROR_NOT_SAME_DEVICE || code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED)
                    break;  // copy it instead
                error = Win32Error(code);
                return {};
            }
        }
    }

    // A copy: the source stays where it is.
    winutil::FileHandle in = OpenCopySource(source, error);
    if (!in) return {};
    TemporaryFile backup = Create(error);
    if (!backup) return {};
    if (!CopyBytes(in.get(), backup.handle()) || !CopyBasicInfo(in.get(), backup.handle())) {
        error = LastError();
        return {};  // the partial copy deletes itself
    }
    return backup;
}

TemporaryFile TemporaryFile::BackUpAs(const std::wstring& source, bool copy, const std::wstring& target,
                                      std::error_code& error) {
    error.clear();
    if (!copy) {
        winutil::FileHandle file = OpenToMove(source, error);
        if (error) return {};
        if (file) {
            if (winutil::RenameThroughHandle(file.get(), target, false)) return TemporaryFile(std::move(file), target, false);
            const DWORD code = ::GetLastError();
            if (code != ERROR_NOT_SAME_DEVICE && code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) {
                error = Win32Error(code);
                return {};
            }
        }
    }
    winutil::FileHandle in = OpenCopySource(source, error);
    if (!in) return {};
    const std::wstring part = target + L".part";
    winutil::FileHandle out(::CreateFileW(part.c_str(), kHeldAccess, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!out) {
        error = LastError();
        return {};
    }
    TemporaryFile backup(std::move(out), part, true);  // deletes itself on failure
    if (!CopyBytes(in.get(), backup.handle()) || !::FlushFileBuffers(backup.handle()) ||
        !CopyBasicInfo(in.get(), backup.handle()) || !winutil::RenameThroughHandle(backup.handle(), target, false)) {
        error = LastError();
        return {};
    }
    backup.path_ = target;
    return backup;
}

TemporaryFile TemporaryFile::Adopt(const std::wstring& path, std::error_code& error, bool original) {
    error.clear();
    winutil::FileHandle file = OpenPlainFile(path, kHeldAccess, FILE_SHARE_READ, error);
    if (!file) return {};
    return TemporaryFile(std::move(file), path, !original);
}

namespace {

// What lies at a restore's target, looked at through a handle before
// anything of it changes. The attributes belong to the file, not to the
// name: a file with a second name shares them (and its bytes) with that
// other name, so that name must not see them cleared. Such a target loses
// only this name (its read-only mark lifted for the moment it takes and put
// back for the other name); a plain file with a single name has its
// read-only mark lifted; nothing there is fine. False with the last error
// set when the target is no plain file (ERROR_CANT_ACCESS_FILE) or cannot
// be made ready; earlier: the attributes to put back when the write fails
// (INVALID_FILE_ATTRIBUTES: none).
bool PrepareRestoreTarget(const std::wstring& target, DWORD& earlier) {
    earlier = INVALID_FILE_ATTRIBUTES;
    winutil::FileHandle probe(::CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE, 0,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!probe) return winutil::IsMissingError(::GetLastError());
    if (!winutil::IsPlainFileAt(probe.get(), target)) {
        ::SetLastError(ERROR_CANT_ACCESS_FILE);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(probe.get(), &info)) return false;
    const DWORD attributes = info.dwFileAttributes;
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly && !SetAttributesByHandle(probe.get(), attributes & ~FILE_ATTRIBUTE_READONLY)) return false;
    if (info.nNumberOfLinks <= 1) {
        if (readOnly) earlier = attributes;
        return true;
    }
    FILE_DISPOSITION_INFO dispose{TRUE};
    const bool gone = ::SetFileInformationByHandle(probe.get(), FileDispositionInfo, &dispose, sizeof dispose) != FALSE;
    const DWORD code = ::GetLastError();
    if (readOnly) SetAttributesByHandle(probe.get(), attributes);
    ::SetLastError(code);
    return gone;
}

}  // namespace

bool TemporaryFile::WriteInto(const std::wstring& target) {
    DWORD earlier = INVALID_FILE_ATTRIBUTES;
    if (!PrepareRestoreTarget(target, earlier)) return false;
    // Not written: the target gets its read-only mark back.
    const auto putBack = [&target, &earlier]() {
        const DWORD code = ::GetLastError();
        if (earlier != INVALID_FILE_ATTRIBUTES) {
            winutil::FileHandle file(winutil::OpenNoFollow(target, FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
                                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
            if (file && winutil::IsPlainFileAt(file.get(), target)) SetAttributesByHandle(file.get(), earlier);
        }
        ::SetLastError(code);
        return false;
    };
    // Opened without following a link and checked again before it is
    // emptied (the name may lead elsewhere since it was looked at); a file
    // made through a link goes again.
    winutil::FileHandle out(::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
    if (!out) return putBack();
    const bool made = ::GetLastError() != ERROR_ALREADY_EXISTS;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!winutil::IsPlainFileAt(out.get(), target) || !::GetFileInformationByHandle(out.get(), &info) ||
        info.nNumberOfLinks > 1) {
        if (made) {
            FILE_DISPOSITION_INFO dispose{TRUE};
            ::SetFileInformationByHandle(out.get(), FileDispositionInfo, &dispose, sizeof dispose);
        }
        out.reset();
        ::SetLastError(ERROR_CANT_ACCESS_FILE);
        return putBack();
    }
    FILE_END_OF_FILE_INFO empty{};
    if (!::SetFileInformationByHandle(out.get(), FileEndOfFileInfo, &empty, sizeof empty) ||
        !CopyBytes(file_.get(), out.get()) || !CopyBasicInfo(file_.get(), out.get())) {
        const DWORD code = ::GetLastError();
        out.reset();
        ::SetLastError(code);
        return putBack();
    }
    out.reset();
    std::error_code ignored;
    Discard(ignored);
    return true;
}

bool TemporaryFile::RestoreTo(const std::wstring& target, std::error_code& error) {
    error.clear();
    if (!file_) {
        error = Win32Error(ERROR_INVALID_HANDLE);
        return false;
    }
    // Only into the plain folder the path names: a folder swapped for a
    // link meanwhile would take the file elsewhere.
    if (!IsPlainFolderOf(target)) {
        error = Win32Error(ERROR_CANT_ACCESS_FILE);
        return false;
    }
    for (int attempt = 1;; ++attempt) {
        if (copied_) {
            if (WriteInto(target)) return true;
        } else if (winutil::RenameThroughHandle(file_.get(), target, false)) {
            // Never over a file in place, and checked where it landed: a
            // swap in between sends it back.
            if (!winutil::IsPlainFileAt(file_.get(), target)) {
                winutil::RenameThroughHandle(file_.get(), path_, false);
                error = Win32Error(ERROR_CANT_ACCESS_FILE);
                return false;
            }
            file_.reset();  // now the file at target: closing keeps it
            path_.clear();
            return true;
        } else if (const DWORD code = ::GetLastError();
                   (code == ERROR_NOT_SAME_DEVICE || code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) &&
                   WriteInto(target)) {
            // Another volume, or a file in its place that the undo could
            // not tell for the run's: written into place (only into a
            // plain file with a single name).
            return true;
        }
        const DWORD code = ::GetLastError();
        if (attempt >= kRestoreAttempts) {
            error = Win32Error(code);
            return false;
        }
        ::Sleep(kRestoreRetryDelayMs);
    }
}

bool TemporaryFile::Discard(std::error_code& error) {
    error.clear();
    if (!file_) return true;
    // A read-only file cannot be deleted: clear the attribute first.
    SetAttributesByHandle(file_.get(), FILE_ATTRIBUTE_NORMAL);
    FILE_DISPOSITION_INFO dispose{TRUE};
    if (!::SetFileInformationByHandle(file_.get(), FileDispositionInfo, &dispose, sizeof dispose)) {
        error = LastError();
        return false;
    }
    file_.reset();
    path_.clear();
    return true;
}

std::wstring TemporaryFile::Keep() {
    file_.reset();
    return std::exchange(path_, std::wstring());
}

}  // namespace records

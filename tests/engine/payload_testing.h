#pragma once
// Helpers of the payload tests: archives made in memory, a recorder of the
// extraction's notifications, and a second process that holds a file.

#include "engine/memstream.h"
#include "engine/payload_extractor.h"
#include "formats/payload_table.h"
#include "winutil/files.h"
#include "winutil/handles.h"
#include "winutil/paths.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace payload_testing {

namespace fmt = formats::payload;
using engine::notification;

// One file of a test archive.
struct TestFile {
    std::u16string folder;
    std::u16string name;
    std::string content;
    std::uint32_t kind = 0;
};

inline fmt::Record RecordOf(const TestFile& f) {
    fmt::Record r;
    r.sourcePath = u"/build/machine/" + f.name;
    r.destination = f.folder;
    r.kind = f.kind;
    r.size = f.content.size();
    r.crc = fmt::Crc32::Of(f.content.data(), f.content.size());
    return r;
}

// The decompressed archive of the files: table, then data.
inline std::string RawArchive(const std::vector<TestFile>& files) {
    std::vector<fmt::Record> records;
    for (const auto& f : files) records.push_back(RecordOf(f));
    std::string raw = fmt::EncodeTable(records);
    for (const auto& f : files) raw += f.content;
    return raw;
}

// A table written by hand, without the writer's checks.
inline std::string RawTable(const std::vector<fmt::Record>& records) {
    std::string body;
    for (const auto& r : records) {
        fmt::AppendText(body, r.sourcePath);
        fmt::AppendText(body, r.destination);
        fmt::AppendU32(body, r.kind);
        fmt::AppendU64(body, r.size);
        fmt::AppendU32(body, r.crc);
    }
    std::string raw;
    fmt::AppendU64(raw, 12 + body.size());
    fmt::AppendU32(raw, static_cast<std::uint32_t>(records.size()));
    return raw + body;
}

inline std::string Compress(const std::string& raw) {
    std::string out;
    {
        boost::iostreams::filtering_ostream s;
        s.push(boost::iostreams::bzip2_compressor());
        s.push(boost::iostreams::back_inserter(out));
        s.write(raw.data(), static_cast<std::streamsize>(raw.size()));
    }
    return out;
}

inline std::wstring Wide(std::u16string_view s) { return {reinterpret_cast<const wchar_t*>(s.data()), s.size()}; }

inline std::string ReadAll(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

using winutil::Exists;

// Everything below a folder, relative names, sorted.
inline std::vector<std::wstring> Listing(const std::wstring& folder) {
    std::vector<std::wstring> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        names.push_back(std::filesystem::relative(it->path(), folder).wstring());
    std::sort(names.begin(), names.end());
    return names;
}

// One recorded notification, flattened.
struct Event {
    int kind;  // the alternative's number: 0 started ... 5 failed, 6 and 7 a folder begun and made
    std::uint64_t a = 0, b = 0;
    std::wstring path;  // file_begin, file_end, folder_begin, folder_end
    engine::PayloadKind entryKind = engine::PayloadKind::PlainFile;
    std::error_code code;
    std::string message;
};

// Records every notification; replies through an optional rule.
class Recorder {
public:
    using Rule = std::function<notification::result(const notification&, Recorder&)>;

    explicit Recorder(Rule rule = {}) : rule_(std::move(rule)) {}

    engine::ExtractCallback callback() {
        return [this](const notification& n) { return On(n); };
    }

    std::vector<Event> events;

    std::vector<Event> Of(int kind) const {
        std::vector<Event> out;
        for (const auto& e : events)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    const Event* Failure() const {
        for (const auto& e : events)
            if (e.kind == 5) return &e;
        return nullptr;
    }

private:
    notification::result On(const notification& n) {
        Event e{static_cast<int>(n.event.index())};
        if (auto f = n.get<notification::finished>()) e.a = f->copied, e.b = f->total;
        if (auto f = n.get<notification::progress>()) e.a = f->processed, e.b = f->total;
        if (auto f = n.get<notification::file_begin>()) e.path = f->entry->destination, e.entryKind = f->entry->kind;
        if (auto f = n.get<notification::file_end>()) e.path = f->entry->destination;
        if (auto f = n.get<notification::failed>()) e.code = f->code, e.message = f->message;
        if (auto f = n.get<notification::folder_begin>()) e.path = *f->path;
        if (auto f = n.get<notification::folder_end>()) e.path = *f->path, e.a = f->created;
        events.push_back(e);
        return rule_ ? rule_(n, *this) : notification::result::proceed;
    }

    Rule rule_;
};

// Extracts a compressed archive held in memory.
inline bool ExtractBytes(const std::string& compressed, const std::wstring& installFolder, Recorder& recorder,
                         const engine::ExtractServices& services = {}, const std::wstring& temporaryFolder = L"") {
    return engine::Extract(compressed, installFolder, L"", temporaryFolder, recorder.callback(), services);
}

inline bool VerifyBytes(const std::string& compressed) {
    return engine::VerifyArchive(compressed);
}

// The folder of this test program (fixtures are built next to it).
inline std::wstring ProgramFolder() { return winutil::ParentFolder(winutil::ModulePath()); }

// Whether another process can open a file for reading, sharing everything:
// the system error code of its attempt (0: it opened the file).
inline DWORD OpenFromAnotherProcess(const std::wstring& path) {
    std::wstring command = L"\"" + ProgramFolder() + L"\\payload_file_holder.exe\" \"" + path + L"\" probe";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start the file holder: " << ::GetLastError();
        return DWORD(-1);
    }
    winutil::KernelHandle process(pi.hProcess);
    ::CloseHandle(pi.hThread);
    DWORD code = DWORD(-1);
    if (::WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0) ::GetExitCodeProcess(process.get(), &code);
    return code;
}

// A second process that opens a file and holds it until Release() (or, given
// a time, until that time has passed, as a scanner lets go by itself).
// Modes:
//   deny-write  read access, others may only read (an application)
//   deny-read   read access, others may only write (a scanner on a file
//               still being written, which keeps readers out)
class FileHolder {
public:
    static constexpr unsigned kUntilReleased = 0;

    FileHolder(const std::wstring& path, const wchar_t* mode, unsigned holdMs = kUntilReleased) {
        static int counter = 0;
        const std::wstring prefix = L"Local\\qu_holder_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                                    std::to_wstring(++counter);
        ready_.reset(::CreateEventW(nullptr, TRUE, FALSE, (prefix + L"_ready").c_str()));
        release_.reset(::CreateEventW(nullptr, TRUE, FALSE, (prefix + L"_release").c_str()));
        const std::wstring hold = holdMs == kUntilReleased ? L"release" : std::to_wstring(holdMs);
        std::wstring command = L"\"" + ProgramFolder() + L"\\payload_file_holder.exe\" \"" + path + L"\" " + mode +
                               L" " + hold + L" " + prefix + L"_ready " + prefix + L"_release";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            ADD_FAILURE() << "cannot start the file holder: " << ::GetLastError();
            return;
        }
        process_.reset(pi.hProcess);
        ::CloseHandle(pi.hThread);
    }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    ~FileHolder() { Finish(); }

    // Waits until the holder has the file open.
    bool WaitHeld() {
        if (!process_) return false;
        HANDLE both[] = {ready_.get(), process_.get()};
        return ::WaitForMultipleObjects(2, both, FALSE, 15000) == WAIT_OBJECT_0;
    }
    // Lets the holder close the file, waits for it to end and gives its
    // exit code (0: it held the file until then).
    DWORD Finish() {
        if (!process_) return DWORD(-1);
        ::SetEvent(release_.get());
        if (::WaitForSingleObject(process_.get(), 20000) != WAIT_OBJECT_0) {
            ::TerminateProcess(process_.get(), 99);
            ::WaitForSingleObject(process_.get(), 20000);
        }
        DWORD code = 0;
        ::GetExitCodeProcess(process_.get(), &code);
        process_.reset();
        return code;
    }

private:
    winutil::KernelHandle ready_;
    winutil::KernelHandle release_;
    winutil::KernelHandle process_;
};

}  // namespace payload_testing

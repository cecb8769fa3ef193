#pragma once
// Helpers of the progress page's tests: the archive embedded in the test
// program and archives made from it, a sandbox that redirects every place an
// installation writes to (folders below a temporary folder, keys below a
// registry key of the test), the page on a host window, and a picture of
// the sandbox to compare before and after.

#include "engine/install_environment.h"
#include "formats/payload_table.h"
#include "lang/catalogue.h"
#include "records/journal_registry.h"
#include "lang/languages.h"
#include "support/registry_sandbox.h"
#include "support/temp_folder.h"
#include "ui/progress_page.h"
#include "winutil/paths.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace install_testing {

namespace fmt = formats::payload;
namespace io = boost::iostreams;

struct PayloadFile {
    fmt::Record record;
    std::string content;
};

inline std::string Decompress(const char* data, std::size_t size) {
    std::string out;
    io::filtering_istream in;
    in.push(io::bzip2_decompressor());
    in.push(io::array_source(data, size));
    io::copy(in, io::back_inserter(out));
    return out;
}

inline std::string Compress(const std::string& raw) {
    std::string out;
    {
        io::filtering_ostream s;
        s.push(io::bzip2_compressor());
        s.push(io::back_inserter(out));
        s.write(raw.data(), static_cast<std::streamsize>(raw.size()));
    }
    return out;
}

// The files of the archive embedded in this program, in archive order.
inline std::vector<PayloadFile> EmbeddedPayload() {
    HMODULE module = nullptr;
    const engine::ArchiveBlock block = engine::FindArchiveResource(module);
    if (block.data == nullptr) return {};
    const std::string raw = Decompress(block.data, block.size);
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    const std::uint64_t headerLength = fmt::ReadU64(bytes);
    std::vector<PayloadFile> files;
    std::size_t offset = static_cast<std::size_t>(headerLength);
    for (auto& r : fmt::ParseTable(bytes, static_cast<std::size_t>(headerLength))) {
        files.push_back({r, raw.substr(offset, static_cast<std::size_t>(r.size))});
        offset += static_cast<std::size_t>(r.size);
    }
    return files;
}

// The compressed archive of the files, their records taken as they are
// (a record's CRC may be made wrong on purpose).
inline std::string BuildArchive(const std::vector<PayloadFile>& files) {
    std::vector<fmt::Record> records;
    for (const auto& f : files) records.push_back(f.record);
    std::string raw = fmt::EncodeTable(records);
    for (const auto& f : files) raw += f.content;
    return Compress(raw);
}

// A file of the archive with new content and its right CRC.
inline PayloadFile WithContent(PayloadFile file, const std::string& content) {
    file.content = content;
    file.record.size = content.size();
    file.record.crc = fmt::Crc32::Of(content.data(), content.size());
    return file;
}

// The same files with other content: an earlier version of the product.
inline std::vector<PayloadFile> EarlierVersion(const std::vector<PayloadFile>& payload) {
    std::vector<PayloadFile> earlier;
    for (const auto& f : payload)
        earlier.push_back(f.record.kind == static_cast<std::uint32_t>(fmt::PayloadKind::MainProgram)
                              ? f
                              : WithContent(f, "6.5.7.0 " + f.content));
    return earlier;
}

inline std::function<engine::ArchiveBlock()> ArchiveOf(const std::string& archive) {
    return [&archive] { return engine::ArchiveBlock{archive.data(), archive.size()}; };
}

inline std::wstring Wide(const std::u16string& s) { return {s.begin(), s.end()}; }

inline std::wstring FileNameOf(const PayloadFile& f) {
    return Wide(std::u16string(fmt::FileNameOf(f.record.sourcePath)));
}

inline std::string ReadBytes(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::wstring ReadUtf16(const std::wstring& path) {
    const std::string bytes = ReadBytes(path);
    std::wstring text(bytes.size() / 2, L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

inline std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos) {
            if (start < text.size()) lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
}

inline void SetEnvironment(const wchar_t* name, const std::wstring& value) {
    ::SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

// The places of a sandbox as plain paths: what a second process of the
// test needs to install into, or recover, the same sandbox.
struct SandboxPlaces {
    std::wstring rootPath;      // the pictured folders
    std::wstring registryPath;  // the pictured key below HKEY_CURRENT_USER
    std::wstring journalRoot;   // holds the journal folder
    bool withoutCommonDesktop = false;
    bool withoutDesktop = false;
    std::wstring makerKeyName;  // another maker's key below the test's key
    DWORD registrationTimeLimitMs = engine::kRegistrationTimeLimitMs;

    std::wstring installFolder() const { return rootPath + L"\\Program Files\\Kerfline 6"; }
    std::wstring commonData() const { return rootPath + L"\\ProgramData"; }
    std::wstring userData() const { return rootPath + L"\\Roaming"; }
    std::wstring commonDesktop() const { return rootPath + L"\\Public Desktop"; }
    std::wstring userDesktop() const { return rootPath + L"\\Desktop"; }
    std::wstring programs() const { return rootPath + L"\\Start Menu\\Programs"; }
    std::wstring startMenuFolder() const { return programs() + L"\\Kerfline 6"; }
    std::wstring samplesFolder() const { return commonDesktop() + L"\\Kerfline Examples"; }
    std::wstring uninstallParent() const { return registryPath + L"\\Uninstall"; }
    std::wstring uninstallKey() const { return uninstallParent() + L"\\Sawline 6"; }
    std::wstring makerKey() const {
        return makerKeyName.empty() ? registryPath + L"\\Quillon & Ferris" : registryPath + L"\\" + makerKeyName;
    }
    // Where the runs in progress are registered: a pictured key, so that a
    // registration left behind shows.
    records::JournalRegistry journalRegistry() const { return {HKEY_CURRENT_USER, registryPath + L"\\Journals"}; }
    // The run's journal on disk, beside the pictured places, on their
    // volume: the folder registered, else any folder left in the journal
    // root, else a path where nothing is.
    std::wstring journalFolder() const {
        const auto runs = records::RegisteredJournals(journalRegistry());
        if (!runs.empty()) return runs.front().folder;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(journalRoot), error))
            return entry.path().wstring();
        return journalRoot + L"\\(no journal)";
    }
    // The registration of the run's journal (an empty one when none is).
    records::JournalRegistration journalRun() const {
        const auto runs = records::RegisteredJournals(journalRegistry());
        return runs.empty() ? records::JournalRegistration{} : runs.front();
    }

    std::wstring ShellFolder(int csidl) const {
        switch (csidl) {
        case CSIDL_COMMON_APPDATA: return commonData();
        case CSIDL_APPDATA: return userData();
        case CSIDL_COMMON_DESKTOPDIRECTORY: return withoutCommonDesktop ? L"" : commonDesktop();
        case CSIDL_DESKTOPDIRECTORY: return withoutDesktop ? L"" : userDesktop();
        default: return L"";
        }
    }

    // The full path a file of the archive gets in this sandbox.
    std::wstring Destination(const PayloadFile& f) const {
        const std::wstring folder = Wide(f.record.destination);
        std::wstring base;
        std::wstring rest;
        const auto take = [&](const wchar_t* token, const std::wstring& place) {
            const std::wstring t = token;
            if (folder.compare(0, t.size(), t) != 0) return false;
            base = place;
            rest = folder.substr(t.size());
            return true;
        };
        if (!take(L"<InstallPath>", installFolder()) && !take(L"<CommonData>", commonData()) &&
            !take(L"<UserData>", userData()) && !take(L"<SamplePath>", samplesFolder())) {
            ADD_FAILURE() << "no sandbox place for " << std::string(folder.begin(), folder.end());
        }
        return base + rest + L"\\" + FileNameOf(f);
    }

    // Where an installation into these places writes (shared access is
    // granted as the system does).
    engine::InstallEnvironment BaseEnvironment() const {
        engine::InstallEnvironment e;
        e.shellFolder = [places = *this](int csidl) { return places.ShellFolder(csidl); };
        e.keys.uninstallKey = {HKEY_CURRENT_USER, uninstallParent(), L"Sawline 6"};
        e.keys.makerRoot = HKEY_CURRENT_USER;
        e.keys.makerKey = makerKey();
        e.journal = {journalRoot, journalRegistry()};
        e.registrationTimeLimitMs = registrationTimeLimitMs;
        return e;
    }
};

// The folders and key a sandbox owns, removed when the test ends.
struct SandboxOwners {
    testing_support::TempFolder root;
    testing_support::TempFolder trace;
    testing_support::TempFolder journal;
    testing_support::RegistrySandbox registry;
};

// Every place an installation writes to, redirected into the test's own
// folder and registry key.
class InstallSandbox : public SandboxOwners, public SandboxPlaces {
public:
    InstallSandbox() : SandboxPlaces{root.path(), registry.path(), journal.path()} {
        lang::SetLanguage(lang::kEnglish);
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
        ::InitCommonControlsEx(&controls);
        for (const auto& folder : {commonData(), userData(), commonDesktop(), userDesktop(), programs()})
            std::filesystem::create_directories(std::filesystem::path(folder));
        HKEY key = nullptr;
        ::RegCreateKeyExW(HKEY_CURRENT_USER, uninstallParent().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr);
        if (key) ::RegCloseKey(key);
        SetEnvironment(L"QU_STANDIN_TRACE", tracePath());
        SetEnvironment(L"QU_STANDIN_CLASSES", registry.path() + L"\\Classes");
        SetEnvironment(L"QU_STANDIN_REGISTER_EXIT", L"");
    }
    ~InstallSandbox() {
        SetEnvironment(L"QU_STANDIN_TRACE", L"");
        SetEnvironment(L"QU_STANDIN_CLASSES", L"");
        SetEnvironment(L"QU_STANDIN_REGISTER_EXIT", L"");
    }
    InstallSandbox(const InstallSandbox&) = delete;
    InstallSandbox& operator=(const InstallSandbox&) = delete;

    std::wstring tracePath() const { return trace / L"trace.txt"; }

    engine::InstallEnvironment Environment() {
        engine::InstallEnvironment e = BaseEnvironment();
        e.shellFolder = [this](int csidl) { return ShellFolder(csidl); };
        e.grantUsersAccess = [this](const std::wstring& path, std::uint32_t mask, std::uint32_t flags) {
            if (grantFails) throw std::system_error(ERROR_ACCESS_DENIED, std::system_category(), "grant");
            grants.push_back({path, mask});
        };
        e.staging = staging;
        e.volumeFreeSpace = volumeFreeSpace;
        e.inUse = inUse;
        e.afterJournalRecord = afterJournalRecord;
        return e;
    }

    std::vector<std::pair<std::wstring, std::uint32_t>> grants;
    engine::FreeSpaceLookup volumeFreeSpace;  // the space check's figures; empty: the system's
    winutil::InUseServices inUse;             // how a file in use is waited for; empty: the system's
    bool grantFails = false;    // opening files and folders to users raises
    engine::StagingServices staging;  // where the checked archive is kept
    std::function<void(std::uint32_t index)> afterJournalRecord;  // each journal record on disk
};

// Staging choices of the installation: the decoded archive in memory, in a
// file of the work folder (as for a large payload), or nowhere because the
// volume is short of space (decoded twice).
struct StagingRow {
    const char* name;
    engine::StagingServices staging;
};

inline std::vector<StagingRow> StagingRows() {
    engine::StagingServices inFile;
    inFile.memoryLimit = 0;
    inFile.freeSpace = [](const std::wstring&) { return std::optional<std::uint64_t>(1ull << 40); };
    engine::StagingServices noSpace = inFile;
    noSpace.freeSpace = [](const std::wstring&) { return std::optional<std::uint64_t>(1u << 20); };
    return {{"memory", {}}, {"file", inFile}, {"no space", noSpace}};
}

// Positions given to the progress bar, in order.
inline LRESULT CALLBACK RecordPositions(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR data) {
    if (message == PBM_SETPOS) reinterpret_cast<std::vector<int>*>(data)->push_back(static_cast<int>(wParam));
    return ::DefSubclassProc(window, message, wParam, lParam);
}

// The progress page on a host window of the test, with a context of its own.
class PageHost {
public:
    PageHost(InstallSandbox& sandbox, engine::InstalledState state = engine::NotInstalled,
             std::uint64_t installedVersion = 0, std::function<engine::ArchiveBlock()> archive = {})
        : mutexName_(L"QuInstallPageTest_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                     std::to_wstring(++Counter())),
          context_(mutexName_) {
        context_.installerMutex.TryLock();
        context_.installedState = state;
        context_.installedVersion = installedVersion;
        context_.installFolder = sandbox.installFolder();
        context_.startMenuFolder = sandbox.startMenuFolder();
        context_.createMenuShortcut = true;
        context_.createDesktopShortcut = true;
        engine::InstallEnvironment environment = sandbox.Environment();
        environment.archive = std::move(archive);
        page_ = std::make_unique<ui::CDlgInstall>(context_, std::move(environment));
        host_ = ::CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                  nullptr, nullptr);
    }
    ~PageHost() {
        page_.reset();
        if (host_) ::DestroyWindow(host_);
    }
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    // Creates the page and loads it from the context, as the frame does.
    bool Open() {
        if (!page_->Create(host_)) return false;
        ::SetWindowSubclass(page_->Item(ui::CDlgInstall::kProgressId), RecordPositions, 1,
                            reinterpret_cast<DWORD_PTR>(&positions));
        return true;
    }
    // The stand-in's trace tells whether this host's installer mutex was
    // free during the registration run.
    bool Install() {
        positions.clear();
        SetEnvironment(L"QU_STANDIN_MUTEX", mutexName_);
        const bool installed = page_->DoInstall();
        SetEnvironment(L"QU_STANDIN_MUTEX", L"");
        return installed;
    }

    engine::InstallContext& context() { return context_; }
    ui::CDlgInstall& page() { return *page_; }
    std::wstring Text(int id) const {
        HWND control = page_->Item(id);
        std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
        return text;
    }
    std::vector<std::wstring> LogLines() const { return SplitLines(Text(ui::CDlgInstall::kLogId)); }
    std::wstring Status() const { return Text(ui::CDlgInstall::kStatusId); }

    std::vector<int> positions;

private:
    static unsigned& Counter() {
        static unsigned counter = 0;
        return counter;
    }
    std::wstring mutexName_;
    engine::InstallContext context_;
    std::unique_ptr<ui::CDlgInstall> page_;
    HWND host_ = nullptr;
};

// What an installation can change in the sandbox: every folder and file
// below its folder (attributes that are stored, content) and every key and
// value below its registry key.
using MachinePicture = std::map<std::wstring, std::string>;

inline void PictureKey(HKEY root, const std::wstring& path, MachinePicture& picture) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    picture[L"reg:" + path] = "";
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD nameLength = 16384, type = 0, size = 0;
        if (::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        std::string data(size, '\0');
        nameLength = 16384;
        ::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        picture[L"reg:" + path + L"|" + name] = std::to_string(type) + ":" + data;
    }
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        if (::RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.push_back(name);
    }
    ::RegCloseKey(key);
    for (const auto& sub : subkeys) PictureKey(root, path + L"\\" + sub, picture);
}

inline MachinePicture Picture(const InstallSandbox& sandbox) {
    MachinePicture picture;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(std::filesystem::path(sandbox.root.path()), ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::wstring path = it->path().wstring();
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            picture[path] = "folder";
        else
            picture[path] = std::string((attributes & FILE_ATTRIBUTE_READONLY) ? "ro:" : "rw:") + ReadBytes(path);
    }
    PictureKey(HKEY_CURRENT_USER, sandbox.registry.path(), picture);
    return picture;
}

// The differences of two pictures, one line each, for a failure message.
inline std::string Differences(const MachinePicture& before, const MachinePicture& after) {
    std::string out;
    const auto narrow = [](const std::wstring& s) { return std::string(s.begin(), s.end()); };
    for (const auto& [key, value] : before) {
        auto found = after.find(key);
        if (found == after.end()) out += "gone: " + narrow(key) + "\n";
        else if (found->second != value) out += "changed: " + narrow(key) + "\n";
    }
    for (const auto& [key, value] : after)
        if (before.find(key) == before.end()) out += "new: " + narrow(key) + "\n";
    return out;
}

}  // namespace install_testing

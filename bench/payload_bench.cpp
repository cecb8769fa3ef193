// Measures the archive check and the extraction of a generated payload,
// with one decoding thread and with one a core, against a plain bzip2
// decompression of the same archive, in one run; and the setup program's
// size:
//   payload_bench [size in MB, default 200] [work folder or ""] [setup program]
//   payload_bench --write-files SIZE_MB FOLDER   (the payload as files and a manifest)
//   payload_bench --write-files --files COUNT FOLDER   (the same, of the file-count shape)
//   payload_bench --files [COUNT...]   (the file-count shape: installation, the
//                                        same again, the uninstaller's removal)
//   payload_bench --profile SIZE_MB | --profile --files COUNT   (by system call)
// The payload mixes a few large files and many small ones, compressible and
// incompressible. The archive is written to the work folder, mapped into
// memory and read in place, as the setup program reads its resource.

#include "api_profile.h"
#include "engine/bzip2_source.h"
#include "engine/memstream.h"
#include "engine/payload_extractor.h"
#include "formats/payload_table.h"
#include "engine/installation.h"
#include "records/install_log.h"
#include "records/journal_file.h"
#include "records/log_format.h"
#include "records/log_writer.h"
#include "records/uninstall_log.h"
#include "uninstaller/machine.h"
#include "uninstaller/plan.h"
#include "uninstaller/removal.h"
#include "winutil/handles.h"

#include <windows.h>
#include <psapi.h>
#include <shlobj.h>

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/device/null.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <boost/iostreams/filtering_streambuf.hpp>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// Heap use of everything linked into the program (libbz2's buffers
// included): the link wraps malloc, calloc, realloc and free (see
// CMakeLists.txt) and these count the bytes of each block.

namespace {
std::atomic<long long> g_heapNow{0};
std::atomic<long long> g_heapPeak{0};

void Count(long long delta) {
    const long long now = g_heapNow += delta;
    long long peak = g_heapPeak.load();
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
    }
}
}  // namespace

extern "C" {
void* __real_malloc(std::size_t);
void* __real_calloc(std::size_t, std::size_t);
void* __real_realloc(void*, std::size_t);
void __real_free(void*);

void* __wrap_malloc(std::size_t n) {
    void* p = __real_malloc(n);
    if (p) Count(static_cast<long long>(_msize(p)));
    return p;
}
void* __wrap_calloc(std::size_t n, std::size_t size) {
    void* p = __real_calloc(n, size);
    if (p) Count(static_cast<long long>(_msize(p)));
    return p;
}
void* __wrap_realloc(void* old, std::size_t n) {
    const long long before = old ? static_cast<long long>(_msize(old)) : 0;
    void* p = __real_realloc(old, n);
    if (p) Count(static_cast<long long>(_msize(p)) - before);
    else if (n == 0) Count(-before);
    return p;
}
void __wrap_free(void* p) {
    if (p) Count(-static_cast<long long>(_msize(p)));
    __real_free(p);
}
}

namespace {

namespace io = boost::iostreams;
namespace fmt = formats::payload;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// The generated payload: each file's bytes come from a seed, so they can be
// produced twice (once for the CRC, once for the archive) without holding
// them.

struct PlannedFile {
    std::u16string name;
    std::u16string folder;
    std::uint64_t size;
    bool compressible;
    std::uint32_t seed;
};

class Generator {
public:
    Generator(const PlannedFile& file) : state_(file.seed * 2654435761u + 1), compressible_(file.compressible) {}

    void Fill(char* out, std::size_t n) {
        if (!compressible_) {
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(Next() >> 24);
            return;
        }
        // Text-like: words from a small vocabulary.
        static const char* const kWords[] = {"saw ", "blade ", "kerf ", "board ", "length ", "width ", "oak ",
                                             "pine ", "cut ", "edge ", "panel ", "grain ", "12.5 ", "300 ",
                                             "\r\n", "angle "};
        std::size_t i = 0;
        while (i < n) {
            if (word_ == nullptr || *word_ == '\0') word_ = kWords[(Next() >> 20) & 15];
            out[i++] = *word_++;
        }
    }

private:
    std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    std::uint32_t state_;
    bool compressible_;
    const char* word_ = nullptr;
};

// largePercent: the share of the four large files (the scale runs give more
// to the small ones: about 20,000 files in 1 GB).
std::vector<PlannedFile> PlanPayload(std::uint64_t totalBytes, unsigned largePercent = 60) {
    std::vector<PlannedFile> files;
    std::uint32_t seed = 1;
    const std::uint64_t large = totalBytes * largePercent / 100 / 4;
    for (int i = 0; i < 4; ++i)
        files.push_back({u"large" + std::u16string(1, char16_t(u'0' + i)) + u".bin", u"<InstallPath>\\Large", large,
                         i % 2 == 0, seed++});
    // Many small files of 1 KB to 128 KB for the rest.
    std::uint64_t left = totalBytes - 4 * large;
    int n = 0;
    while (left > 0) {
        std::uint64_t size = 1024u << (seed % 8);
        if (size > left) size = left;
        std::string number = std::to_string(n);
        std::u16string name = u"small" + std::u16string(number.begin(), number.end()) + u".dat";
        std::string sub = std::to_string(n / 200);
        files.push_back({name, u"<InstallPath>\\Small\\" + std::u16string(sub.begin(), sub.end()), size, n % 2 == 0,
                         seed++});
        left -= size;
        ++n;
    }
    return files;
}

// The file-count shape of an application: count files of 1 to 8 KB in
// folders of 32, three levels deep (<InstallPath>\\aI\\bJ\\cK), two thirds
// text and a third binary.
constexpr std::size_t kFilesPerFolder = 32;

std::size_t LeafFolders(std::size_t count) { return (count + kFilesPerFolder - 1) / kFilesPerFolder; }

std::vector<PlannedFile> PlanFileShape(std::size_t count) {
    const std::size_t leaves = std::max<std::size_t>(1, LeafFolders(count));
    std::size_t branch = 1;
    while (branch * branch * branch < leaves) ++branch;
    auto text = [](std::size_t n) {
        const std::string digits = std::to_string(n);
        return std::u16string(digits.begin(), digits.end());
    };
    std::vector<PlannedFile> files;
    files.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t leaf = n / kFilesPerFolder;
        const std::u16string folder = u"<InstallPath>\\a" + text(leaf / (branch * branch)) + u"\\b" +
                                      text(leaf / branch % branch) + u"\\c" + text(leaf % branch);
        const bool binary = n % 3 == 2;
        const std::uint32_t seed = static_cast<std::uint32_t>(n + 1);
        const std::uint64_t size = 1024 + (seed * 2654435761u >> 8) % (7 * 1024);
        files.push_back({u"file" + text(n) + (binary ? u".bin" : u".txt"), folder, size, !binary, seed});
    }
    return files;
}

// Hands the file's bytes to take(data, size), a block at a time.
template <class Take>
void Produce(const PlannedFile& file, std::vector<char>& block, Take take) {
    Generator g(file);
    for (std::uint64_t left = file.size; left > 0;) {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        g.Fill(block.data(), k);
        take(block.data(), k);
        left -= k;
    }
}

std::uint64_t WriteArchive(const std::vector<PlannedFile>& files, const std::filesystem::path& path) {
    std::vector<fmt::Record> records;
    std::vector<char> block(1 << 16);
    for (const auto& f : files) {
        fmt::Crc32 crc;
        Produce(f, block, [&](const char* data, std::size_t k) { crc.Update(data, k); });
        records.push_back({u"/bench/" + f.name, f.folder, 0, f.size, crc.Value()});
    }
    const std::string table = fmt::EncodeTable(records);
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        io::filtering_ostream out;
        out.push(io::bzip2_compressor());
        out.push(file);
        out.write(table.data(), static_cast<std::streamsize>(table.size()));
        for (const auto& f : files) {
            Produce(f, block, [&](const char* data, std::size_t k) { out.write(data, static_cast<std::streamsize>(k)); });
        }
    }
    return fmt::TotalLength(table.size(), records);
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double MiB(std::uint64_t bytes) { return bytes / (1024.0 * 1024.0); }

struct Phase {
    double seconds;
    long long heapPeak;
    double cpuSeconds;  // of all threads of the process
};

double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto value = [](const FILETIME& t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (value(kernel) + value(user)) / 1e7;
}

double ThreadCpuSeconds() {
    FILETIME created, exited, kernel, user;
    ::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user);
    auto value = [](const FILETIME& t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (value(kernel) + value(user)) / 1e7;
}

struct Pass {
    Phase phase{};
    bool ok = false;
    std::string failure;
    std::uint64_t progressCalls = 0;
    double readBackSeconds = 0;
    double checkSeconds = 0;  // the check at the start, when the pass makes it
    double checkCpuSeconds = 0;
    engine::StageMode staged = engine::StageMode::None;
};

// The size of the setup program and of the archive inside it; the rest
// should be at most 1 MB.
void ReportSetupProgram(const std::wstring& path) {
    if (path.empty()) return;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        std::printf("Setup program: cannot read %ls\n", path.c_str());
        return;
    }
    DWORD archive = 0;
    if (HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr,
                                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {
        if (HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(134), MAKEINTRESOURCEW(260)))
            archive = ::SizeofResource(module, resource);
        ::FreeLibrary(module);
    }
    std::printf("Setup program: %.2f MB (%llu bytes), archive %.2f MB, the rest %.2f MB (target <= 1 MB)\n",
                size / 1e6, static_cast<unsigned long long>(size), archive / 1e6, (size - archive) / 1e6);
}

template <class Run>
Phase Measure(Run run) {
    g_heapPeak = g_heapNow.load();
    const long long before = g_heapNow.load();
    const auto start = Clock::now();
    const double cpu = ProcessCpuSeconds();
    run();
    return {Seconds(start), g_heapPeak.load() - before, ProcessCpuSeconds() - cpu};
}

// The whole installation sequence, without a window, from the work
// folder to the uninstall log, over the same archive, into folders of the
// work folder and keys below HKEY_CURRENT_USER\\Software\\QuInstallBench_<pid>.
// The generated payload has no programs: the registration run is tried and
// fails at once, and the uninstall log, which lies beside the uninstaller,
// is written here after the sequence returns.
// The removal, when asked for, is the uninstaller's own work on that log, in
// this process: the log read, the plan built, every file moved into the
// journal, the removal marked final and the journal deleted.
struct RemovalSteps {
    double reading = 0;   // the log read
    double planning = 0;  // the product's places and the plan
    double moving = 0;    // Remover::Run: every file into the journal
    double finishing = 0; // Remover::Finish: marked final, the moved files and the folders deleted
    std::size_t left = 0; // files still below the installation folder afterwards
    std::size_t failed = 0;  // failed or refused entries of the outcome
};

struct WholeInstall {
    Phase first;
    Phase again;
    Phase removal;
    RemovalSteps removalSteps;
    bool installed = false;
    bool reinstalled = false;
    bool removed = false;
    bool logWritten = false;
};

enum class Step { First, Again, Removal };

// around(step, run): runs run, the timed step, and may do something before
// and after it.
using AroundRun = std::function<void(Step step, const std::function<void()>& run)>;

std::size_t FilesBelow(const std::filesystem::path& folder) {
    std::size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file(error)) ++count;
    return count;
}

// The uninstaller's removal of the installation whose log is logPath, with
// the product's registry places below keyBase of HKEY_CURRENT_USER.
bool RemoveAsUninstaller(const std::wstring& installFolder, const std::wstring& logPath, const std::wstring& keyBase,
                         RemovalSteps& steps) {
    auto start = Clock::now();
    records::InstallLog log = records::InstallLog::Read(logPath);
    steps.reading = Seconds(start);
    if (log.entries().empty()) return false;
    start = Clock::now();
    const uninstaller::MachineFolders machine = uninstaller::FindMachineFolders();
    const formats::ProductPlaces places =
        uninstaller::PlacesOf(installFolder, log.shortcutPath(), machine, log.entries());
    const uninstaller::Plan plan = uninstaller::BuildPlan(log.entries(), places, records::UninstallKeyLogPath(),
                                                          machine.systemFolders, L"", logPath);
    steps.planning = Seconds(start);
    // As the uninstaller does: the entries go once the plan holds them.
    const std::wstring startMenuFolder = log.shortcutPath();
    log = records::InstallLog();
    uninstaller::RegistryPlaces registry;
    registry.keys.uninstallKey = {HKEY_CURRENT_USER, keyBase + L"\\Uninstall", L"Sawline 6"};
    registry.keys.makerRoot = HKEY_CURRENT_USER;
    registry.keys.makerKey = keyBase + L"\\Quillon & Ferris";
    registry.productPathValue = L"Sawline 6 Path";
    registry.keys.classesRoot = HKEY_CURRENT_USER;
    registry.keys.classesKey = keyBase + L"\\Classes";
    uninstaller::Remover remover(installFolder, uninstaller::TrustedRoots(machine), registry);
    try {
        remover.StartJournal(records::JournalPlaceOn(installFolder), startMenuFolder);
    } catch (const std::exception&) {
        return false;
    }
    start = Clock::now();
    remover.Run(plan);
    steps.moving = Seconds(start);
    start = Clock::now();
    const bool finished = remover.Finish(plan);
    steps.finishing = Seconds(start);
    steps.failed = remover.outcome().failed.size() + remover.outcome().refused.size();
    for (const std::wstring& path : remover.outcome().failed) std::printf("    not removed: %ls\n", path.c_str());
    for (const std::wstring& path : remover.outcome().refused) std::printf("    refused: %ls\n", path.c_str());
    steps.left = FilesBelow(installFolder);
    return finished && steps.left == 0;
}

WholeInstall MeasureWholeInstall(const char* data, std::size_t size, const std::filesystem::path& work,
                                 const engine::StagingServices& staging, bool overItself = true,
                                 const AroundRun& around = {}, bool removal = false) {
    WholeInstall result;
    const std::wstring keyBase = L"Software\\QuInstallBench_" + std::to_wstring(::GetCurrentProcessId());
    const std::wstring shared = (work / L"shared").wstring();
    const std::wstring installFolder = (work / L"whole install").wstring();
    const std::wstring logPath = (work / L"whole install" / L"Uninstall.ulog").wstring();
    engine::InstallEnvironment environment;
    environment.archive = [=] { return engine::ArchiveBlock{data, size}; };
    environment.staging = staging;
    environment.shellFolder = [=](int) { return shared; };
    environment.keys.uninstallKey = {HKEY_CURRENT_USER, keyBase + L"\\Uninstall", L"Sawline 6"};
    environment.keys.makerRoot = HKEY_CURRENT_USER;
    environment.keys.makerKey = keyBase + L"\\Quillon & Ferris";
    environment.journal = {work.wstring(), {HKEY_CURRENT_USER, keyBase + L"\\Journals"}};
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, environment.keys.uninstallKey.parent.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr);
    if (key) ::RegCloseKey(key);
    auto timed = [&](Step step, const std::function<void()>& run) {
        if (around)
            around(step, run);
        else
            run();
    };
    // A first installation, then the same again over it: every file is
    // backed up and replaced, and the earlier log merged.
    for (const bool again : {false, true}) {
        if (again && !overItself) break;
        engine::InstallContext context(L"QuInstallBench_" + std::to_wstring(::GetCurrentProcessId()));
        context.installerMutex.TryLock();
        context.installFolder = installFolder;
        context.startMenuFolder = (work / L"menu").wstring();
        if (again) {
            context.installedState = engine::SameVersion;
            context.previousInstall = records::InstallLog::Read(logPath);
        }
        engine::InstallObserver quiet;
        engine::Installation installation(context, environment, quiet);
        bool installed = false;
        Phase phase{};
        timed(again ? Step::Again : Step::First, [&] {
            phase = Measure([&] {
                installed = installation.Run();
                if (installed)
                    result.logWritten = records::LogWriter().Write(logPath, context.previousInstall,
                                                                   context.journal.entries(), context.installFolder,
                                                                   context.startMenuFolder, L"Kerfline 6.05h");
            });
        });
        (again ? result.again : result.first) = phase;
        (again ? result.reinstalled : result.installed) = installed;
        if (!installed) break;
    }
    if (removal && result.installed && result.logWritten) {
        timed(Step::Removal, [&] {
            result.removal = Measure([&] {
                result.removed = RemoveAsUninstaller(installFolder, logPath, keyBase, result.removalSteps);
            });
        });
    }
    ::RegDeleteTreeW(HKEY_CURRENT_USER, keyBase.c_str());
    ::SetFileAttributesW(logPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code ignored;
    std::filesystem::remove_all(installFolder, ignored);
    return result;
}

// A generated payload packed into an archive in the work folder and mapped
// into memory, as the setup program reads its resource.
class MappedPayload {
public:
    MappedPayload(std::uint64_t megabytes, unsigned largePercent, const std::filesystem::path& work)
        : MappedPayload(PlanPayload(megabytes * 1000 * 1000, largePercent),
                        work / (L"payload" + std::to_wstring(megabytes) + L".bz2"),
                        "of " + std::to_string(megabytes) + " MB") {}
    // The file-count shape of count files.
    MappedPayload(std::size_t count, const std::filesystem::path& work)
        : MappedPayload(PlanFileShape(count), work / (L"files" + std::to_wstring(count) + L".bz2"),
                        "of " + std::to_string(count) + " files") {}
    MappedPayload(const std::vector<PlannedFile>& plan, std::filesystem::path path, const std::string& what)
        : path_(std::move(path)) {
        std::printf("Generating a payload %s...\n", what.c_str());
        const auto start = Clock::now();
        total = WriteArchive(plan, path_);
        compressed = std::filesystem::file_size(path_);
        files = plan.size();
        std::printf("  %zu files, %.1f MiB decompressed, %.1f MiB compressed (%.1f s to pack)\n", files, MiB(total),
                    MiB(compressed), Seconds(start));
        file_.reset(::CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        mapping_.reset(::CreateFileMappingW(file_.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
        view_ = mapping_ ? ::MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
        if (view_ == nullptr) std::printf("cannot map the archive (%lu)\n", ::GetLastError());
    }
    ~MappedPayload() {
        if (view_) ::UnmapViewOfFile(view_);
        mapping_.reset();
        file_.reset();
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    MappedPayload(const MappedPayload&) = delete;
    MappedPayload& operator=(const MappedPayload&) = delete;

    const char* data() const { return static_cast<const char*>(view_); }
    std::size_t size() const { return static_cast<std::size_t>(compressed); }

    std::uint64_t total = 0;
    std::uint64_t compressed = 0;
    std::size_t files = 0;

private:
    std::filesystem::path path_;
    winutil::FileHandle file_;
    winutil::KernelHandle mapping_;
    const void* view_ = nullptr;
};

Phase PlainDecompression(const MappedPayload& payload) {
    return Measure([&] {
        qu::imemstream in(payload.data(), payload.size());
        io::filtering_streambuf<io::input> decompressed;
        decompressed.push(io::bzip2_decompressor());
        decompressed.push(in);
        io::null_sink discard;
        io::copy(decompressed, discard, 4096);
    });
}

// The free space the installation was told, from the volume itself.
struct StagingSeen {
    std::optional<std::uint64_t> freeBytes;
    bool asked = false;
};

engine::StagingServices Watched(StagingSeen& seen) {
    engine::StagingServices staging;
    staging.freeSpace = [&seen](const std::wstring& folder) -> std::optional<std::uint64_t> {
        seen.asked = true;
        ULARGE_INTEGER available{};
        if (::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) seen.freeBytes = available.QuadPart;
        return seen.freeBytes;
    };
    return staging;
}

// A volume with no room: the archive is decoded by the check and again by
// the extraction.
engine::StagingServices NoSpace() {
    engine::StagingServices staging;
    staging.freeSpace = [](const std::wstring&) { return std::optional<std::uint64_t>(0); };
    return staging;
}

void PrintStaging(const StagingSeen& seen, std::uint64_t total) {
    const engine::StageMode mode = engine::ChooseStaging(total, seen.freeBytes, engine::kMemoryStageLimit);
    const char* where = mode == engine::StageMode::File     ? "a file of the work folder"
                        : mode == engine::StageMode::Memory ? "memory"
                                                            : "nowhere (decoded twice)";
    std::printf("  staging: the checked archive kept in %s, %.1f MiB; free space of the temporary folder's volume "
                "%s%.1f GiB, needed %.1f MiB with the margin\n",
                where, mode == engine::StageMode::None ? 0.0 : MiB(total), seen.asked ? "" : "(not asked) ",
                seen.freeBytes ? *seen.freeBytes / (1024.0 * 1024.0 * 1024.0) : 0.0,
                MiB(total + engine::StagingMargin(total)));
}

// The scale run: the first installation of a 200 MB payload and of the
// given size, both of many files (30 % in four large ones), by their cost
// per MB.
int ScaleRun(std::uint64_t megabytes, const std::filesystem::path& work) {
    struct Figures {
        std::uint64_t megabytes;
        double plain;
        WholeInstall whole;
        std::uint64_t total;
        std::size_t files;
    };
    std::vector<Figures> figures;
    for (const std::uint64_t size : {std::uint64_t(200), megabytes}) {
        MappedPayload payload(size, 30, work);
        if (payload.data() == nullptr) return 1;
        const Phase plain = PlainDecompression(payload);
        StagingSeen seen;
        const WholeInstall whole = MeasureWholeInstall(payload.data(), payload.size(), work, Watched(seen), false);
        PrintStaging(seen, payload.total);
        figures.push_back({size, plain.seconds, whole, payload.total, payload.files});
    }
    for (const auto& f : figures)
        std::printf("%5llu MB, %6zu files: DoInstall + uninstall log %7.2f s = %.2f x decompression (%s), %.2f ms "
                    "per MiB (plain decompression %.2f ms per MiB), peak heap %.2f MiB (target <= 16 MiB)\n",
                    static_cast<unsigned long long>(f.megabytes), f.files, f.whole.first.seconds,
                    f.whole.first.seconds / f.plain, f.whole.installed ? "done" : "FAILED",
                    1000 * f.whole.first.seconds / MiB(f.total), 1000 * f.plain / MiB(f.total),
                    MiB(f.whole.first.heapPeak));
    const double small = figures[0].whole.first.seconds / MiB(figures[0].total);
    const double large = figures[1].whole.first.seconds / MiB(figures[1].total);
    const double smallRatio = figures[0].whole.first.seconds / figures[0].plain;
    const double largeRatio = figures[1].whole.first.seconds / figures[1].plain;
    std::printf("Cost per MiB at %llu MB: %.2f x that at 200 MB (target <= 1.10 x); each against plain decompression "
                "in its own run: %.2f x\n",
                static_cast<unsigned long long>(megabytes), large / small, largeRatio / smallRatio);
    return figures[0].whole.installed && figures[1].whole.installed ? 0 : 1;
}

// The generated payload as plain files below folder, each in the folder
// of its destination below the installation folder, with payload.manifest
// beside them (sources relative to it): the same files for another
// installer and for a setup program built from that manifest.
int WritePayloadFiles(const std::vector<PlannedFile>& plan, const std::string& what,
                      const std::filesystem::path& folder) {
    std::string manifest = "# The benchmark's generated payload " + what + ".\n";
    std::vector<char> block(1 << 16);
    for (const auto& f : plan) {
        // "<InstallPath>\\Small\\3" -> "Small/3"
        const std::u16string placeholder = u"<InstallPath>\\";
        std::u16string relative = f.folder.substr(placeholder.size());
        for (auto& c : relative)
            if (c == u'\\') c = u'/';
        const std::filesystem::path sub(relative);
        std::filesystem::create_directories(folder / sub);
        const std::filesystem::path file = folder / sub / std::filesystem::path(f.name);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        Produce(f, block, [&](const char* data, std::size_t k) { out.write(data, static_cast<std::streamsize>(k)); });
        if (!out) {
            std::printf("cannot write %s\n", file.string().c_str());
            return 1;
        }
        const std::u16string destination = f.folder;
        manifest += "plain | " + std::filesystem::path(destination).string() + " | " +
                    (sub / std::filesystem::path(f.name)).generic_string() + "\n";
    }
    std::ofstream out(folder / L"payload.manifest", std::ios::binary | std::ios::trunc);
    out << manifest;
    std::printf("%zu files %s written\n", plan.size(), what.c_str());
    return out ? 0 : 1;
}

// Where the time of a whole installation goes, by system call: the first
// installation, the same again over it and (for the file-count shape) the
// uninstaller's removal, each with its own table.
int ProfileRun(MappedPayload& payload, const std::filesystem::path& work, bool removal) {
    if (!bench::InstallApiProfile()) {
        std::printf("cannot redirect the system calls\n");
        return 1;
    }
    if (payload.data() == nullptr) return 1;
    const Phase plain = PlainDecompression(payload);
    std::printf("Plain bzip2 decompression (libbz2, one thread): %6.2f s\n", plain.seconds);
    StagingSeen seen;
    const WholeInstall whole = MeasureWholeInstall(
        payload.data(), payload.size(), work, Watched(seen), true,
        [&](Step step, const std::function<void()>& run) {
            bench::ResetApiProfile();
            const double cpu = ThreadCpuSeconds();
            const auto start = Clock::now();
            run();
            const double seconds = Seconds(start);
            std::printf("Processor time of the working thread: %.2f s\n", ThreadCpuSeconds() - cpu);
            const char* name = step == Step::First   ? "First installation"
                               : step == Step::Again ? "The same again over it"
                                                     : "Removal by the uninstaller";
            const std::string title =
                std::string(name) + " (" + std::to_string(seconds / plain.seconds).substr(0, 4) + " x decompression)";
            bench::PrintApiProfile(title.c_str(), seconds, payload.files);
        },
        removal);
    if (removal) {
        const RemovalSteps& r = whole.removalSteps;
        std::printf("Removal: reading the log %.2f s, planning %.2f s, moving %.2f s, finishing %.2f s; %zu files "
                    "left, %zu failed or refused (%s)\n",
                    r.reading, r.planning, r.moving, r.finishing, r.left, r.failed, whole.removed ? "done" : "FAILED");
    }
    return whole.installed && whole.reinstalled && (!removal || whole.removed) ? 0 : 1;
}

// The file-count shape, for each count: a first installation, the same
// again over it and the uninstaller's removal, each right after a plain
// decompression of its own, as time per file and as a ratio to that
// decompression; then the time per file at the largest count against the
// smallest.
int FileShapeRun(const std::vector<std::size_t>& counts, const std::filesystem::path& work) {
    struct Figures {
        std::size_t files = 0;
        double mib = 0;
        double plain[3] = {};
        WholeInstall whole;
    };
    std::vector<Figures> figures;
    bool all = true;
    for (const std::size_t count : counts) {
        Figures f;
        MappedPayload payload(count, work);
        if (payload.data() == nullptr) return 1;
        f.files = payload.files;
        f.mib = MiB(payload.total);
        f.whole = MeasureWholeInstall(
            payload.data(), payload.size(), work, {}, true,
            [&](Step step, const std::function<void()>& run) {
                f.plain[static_cast<int>(step)] = PlainDecompression(payload).seconds;
                run();
            },
            true);
        const auto line = [&](const char* name, const Phase& phase, double plain, bool done) {
            std::printf("  %-28s %8.2f s = %6.3f ms per file = %5.2f x decompression (%.2f s), peak heap %5.2f MiB "
                        "(%s)\n",
                        name, phase.seconds, 1000 * phase.seconds / f.files, phase.seconds / plain, plain,
                        MiB(phase.heapPeak), done ? "done" : "FAILED");
        };
        std::printf("%zu files, %.1f MiB, %zu folders of files:\n", f.files, f.mib, LeafFolders(f.files));
        line("first installation + log:", f.whole.first, f.plain[0], f.whole.installed);
        line("the same again over it:", f.whole.again, f.plain[1], f.whole.reinstalled);
        line("removal by the uninstaller:", f.whole.removal, f.plain[2], f.whole.removed);
        const RemovalSteps& r = f.whole.removalSteps;
        std::printf("    of the removal: reading the log %.2f s, planning %.2f s, moving %.2f s, finishing %.2f s; %zu "
                    "files left, %zu failed or refused\n",
                    r.reading, r.planning, r.moving, r.finishing, r.left, r.failed);
        std::fflush(stdout);
        all = all && f.whole.installed && f.whole.reinstalled && f.whole.removed;
        figures.push_back(f);
    }
    if (figures.size() >= 2) {
        const Figures& small = figures.front();
        const Figures& large = figures.back();
        const auto perFile = [](const Phase& p, std::size_t files) { return p.seconds / files; };
        // Each against its own decompression, which takes a time per file
        // of its own: the machine's speed drifts.
        const auto paired = [&](const Phase& big, double bigPlain, const Phase& little, double littlePlain) {
            return (big.seconds / bigPlain) / (little.seconds / littlePlain);
        };
        std::printf("Time per file at %zu files against %zu files (target <= 1.15 x), as measured / each against its "
                    "own decompression:\n",
                    large.files, small.files);
        std::printf("  first installation %.2f x / %.2f x; again over it %.2f x / %.2f x; removal %.2f x / %.2f x\n",
                    perFile(large.whole.first, large.files) / perFile(small.whole.first, small.files),
                    paired(large.whole.first, large.plain[0], small.whole.first, small.plain[0]),
                    perFile(large.whole.again, large.files) / perFile(small.whole.again, small.files),
                    paired(large.whole.again, large.plain[1], small.whole.again, small.plain[1]),
                    perFile(large.whole.removal, large.files) / perFile(small.whole.removal, small.files),
                    paired(large.whole.removal, large.plain[2], small.whole.removal, small.plain[2]));
    }
    return all ? 0 : 1;
}

std::filesystem::path TemporaryWorkFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    return std::filesystem::path(temp) / (L"qu_bench_" + std::to_wstring(::GetCurrentProcessId()));
}

// Runs work(folder) in a fresh work folder of the temporary folder, then
// removes it.
int InWorkFolder(const std::function<int(const std::filesystem::path&)>& work) {
    const auto folder = TemporaryWorkFolder();
    std::filesystem::create_directories(folder);
    const int result = work(folder);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    // --files [COUNT...]: the file-count shape (2,000, 16,000 and 64,000
    // files when no count is given).
    const bool fileShape = mode == L"--files" || (argc > 2 && std::wstring(argv[2]) == L"--files");
    if (mode == L"--write-files" && argc == 4)
        return WritePayloadFiles(PlanPayload(std::wcstoull(argv[2], nullptr, 10) * 1000 * 1000),
                                 "of " + std::to_string(std::wcstoull(argv[2], nullptr, 10)) + " MB", argv[3]);
    if (mode == L"--write-files" && argc == 5 && fileShape) {
        const std::size_t count = std::wcstoull(argv[3], nullptr, 10);
        return WritePayloadFiles(PlanFileShape(count), "of " + std::to_string(count) + " files", argv[4]);
    }
    if (mode == L"--profile" && argc >= 3) {
        return InWorkFolder([&](const std::filesystem::path& work) {
            auto payload = fileShape ? std::make_unique<MappedPayload>(
                                           static_cast<std::size_t>(std::wcstoull(argv[3], nullptr, 10)), work)
                                     : std::make_unique<MappedPayload>(std::wcstoull(argv[2], nullptr, 10), 60, work);
            return ProfileRun(*payload, work, fileShape);
        });
    }
    if (mode == L"--files") {
        std::vector<std::size_t> counts;
        for (int i = 2; i < argc; ++i) counts.push_back(std::wcstoull(argv[i], nullptr, 10));
        if (counts.empty()) counts = {2000, 16000, 64000};
        if (std::find(counts.begin(), counts.end(), std::size_t(0)) != counts.end()) return 2;
        return InWorkFolder([&](const std::filesystem::path& work) { return FileShapeRun(counts, work); });
    }
    const std::uint64_t megabytes = argc > 1 ? std::wcstoull(argv[1], nullptr, 10) : 200;
    const std::wstring setupProgram = argc > 3 ? argv[3] : L"";
    std::filesystem::path work;
    if (argc > 2 && argv[2][0] != L'\0') {
        work = argv[2];
    } else {
        wchar_t temp[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, temp);
        work = std::filesystem::path(temp) / (L"qu_bench_" + std::to_wstring(::GetCurrentProcessId()));
    }
    std::filesystem::create_directories(work);
    if (megabytes >= 1000) {
        const int result = ScaleRun(megabytes, work);
        std::error_code ignored;
        std::filesystem::remove_all(work, ignored);
        return result;
    }

    auto mapped = std::make_unique<MappedPayload>(megabytes, 60, work);
    if (mapped->data() == nullptr) return 1;
    const char* data = mapped->data();
    const std::uint64_t total = mapped->total;
    const std::uint64_t compressed = mapped->compressed;

    const Phase plain = PlainDecompression(*mapped);

    const unsigned all = qu::bz::ParallelDecoder::DefaultThreads();
    const auto installFolder = (work / L"install").wstring();
    auto verifyWith = [&](unsigned threads) {
        Pass pass;
        pass.phase = Measure([&] {
            pass.ok = engine::VerifyArchive({data, static_cast<std::size_t>(compressed)}, threads);
        });
        return pass;
    };
    // checked: as the installation runs it, the check into the offered
    // stage first, then the extraction from the stage.
    const auto stageFolder = (work / L"stage work").wstring();
    auto extractWith = [&](unsigned threads, bool checked = false) {
        std::error_code ignored;
        std::filesystem::remove_all(installFolder, ignored);
        std::filesystem::remove_all(stageFolder, ignored);
        Pass pass;
        engine::ExtractServices services;
        services.decoderThreads = threads;
        // Read-back: from the last byte of a file to its file_end.
        std::uint64_t entryEnd = 0;
        Clock::time_point written{};
        pass.phase = Measure([&] {
            pass.ok = engine::Extract(
                {data, static_cast<std::size_t>(compressed)}, installFolder, L"", checked ? stageFolder : L"",
                [&](const engine::notification& n) {
                    if (auto s = n.get<engine::notification::started>(); s && checked) {
                        const Phase check = Measure([&] {
                            if (!engine::VerifyArchive({data, static_cast<std::size_t>(compressed)}, s->stage,
                                                       threads))
                                pass.failure = "the check failed";
                        });
                        pass.checkSeconds = check.seconds;
                        pass.checkCpuSeconds = check.cpuSeconds;
                        pass.staged = s->stage->mode();
                    } else if (auto b = n.get<engine::notification::file_begin>()) {
                        entryEnd += b->entry->size;
                    } else if (auto p = n.get<engine::notification::progress>()) {
                        ++pass.progressCalls;
                        if (entryEnd == 0) entryEnd = p->processed;  // the table
                        if (p->processed == entryEnd) written = Clock::now();
                    } else if (n.get<engine::notification::file_end>()) {
                        pass.readBackSeconds += Seconds(written);
                    } else if (auto f = n.get<engine::notification::failed>()) {
                        pass.failure = f->message;
                    }
                    return engine::notification::result::proceed;
                },
                services);
        });
        return pass;
    };
    const Pass verifyOne = verifyWith(1);
    const Pass verifyAll = verifyWith(all);
    const Pass extractOne = extractWith(1);
    const Pass extractAll = extractWith(all);
    const Pass checkedAll = extractWith(all, true);
    std::error_code cleared;
    std::filesystem::remove_all(installFolder, cleared);
    StagingSeen seen;
    const WholeInstall whole = MeasureWholeInstall(data, static_cast<std::size_t>(compressed), work, Watched(seen));
    const WholeInstall twice =
        MeasureWholeInstall(data, static_cast<std::size_t>(compressed), work, NoSpace(), false);
    // This machine's speed drifts from minute to minute: the first
    // installation is measured twice more, each right after a plain
    // decompression of its own, and the median of the three ratios is the
    // figure against the target.
    std::vector<std::pair<double, double>> pairs{{whole.first.seconds, plain.seconds}};
    bool repeatsInstalled = true;
    for (int i = 0; i < 2; ++i) {
        const Phase beside = PlainDecompression(*mapped);
        const WholeInstall again = MeasureWholeInstall(data, static_cast<std::size_t>(compressed), work, {}, false);
        repeatsInstalled = repeatsInstalled && again.installed;
        pairs.emplace_back(again.first.seconds, beside.seconds);
    }
    mapped.reset();

    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);

    std::printf("Plain bzip2 decompression (libbz2, one thread): %6.2f s (%.1f MiB/s), processor %6.2f s\n",
                plain.seconds, MiB(total) / plain.seconds, plain.cpuSeconds);
    auto line = [&](const char* name, unsigned threads, const Pass& pass, const char* target) {
        std::printf("%-14s %u thread%s %6.2f s = %.2f x decompression, processor %6.2f s, peak heap %5.2f MiB (%s)%s%s\n",
                    name, threads, threads == 1 ? ": " : "s:", pass.phase.seconds, pass.phase.seconds / plain.seconds,
                    pass.phase.cpuSeconds, MiB(pass.phase.heapPeak), pass.ok ? "sound" : "FAILED", target,
                    pass.failure.c_str());
    };
    line("VerifyArchive", 1, verifyOne, "");
    line("VerifyArchive", all, verifyAll, ", target <= 0.55 x, <= 16 MiB");
    line("Extract", 1, extractOne, "");
    line("Extract", all, extractAll, ", target <= 0.75 x, <= 16 MiB");
    std::printf("  Extract with %u threads: %.2f s of it reading files back, %llu progress calls\n", all,
                extractAll.readBackSeconds, static_cast<unsigned long long>(extractAll.progressCalls));
    {
        const double extraction = checkedAll.phase.seconds - checkedAll.checkSeconds;
        std::printf("Check into the stage, then Extract from it (%s, %u threads): %6.2f s = %.2f x decompression, "
                    "processor %6.2f s, peak heap %5.2f MiB (%s)%s\n",
                    checkedAll.staged == engine::StageMode::File     ? "staging file"
                    : checkedAll.staged == engine::StageMode::Memory ? "in memory"
                                                                     : "NOT staged",
                    all, checkedAll.phase.seconds, checkedAll.phase.seconds / plain.seconds,
                    checkedAll.phase.cpuSeconds, MiB(checkedAll.phase.heapPeak), checkedAll.ok ? "sound" : "FAILED",
                    checkedAll.failure.c_str());
        std::printf("  the check and staging %6.2f s = %.2f x (processor %.2f s); the extraction from the stage "
                    "%6.2f s = %.2f x (processor %.2f s), of it %.2f s reading files back\n",
                    checkedAll.checkSeconds, checkedAll.checkSeconds / plain.seconds, checkedAll.checkCpuSeconds,
                    extraction, extraction / plain.seconds, checkedAll.phase.cpuSeconds - checkedAll.checkCpuSeconds,
                    checkedAll.readBackSeconds);
    }
    std::printf("Installation + log:        %6.2f s = %.2f x decompression (%s), processor %6.2f s, peak heap %.2f "
                "MiB, %.2f ms per MiB (target <= 0.90 x, <= 16 MiB)\n",
                whole.first.seconds, whole.first.seconds / plain.seconds, whole.installed ? "done" : "FAILED",
                whole.first.cpuSeconds, MiB(whole.first.heapPeak), 1000 * whole.first.seconds / MiB(total));
    {
        std::vector<double> ratios;
        std::printf("  three times, each against the plain decompression just before it:");
        for (const auto& [installation, decompression] : pairs) {
            std::printf(" %.2f s / %.2f s = %.2f;", installation, decompression, installation / decompression);
            ratios.push_back(installation / decompression);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf(" median %.2f x (%s, target <= 0.90 x)\n", ratios[1], repeatsInstalled ? "done" : "FAILED");
    }
    PrintStaging(seen, total);
    std::printf("  the same again over it:  %6.2f s = %.2f x decompression (%s, log %s), peak heap %.2f MiB\n",
                whole.again.seconds, whole.again.seconds / plain.seconds, whole.reinstalled ? "done" : "FAILED",
                whole.logWritten ? "written" : "NOT written", MiB(whole.again.heapPeak));
    std::printf("  fall-back, no room to stage (decoded twice): %6.2f s = %.2f x decompression (%s), processor %6.2f "
                "s, peak heap %.2f MiB\n",
                twice.first.seconds, twice.first.seconds / plain.seconds, twice.installed ? "done" : "FAILED",
                twice.first.cpuSeconds, MiB(twice.first.heapPeak));
    std::printf("Peak heap of plain decompression %.2f MiB; process peak working set %.1f MiB (includes the mapped "
                "archive pages read), peak private bytes %.1f MiB\n",
                MiB(plain.heapPeak), MiB(counters.PeakWorkingSetSize), MiB(counters.PeakPagefileUsage));
    ReportSetupProgram(setupProgram);

    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return verifyOne.ok && verifyAll.ok && extractOne.ok && extractAll.ok && checkedAll.ok && whole.installed &&
                   twice.installed && repeatsInstalled
               ? 0
               : 1;
}

// Measures the archive check and the extraction of a generated payload,
// with one decoding thread and with one a core, against a plain bzip2
// decompression of the same archive, in one run; and the setup program's
// size:
//   payload_bench [size in MB, default 200] [work folder or ""] [setup program]
// The payload mixes a few large files and many small ones, compressible and
// incompressible. The archive is written to the work folder, mapped into
// memory and read in place, as the setup program reads its resource.

#include "engine/bzip2_source.h"
#include "engine/memstream.h"
#include "engine/payload_extractor.h"
#include "engine/payload_format.h"
#include "engine/installation.h"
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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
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
namespace fmt = qu::payload;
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

std::vector<PlannedFile> PlanPayload(std::uint64_t totalBytes) {
    std::vector<PlannedFile> files;
    std::uint32_t seed = 1;
    // Four large files: 60 % of the payload.
    const std::uint64_t large = totalBytes * 6 / 10 / 4;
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

std::uint64_t WriteArchive(const std::vector<PlannedFile>& files, const std::filesystem::path& path) {
    std::vector<fmt::Record> records;
    std::vector<char> block(1 << 16);
    for (const auto& f : files) {
        Generator g(f);
        fmt::Crc32 crc;
        for (std::uint64_t left = f.size; left > 0;) {
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            g.Fill(block.data(), k);
            crc.Update(block.data(), k);
            left -= k;
        }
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
            Generator g(f);
            for (std::uint64_t left = f.size; left > 0;) {
                const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
                g.Fill(block.data(), k);
                out.write(block.data(), static_cast<std::streamsize>(k));
                left -= k;
            }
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

struct Pass {
    Phase phase{};
    bool ok = false;
    std::string failure;
    std::uint64_t progressCalls = 0;
    double readBackSeconds = 0;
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
// work folder and keys below HKEY_CURRENT_USER\Software\QuInstallBench_<pid>.
// The generated payload has no programs: the registration run is tried and
// fails at once, and the uninstall log, which lies beside the uninstaller,
// is written here after the sequence returns.
struct WholeInstall {
    Phase first;
    Phase again;
    bool installed = false;
    bool reinstalled = false;
    bool logWritten = false;
};

WholeInstall MeasureWholeInstall(const char* data, std::size_t size, const std::filesystem::path& work) {
    WholeInstall result;
    const std::wstring keyBase = L"Software\\QuInstallBench_" + std::to_wstring(::GetCurrentProcessId());
    const std::wstring shared = (work / L"shared").wstring();
    const std::wstring installFolder = (work / L"whole install").wstring();
    const std::wstring logPath = (work / L"whole install" / L"Uninstall.ulog").wstring();
    engine::InstallEnvironment environment;
    environment.archive = [=] { return engine::ArchiveBlock{data, size}; };
    environment.shellFolder = [=](int) { return shared; };
    environment.uninstallKey = {HKEY_CURRENT_USER, keyBase + L"\\Uninstall", L"Sawline 6"};
    environment.makerRoot = HKEY_CURRENT_USER;
    environment.makerKey = keyBase + L"\\Quillon & Ferris";
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, environment.uninstallKey.parent.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr);
    if (key) ::RegCloseKey(key);
    // A first installation, then the same again over it: every file is
    // backed up and replaced, and the earlier log merged.
    for (const bool again : {false, true}) {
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
        const Phase phase = Measure([&] {
            installed = installation.Run();
            if (installed)
                result.logWritten = records::LogWriter().Write(logPath, context.previousInstall,
                                                               context.journal.entries(), context.installFolder,
                                                               context.startMenuFolder, L"Kerfline 6.05h");
        });
        (again ? result.again : result.first) = phase;
        (again ? result.reinstalled : result.installed) = installed;
        if (!installed) break;
    }
    ::RegDeleteTreeW(HKEY_CURRENT_USER, keyBase.c_str());
    ::SetFileAttributesW(logPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code ignored;
    std::filesystem::remove_all(installFolder, ignored);
    return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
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
    const auto archivePath = work / L"payload.bz2";

    std::printf("Generating a payload of %llu MB...\n", static_cast<unsigned long long>(megabytes));
    const auto plan = PlanPayload(megabytes * 1000 * 1000);
    auto start = Clock::now();
    const std::uint64_t total = WriteArchive(plan, archivePath);
    const std::uint64_t compressed = std::filesystem::file_size(archivePath);
    std::printf("  %zu files, %.1f MiB decompressed, %.1f MiB compressed (%.1f s to pack)\n", plan.size(), MiB(total),
                MiB(compressed), Seconds(start));

    // The archive, mapped and read in place like the resource.
    winutil::FileHandle file(::CreateFileW(archivePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           0, nullptr));
    winutil::KernelHandle mapping(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    const void* view = mapping ? ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (view == nullptr) {
        std::printf("cannot map the archive (%lu)\n", ::GetLastError());
        return 1;
    }
    const char* data = static_cast<const char*>(view);

    const Phase plain = Measure([&] {
        qu::imemstream in(data, static_cast<std::size_t>(compressed));
        io::filtering_streambuf<io::input> decompressed;
        decompressed.push(io::bzip2_decompressor());
        decompressed.push(in);
        io::null_sink discard;
        io::copy(decompressed, discard, 4096);
    });

    const unsigned all = qu::bz::ParallelDecoder::DefaultThreads();
    const auto installFolder = (work / L"install").wstring();
    auto verifyWith = [&](unsigned threads) {
        Pass pass;
        pass.phase = Measure([&] {
            pass.ok = engine::VerifyArchive({data, static_cast<std::size_t>(compressed)}, threads);
        });
        return pass;
    };
    auto extractWith = [&](unsigned threads) {
        std::error_code ignored;
        std::filesystem::remove_all(installFolder, ignored);
        Pass pass;
        engine::ExtractServices services;
        services.decoderThreads = threads;
        // Read-back: from the last byte of a file to its file_end.
        std::uint64_t entryEnd = 0;
        Clock::time_point written{};
        pass.phase = Measure([&] {
            pass.ok = engine::Extract(
                {data, static_cast<std::size_t>(compressed)}, installFolder, L"", L"",
                [&](const engine::notification& n) {
                    if (auto b = n.get<engine::notification::file_begin>()) {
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
    std::error_code cleared;
    std::filesystem::remove_all(installFolder, cleared);
    const WholeInstall whole = MeasureWholeInstall(data, static_cast<std::size_t>(compressed), work);
    ::UnmapViewOfFile(view);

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
    std::printf("Installation + log:        %6.2f s = %.2f x decompression (%s), peak heap %.2f MiB (target <= 1.35 x)\n",
                whole.first.seconds, whole.first.seconds / plain.seconds, whole.installed ? "done" : "FAILED",
                MiB(whole.first.heapPeak));
    std::printf("  the same again over it:  %6.2f s = %.2f x decompression (%s, log %s), peak heap %.2f MiB\n",
                whole.again.seconds, whole.again.seconds / plain.seconds, whole.reinstalled ? "done" : "FAILED",
                whole.logWritten ? "written" : "NOT written", MiB(whole.again.heapPeak));
    std::printf("Peak heap of plain decompression %.2f MiB; process peak working set %.1f MiB (includes the mapped "
                "archive pages read), peak private bytes %.1f MiB\n",
                MiB(plain.heapPeak), MiB(counters.PeakWorkingSetSize), MiB(counters.PeakPagefileUsage));
    ReportSetupProgram(setupProgram);

    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return verifyOne.ok && verifyAll.ok && extractOne.ok && extractAll.ok ? 0 : 1;
}

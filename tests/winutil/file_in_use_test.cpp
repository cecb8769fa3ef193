// Files another program holds: the bounded tries, the question, and the
// probe on a file held without sharing.
#include "winutil/file_in_use.h"

#include "support/temp_folder.h"
#include "winutil/handles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

namespace {

bool UnderWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(FileInUse, ErrorsThatMeanAnotherProgramHasTheFile) {
    for (DWORD code : {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_USER_MAPPED_FILE, ERROR_ACCESS_DENIED})
        EXPECT_TRUE(winutil::IsInUseError(code)) << code;
    for (DWORD code : {DWORD(ERROR_SUCCESS), DWORD(ERROR_FILE_NOT_FOUND), DWORD(ERROR_DISK_FULL),
                       DWORD(ERROR_FILE_CORRUPT), DWORD(ERROR_WRITE_PROTECT)})
        EXPECT_FALSE(winutil::IsInUseError(code)) << code;
}

TEST(FileInUse, TriesAreBoundedToAFewSeconds) {
    std::vector<DWORD> delays;
    for (unsigned failures = 1; const auto delay = winutil::InUseRetryDelay(failures); ++failures) {
        delays.push_back(*delay);
        ASSERT_LT(failures, 100u) << "no bound";
    }
    EXPECT_EQ(delays, (std::vector<DWORD>{100, 200, 400, 800, 1000, 1000, 1000, 1000}));
    EXPECT_FALSE(winutil::InUseRetryDelay(0));
}

// The file is held for a number of probes (or for ever); the user answers
// Retry or Cancel (a Retry may let the file go, as closing the program
// does).
TEST(FileInUse, WaitsThenAsksAndGoesOnFromTheSameFile) {
    const DWORD kHeld = ERROR_SHARING_VIOLATION;
    constexpr unsigned kForever = 1000;
    struct Case {
        const char* name;
        unsigned heldProbes;       // probes answered kHeld before the file is free
        DWORD otherError;          // what a free file's probe gives (0, or an error that is not "in use")
        std::vector<bool> answers;  // Retry (true) or Cancel, in order; empty: nobody to ask
        bool releaseOnRetry;
        winutil::InUseOutcome outcome;
        unsigned prompts;
        unsigned sleeps;
    };
    const Case cases[] = {
        {"free at once", 0, 0, {false}, false, winutil::InUseOutcome::Free, 0, 0},
        {"a scanner lets go", 3, 0, {false}, false, winutil::InUseOutcome::Free, 0, 3},
        {"another error is the operation's to report", 0, ERROR_FILE_CORRUPT, {false}, false,
         winutil::InUseOutcome::Free, 0, 0},
        {"held, cancelled", kForever, 0, {false}, false, winutil::InUseOutcome::StillHeld, 1, 8},
        {"held, nobody to ask", kForever, 0, {}, false, winutil::InUseOutcome::StillHeld, 0, 8},
        {"closed, then Retry", kForever, 0, {true}, true, winutil::InUseOutcome::Free, 1, 8},
        {"Retry while still held, then Cancel", kForever, 0, {true, false}, false, winutil::InUseOutcome::StillHeld,
         2, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned probes = 0, prompts = 0;
        bool released = false;
        std::vector<DWORD> slept;
        std::vector<std::wstring> asked;
        winutil::InUseServices services;
        services.probe = [&](const std::wstring& path) {
            EXPECT_EQ(path, L"C:\\K\\held.dll");
            return !released && probes++ < c.heldProbes ? kHeld : c.otherError;
        };
        services.sleep = [&](DWORD ms) { slept.push_back(ms); };
        services.holders = [](const std::wstring&) { return std::vector<std::wstring>{L"Viewer"}; };
        winutil::InUsePrompt prompt;
        if (!c.answers.empty())
            prompt = [&](const std::wstring& path, const std::vector<std::wstring>& holders) {
                asked.push_back(path);
                EXPECT_EQ(holders, std::vector<std::wstring>{L"Viewer"});
                const bool retry = c.answers.at(prompts++);
                if (retry && c.releaseOnRetry) released = true;
                return retry;
            };
        EXPECT_EQ(winutil::WaitUntilFree(L"C:\\K\\held.dll", prompt, services), c.outcome);
        EXPECT_EQ(prompts, c.prompts);
        EXPECT_EQ(asked.size(), c.prompts);
        EXPECT_EQ(slept.size(), c.sleeps);
        // Never more than a few seconds between two questions.
        EXPECT_LE(std::accumulate(slept.begin(), slept.end(), DWORD(0)), 5500u * (c.prompts + 1));
    }
}

// A file held without sharing is in use until it is let go; a missing file
// is nobody's. The Restart Manager names this program as the holder on
// Windows; Wine's names nobody, and the question then goes without names.
TEST(FileInUse, ProbeOfAFileHeldWithoutSharing) {
    testing_support::TempFolder folder;
    const std::wstring path = folder.path() + L"\\held.dat";
    std::ofstream(std::filesystem::path(path)) << "data";
    {
        winutil::FileHandle holder(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        EXPECT_EQ(winutil::ProbeReplaceable(path), DWORD(ERROR_SHARING_VIOLATION));
        const std::vector<std::wstring> holders = winutil::ProgramsHolding(path);
        if (UnderWine())
            EXPECT_TRUE(holders.empty());
        else
            EXPECT_FALSE(holders.empty());
    }
    EXPECT_EQ(winutil::ProbeReplaceable(path), 0u);
    EXPECT_EQ(winutil::ProbeReplaceable(folder.path() + L"\\missing.dat"), 0u);
    {
        // Shared for reading only, as a viewer opens it: a rename still waits.
        winutil::FileHandle viewer(
            ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(viewer);
        EXPECT_EQ(winutil::ProbeReplaceable(path), DWORD(ERROR_SHARING_VIOLATION));
    }
}

}  // namespace

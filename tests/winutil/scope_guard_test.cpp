/*
 * Tests three scope guards. ScopeExit runs its callable when the scope ends, even one left by an
 * exception, unless Dismiss was called. ClearedAttributes clears a file's attributes for its
 * lifetime and puts the saved ones back unless dismissed, reporting Win32 codes through error()
 * and Restore(). DisabledWindow disables a window and, at scope end, enables it again only if it
 * was enabled before.
 */
#include "winutil/scope_guard.h"
#include "winutil/handles.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <stdexcept>

using testing_support::TempFolder;

namespace {

TEST(ScopeExit, UndoesOnceUnlessDismissed) {
    // The counter must rise by exactly one for a scope that ends normally or by exception, and not
    // at all when dismissed.
    int undone = 0;
    {
        winutil::ScopeExit undo([&] { ++undone; });
    }
    EXPECT_EQ(undone, 1);
    {
        winutil::ScopeExit undo([&] { ++undone; });
        undo.Dismiss();
    }
    EXPECT_EQ(undone, 1);
    try {
        winutil::ScopeExit undo([&] { ++undone; });
        throw std::runtime_error("failed half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(undone, 2) << "an exception skipped the undo";
}

TEST(ClearedAttributes, ClearsForTheScopeAndPutsBackUnlessDismissed) {
    struct Case {
        const char* what;
        DWORD attributes;
        bool dismiss;
        DWORD after;
    };
    // All three bits are set, so restoring must bring back hidden and archive as well as
    // read-only.
    const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    const Case cases[] = {
        {"read-only and hidden, put back", kept, false, kept},
        {"read-only, dismissed", FILE_ATTRIBUTE_READONLY, true, FILE_ATTRIBUTE_ARCHIVE},
        {"plain archive file", FILE_ATTRIBUTE_ARCHIVE, false, FILE_ATTRIBUTE_ARCHIVE},
    };
    TempFolder temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round rewrites the same name. The previous round's reset to FILE_ATTRIBUTE_NORMAL
        // leaves no read-only file in the way.
        const std::wstring file = temp.WriteFile(L"kept.txt", "x");
        ASSERT_TRUE(::SetFileAttributesW(file.c_str(), c.attributes));
        {
            winutil::ClearedAttributes cleared(file);
            EXPECT_EQ(cleared.error(), DWORD(ERROR_SUCCESS));
            // Only the read-only bit is required to be clear while the guard lives.
            EXPECT_EQ(::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
            // Cleared, a read-only file can be opened for writing.
            EXPECT_TRUE(winutil::FileHandle(
                ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
            if (c.dismiss) {
                cleared.Dismiss();
                // After Dismiss the guard must leave whatever is set now, so the expected value is
                // archive alone rather than the original read-only.
                ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_ARCHIVE));
            }
        }
        EXPECT_EQ(::GetFileAttributesW(file.c_str()), c.after);
        ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    }

    // A file that is not there: the error, and nothing to put back.
    winutil::ClearedAttributes missing(temp / L"missing.txt");
    // The constructor records ERROR_FILE_NOT_FOUND and saves nothing, so Restore has nothing to do
    // and returns ERROR_SUCCESS.
    EXPECT_EQ(missing.error(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(missing.Restore(), DWORD(ERROR_SUCCESS));

    // A file deleted meanwhile: putting back fails, and says so.
    const std::wstring gone = temp.WriteFile(L"gone.txt", "x");
    ASSERT_TRUE(::SetFileAttributesW(gone.c_str(), FILE_ATTRIBUTE_READONLY));
    winutil::ClearedAttributes cleared(gone);
    ASSERT_TRUE(::DeleteFileW(gone.c_str()));
    // Restore reports the failure as its return value, and the test expects no exception.
    EXPECT_EQ(cleared.Restore(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(DisabledWindow, EnablesAgainOnlyWhatWasEnabled) {
    // Both starting states are tried, so the guard must restore the earlier state rather than
    // simply enable the window.
    for (const bool enabledBefore : {true, false}) {
        SCOPED_TRACE(enabledBefore ? "enabled before" : "disabled before");
        HWND window = ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                        nullptr);
        ASSERT_NE(window, nullptr);
        ::EnableWindow(window, enabledBefore);
        {
            winutil::DisabledWindow disabled(window);
            EXPECT_FALSE(::IsWindowEnabled(window));
        }
        // IsWindowEnabled returns a BOOL, which is turned into a bool before comparing.
        EXPECT_EQ(::IsWindowEnabled(window) != FALSE, enabledBefore);
        ::DestroyWindow(window);
    }
    // A window destroyed meanwhile is left alone.
    HWND window = ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    {
        winutil::DisabledWindow disabled(window);
        ::DestroyWindow(window);
    }
    // The guard's destructor ran on a destroyed window; the test only requires the window to stay
    // gone.
    EXPECT_FALSE(::IsWindow(window));
}

}  // namespace

/*
 * Tests the error-code helpers. HresultCode puts an HRESULT into the "hresult" category with its
 * value unchanged, and Win32Code gives back a wrapped Win32 code or 0. Messages are the system
 * text or a numbered fallback, and ThrowIfFailed and ThrowWin32 throw std::system_error carrying
 * the matching code only on failure.
 */
#include "winutil/system_error.h"

#include <gtest/gtest.h>

#include <cstdio>

using winutil::HresultCode;
using winutil::Win32Code;
using winutil::Win32ErrorCode;

namespace {

// One failure, one number: an HRESULT keeps its own category, and one that
// wraps a Win32 code means what that code means.
TEST(HresultCategory, WrappedWin32CodesMeanTheirCodeOthersStayHresults) {
    struct Case {
        const char* what;
        HRESULT hr;
        DWORD win32;  // 0: not a Win32 code
    };
    const Case cases[] = {
        {"access denied", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), ERROR_ACCESS_DENIED},
        {"file not found", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), ERROR_FILE_NOT_FOUND},
        {"E_OUTOFMEMORY", E_OUTOFMEMORY, ERROR_OUTOFMEMORY},
        {"E_UNEXPECTED", E_UNEXPECTED, 0},
        {"E_NOTIMPL", E_NOTIMPL, 0},
        {"E_FAIL", E_FAIL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::error_code code = HresultCode(c.hr);
        EXPECT_STREQ(code.category().name(), "hresult");
        EXPECT_EQ(code.value(), static_cast<int>(c.hr));
        // One failure must not compare equal as codes in two categories; the two agree only
        // through default_error_condition.
        EXPECT_NE(code, Win32ErrorCode(c.win32)) << "two numbers for one failure in one category";
        EXPECT_EQ(Win32Code(code), c.win32);
        if (c.win32 != 0) {
            // A wrapped code shares the Win32 code's condition, which lets both compare equal to
            // std::errc::permission_denied below.
            EXPECT_EQ(code.default_error_condition(), Win32ErrorCode(c.win32).default_error_condition());
        } else {
            // An HRESULT that wraps no Win32 code keeps a condition in the hresult category
            // itself.
            EXPECT_EQ(code.default_error_condition().category(), winutil::hresult_category());
        }
    }
    EXPECT_EQ(HresultCode(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), std::errc::permission_denied);
    EXPECT_EQ(Win32ErrorCode(ERROR_ACCESS_DENIED), std::errc::permission_denied);
    EXPECT_EQ(Win32Code(Win32ErrorCode(ERROR_SHARING_VIOLATION)), DWORD(ERROR_SHARING_VIOLATION));
    // A generic-category code is not a Windows code, so Win32Code gives 0.
    EXPECT_EQ(Win32Code(std::make_error_code(std::errc::permission_denied)), 0u) << "not a Windows code";
}

TEST(HresultCategory, MessageIsTheSystemTextOrTheNumber) {
    // Windows has a text for E_UNEXPECTED, Wine has none: either it or the
    // number, never an empty text nor the line ends of the system's texts.
    for (const HRESULT hr : {E_UNEXPECTED, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), HRESULT(0xA0001234)}) {
        // Each message must be non-empty, free of CR and LF, and must not end in a space.
        const std::string text = HresultCode(hr).message();
        SCOPED_TRACE(text);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
        EXPECT_NE(text.back(), ' ');
    }
    char number[32];
    // The last value is expected to have no system text, so its message is "HRESULT 0x" followed
    // by eight upper-case hex digits.
    std::snprintf(number, sizeof number, "HRESULT 0x%08lX", 0xA0001234ul);
    EXPECT_EQ(HresultCode(HRESULT(0xA0001234)).message(), number);
}

TEST(ThrowIfFailed, OnlyFailuresRaiseAndCarryTheirHresult) {
    EXPECT_NO_THROW(winutil::ThrowIfFailed(S_OK));
    // S_FALSE is a success code although it is not S_OK, so it must not throw.
    EXPECT_NO_THROW(winutil::ThrowIfFailed(S_FALSE));
    try {
        // The second argument is a context text; only the carried code is checked.
        winutil::ThrowIfFailed(E_NOTIMPL, "call");
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), HresultCode(E_NOTIMPL));
    }
    try {
        winutil::ThrowWin32(ERROR_BUSY, "call");
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), Win32ErrorCode(ERROR_BUSY));
    }
}

}  // namespace

/*
 * Tests how error codes become message text. SystemErrorText asks the system for a code's sentence
 * in a given language and falls back to the E_FAIL sentence when the system has none. ResultText
 * also turns codes carrying a customer bit and a string flag into string resources, and
 * ReportError shows the result in a message box that MessageBoxCapture records. RawSystemText
 * calls FormatMessageW directly, so the tests compare against the system's own wording instead of
 * fixed text in one language.
 */
#include "app/error_text.h"
#include "classlib/string_ids.h"

#include "support/message_box_capture.h"

#include <gtest/gtest.h>

using app::ResultText;
using app::SystemErrorText;
using testing_support::MessageBoxCapture;

namespace {

// What FormatMessageW itself says for a code, or nothing.
bool RawSystemText(DWORD code, std::wstring& text) {
    wchar_t buffer[2048] = {};
    // Language 0 lets FormatMessageW choose its default language order; n is the count of
    // characters written and is 0 on failure, so text is then left empty.
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                               buffer, 2048, nullptr);
    text.assign(buffer, n);
    return n != 0;
}

bool EndsWithLineBreak(const std::wstring& text) {
    return !text.empty() && (text.back() == L'\r' || text.back() == L'\n');
}

TEST(SystemErrorText, SystemSentenceWithoutLineEnds) {
    std::wstring raw;
    ASSERT_TRUE(RawSystemText(ERROR_BUSY, raw));
    const std::wstring text = SystemErrorText(ERROR_BUSY, 0);
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(EndsWithLineBreak(text));
    // compare(0, text.size(), text) checks that text is a prefix of raw: the line break the system
    // appends is stripped, so exact equality would fail.
    EXPECT_EQ(raw.compare(0, text.size(), text), 0) << "the text is the system's own sentence";
}

TEST(SystemErrorText, CodesWithoutTextFallBackToTheFailureText) {
    const std::wstring failure = SystemErrorText(static_cast<DWORD>(E_FAIL), 0);
    ASSERT_FALSE(failure.empty());
    EXPECT_FALSE(EndsWithLineBreak(failure));
    // 0x1FFFFFFF has no system text, so it must give the same fallback sentence as E_FAIL.
    EXPECT_EQ(SystemErrorText(0x1FFFFFFF, 0), failure);
    // Wine has no text for E_UNEXPECTED; Windows has one. Either way the box
    // is never empty.
    std::wstring raw;
    const std::wstring unexpected = SystemErrorText(static_cast<DWORD>(E_UNEXPECTED), 0);
    EXPECT_FALSE(unexpected.empty());
    // Checked only when the system has no text; otherwise the system's own sentence is expected,
    // and its wording varies.
    if (!RawSystemText(static_cast<DWORD>(E_UNEXPECTED), raw)) {
        EXPECT_EQ(unexpected, failure);
    }
}

TEST(SystemErrorText, UnknownLanguageFallsBackToTheDefault) {
    // A language the system has no texts in: the neutral choice answers.
    EXPECT_EQ(SystemErrorText(ERROR_BUSY, MAKELANGID(LANG_YORUBA, SUBLANG_DEFAULT)), SystemErrorText(ERROR_BUSY, 0));
}

TEST(ResultText, CustomerCodesAndStringResources) {
    const std::wstring failure = SystemErrorText(static_cast<DWORD>(E_FAIL), 0);
    struct Case {
        DWORD code;
        std::wstring expected;
    };
    // 0x20000000 marks a customer code, 0x08000000 asks for a string resource and the low bits are
    // the id: 0x28000000 | IDS_QCL_MAX_CHARS loads that string with %1 left as it is, while the
    // customer bit alone, id 0 or an id with no string all give the failure text; 0xA8000000 gives
    // the same string as 0x28000000.
    const Case cases[] = {
        {ERROR_BUSY, SystemErrorText(ERROR_BUSY, 0)},
        {static_cast<DWORD>(E_UNEXPECTED), SystemErrorText(static_cast<DWORD>(E_UNEXPECTED), 0)},
        {0x28000000, failure},                        // string flag, id 0
        {0x20000000 | IDS_QCL_MAX_CHARS, failure},    // customer bit alone
        {0x28000000 | 0xFFFE, failure},               // no such string
        {0x28000000 | IDS_QCL_MAX_CHARS, L"Please enter no more than %1 characters."},
        {0xA8000000 | IDS_QCL_MAX_CHARS, L"Please enter no more than %1 characters."},
    };
    for (const auto& c : cases) EXPECT_EQ(ResultText(c.code), c.expected) << std::hex << c.code;
}

TEST(ReportError, OkBoxWithExclamationAndDefaultCaption) {
    MessageBoxCapture boxes;
    app::ReportError(ERROR_BUSY);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    const auto& box = boxes.boxes()[0];
    EXPECT_EQ(box.owner, nullptr);
    // The type must be exactly MB_OK | MB_ICONEXCLAMATION, with no other style bits.
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(box.text, SystemErrorText(ERROR_BUSY, 0));
    EXPECT_EQ(box.caption, L"app_tests");
}

}  // namespace

// The arguments the uninstaller hands to its temporary copy.
#include "uninstaller/copy_arguments.h"

#include <gtest/gtest.h>

using namespace uninstaller;

namespace {

// The path holds blanks and an ampersand, so FormatCopyArguments has to quote it for
// ParseCopyArguments to return the whole path as one word. The process, done and outcome numbers
// must come back unchanged.
TEST(CopyArguments, RoundTripWithBlanksInThePath) {
    CopyArguments arguments;
    arguments.original = L"C:\\Program Files\\Quillon & Ferris\\Kerfline 6\\Uninstall.exe";
    arguments.process = 0x1234;
    arguments.done = 88;
    arguments.outcome = 91;
    const auto parsed = ParseCopyArguments(FormatCopyArguments(arguments));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->original, arguments.original);
    EXPECT_EQ(parsed->process, arguments.process);
    EXPECT_EQ(parsed->done, arguments.done);
    EXPECT_EQ(parsed->outcome, arguments.outcome);
}

// Every text here must parse to no value, which the uninstaller treats as a plain start. Per the
// cases, the four words must come in the fixed order original, process, done, outcome. A zero done
// or outcome counts as a null handle, and any extra word makes the whole line fail.
TEST(CopyArguments, AnythingElseIsAPlainStart) {
    const wchar_t* texts[] = {
        L"",
        L"/quiet",
        L"/original \"C:\\K\\Uninstall.exe\" /process 12 /done 3",                  // incomplete
        L"/original \"C:\\K\\Uninstall.exe\" /process 12 /done 0 /outcome 5",        // null handle
        L"/original \"C:\\K\\Uninstall.exe\" /process 12 /done 3 /outcome 0",        // null handle
        L"/original \"C:\\K\\Uninstall.exe\" /process -12 /done 3 /outcome 5",       // not a number
        L"/original \"C:\\K\\Uninstall.exe\" /process 12 /done 3 /outcome 5 /x",     // extra word
        L"/original \"C:\\K\\Uninstall.exe /process 12 /done 3 /outcome 5",          // open quote
        L"/original \"\" /process 12 /done 3 /outcome 5",                            // no program
        L"/process 12 /original \"C:\\K\\Uninstall.exe\" /done 3 /outcome 5",        // order
        L"/original \"C:\\K\\Uninstall.exe\" /process 12 /outcome 5 /done 3",        // order
        L"/original \"C:\\K\\Uninstall.exe\"x /process 12 /done 3 /outcome 5",
        L"/original C:\\K\\Uninstall.exe /process 99999999999999999999 /done 3 /outcome 5",
    };
    // The text is streamed into each failure so the message shows which case parsed.
    for (const wchar_t* text : texts) EXPECT_FALSE(ParseCopyArguments(text).has_value()) << text;
    // Surplus blanks before, between and after the words do no harm, and a path without blanks may
    // go unquoted.
    EXPECT_TRUE(ParseCopyArguments(L"  /original C:\\K\\Uninstall.exe  /process 12 /done 3 /outcome 5 ").has_value());
}

}  // namespace

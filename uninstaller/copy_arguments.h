#pragma once
// The uninstaller removes its own folder, so it does its work from a copy
// of itself in the temporary folder. The original starts the copy with these
// arguments and waits until the copy tells it to end.

#include <cstdint>
#include <optional>
#include <string>

namespace uninstaller {

struct CopyArguments {
    std::wstring original;       // full path of the uninstaller that started the copy
    std::uintptr_t process = 0;  // inherited handle of the original's process
    std::uintptr_t done = 0;     // inherited event: set when the original may end
    std::uintptr_t outcome = 0;  // inherited section: the exit code the original ends with
};

// "/original \"C:\\...\\Uninstall.exe\" /process 123 /done 456 /outcome 789"
std::wstring FormatCopyArguments(const CopyArguments& arguments);

// The arguments of a copy; nothing when the text is not exactly such a set
// (the program was started by a user or by the Programs list, perhaps with
// arguments it does not know: it then acts as started without any).
std::optional<CopyArguments> ParseCopyArguments(const std::wstring& text);

}  // namespace uninstaller

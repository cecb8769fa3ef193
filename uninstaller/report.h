#pragma once
// What the removal left behind, and the final message that tells the user.

#include "res/message_ids.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace uninstaller {

struct Outcome {
    // Folders of the shared data files left in place.
    std::vector<std::wstring> keptFolders;
    // Held files (and the folders holding only them): removed at the next
    // restart.
    std::vector<std::wstring> scheduled;
    // Neither removed nor scheduled.
    std::vector<std::wstring> failed;
    // Log entries outside the product's places, and registry entries that
    // belong to another installation: left untouched.
    std::vector<std::wstring> refused;
};

// Formats message m (res/message_ids.h) of the catalogue with its inserts.
using TextSource = std::function<std::wstring(unsigned m, std::initializer_list<std::wstring> inserts)>;

// At most this many paths are listed under one paragraph; "..." stands for
// the rest.
constexpr std::size_t kListedPaths = 12;

// The paths one a line, indented, the list cut after kListedPaths.
std::wstring PathList(const std::vector<std::wstring>& paths);

// The paragraphs of the final message: removed, then what stays until the
// next restart, what could not be removed, what was left as foreign, and the
// kept shared data with their folders.
std::wstring FinalMessage(const Outcome& outcome, const std::wstring& productTitle, const TextSource& text);

// MB_ICONINFORMATION when everything went, MB_ICONWARNING otherwise (kept
// shared data alone is no warning).
unsigned FinalMessageIcon(const Outcome& outcome);

// The exit code of a removal that ran to its end: done, or done but for
// files that go at the next restart.
int RemovalExitCode(const Outcome& outcome);

}  // namespace uninstaller

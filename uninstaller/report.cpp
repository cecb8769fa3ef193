/*
 * Turns a removal's Outcome into the user's final message, its icon and the exit code.
 * FinalMessage opens with the removed line and adds one paragraph for each non-empty list, its
 * paths laid out by PathList.
 */
#include "uninstaller/report.h"

#include "app/exit_codes.h"

#include <windows.h>

namespace uninstaller {

std::wstring PathList(const std::vector<std::wstring>& paths) {
    std::wstring list;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!list.empty()) list += L"\r\n";
        // With 13 paths, paths 0 to 11 are listed and a thirteenth line reads "    ..."; exactly
        // 12 paths never reach this check, so they get no ellipsis.
        if (i == kListedPaths) {
            list += L"    ...";
            break;
        }
        list += L"    " + paths[i];
    }
    return list;
}

std::wstring FinalMessage(const Outcome& outcome, const std::wstring& productTitle, const TextSource& text) {
    std::wstring message = text(MSG_REMOVED, {productTitle});
    auto paragraph = [&](unsigned m, const std::vector<std::wstring>& paths) {
        if (!paths.empty()) message += L"\r\n\r\n" + text(m, {PathList(paths)});
    };
    paragraph(MSG_REMOVED_AT_RESTART, outcome.scheduled);
    paragraph(MSG_NOT_REMOVED, outcome.failed);
    paragraph(MSG_OUTSIDE_PRODUCT, outcome.refused);
    paragraph(MSG_SHARED_DATA_KEPT, outcome.keptFolders);
    return message;
}

unsigned FinalMessageIcon(const Outcome& outcome) {
    // keptFolders is left out, so kept shared data alone still gets the information icon.
    const bool clean = outcome.scheduled.empty() && outcome.failed.empty() && outcome.refused.empty();
    return clean ? MB_ICONINFORMATION : MB_ICONWARNING;
}

int RemovalExitCode(const Outcome& outcome) {
    // Only scheduled files ask for a restart; failed or refused entries still count as done.
    return outcome.scheduled.empty() ? app::kExitDone : app::kExitRestartNeeded;
}

}  // namespace uninstaller

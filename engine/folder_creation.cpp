#include "engine/folder_creation.h"

#include "records/journal_rules.h"
#include "winutil/paths.h"
#include "winutil/security.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace engine {
namespace {

[[noreturn]] void Fail(DWORD code, const std::wstring& folder) {
    throw std::system_error(static_cast<int>(code), std::system_category(),
                            "cannot create folder " + std::string(folder.begin(), folder.end()));
}

// True for a folder, false for nothing; raises for a file.
bool IsFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) Fail(ERROR_ALREADY_EXISTS, path);
    return true;
}

}  // namespace

void CreateFolderChain(const std::wstring& folder, const FolderHooks& hooks) {
    if (folder.empty() || IsFolder(folder)) return;
    const std::vector<std::wstring> prefixes = records::FolderPrefixes(folder);
    if (prefixes.empty()) Fail(ERROR_FILENAME_EXCED_RANGE, folder);
    const std::vector<std::wstring> closed =
        hooks.installationFolder.empty() ? std::vector<std::wstring>() : records::FolderPrefixes(hooks.installationFolder);
    for (const std::wstring& prefix : prefixes) {
        if (IsFolder(prefix)) continue;
        winutil::SecurityDescriptorHandle descriptor;
        // The missing prefix is asked first: it has no identity, so the
        // existing folder's is never looked up (a handle opened and closed
        // for each of them, for every folder made).
        if (std::any_of(closed.begin(), closed.end(),
                        [&prefix](const std::wstring& c) { return winutil::SamePath(prefix, c); })) {
            try {
                descriptor = winutil::InstallationFolderDescriptor();
            } catch (const std::system_error&) {
                throw;
            } catch (...) {
                Fail(ERROR_INVALID_SECURITY_DESCR, prefix);  // no folder rather than one open to all
            }
        }
        SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
        if (hooks.before) hooks.before(prefix);
        const bool created = ::CreateDirectoryW(prefix.c_str(), descriptor ? &security : nullptr) != FALSE;
        const DWORD error = created ? ERROR_SUCCESS : ::GetLastError();
        if (hooks.after) hooks.after(prefix, created);
        // Another program may have made it meanwhile.
        if (!created && !(error == ERROR_ALREADY_EXISTS && IsFolder(prefix))) Fail(error, prefix);
    }
}

}  // namespace engine

/*
 * Finds the embedded installation archive and hands it out in place, as a pointer and size into a
 * loaded module. FindArchiveResourceIn checks one module; FindArchiveResource tries the language
 * module and then the executable.
 */
#include "engine/archive_resource.h"

#include "res/resource_ids.h"

namespace engine {

ArchiveBlock FindArchiveResourceIn(HMODULE module) {
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(IDR_INSTALL_ARCHIVE), MAKEINTRESOURCEW(RT_INSTALL_ARCHIVE));
    if (found == nullptr) return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    if (loaded == nullptr) return {};
    const DWORD size = ::SizeofResource(module, found);
    // A resource of zero bytes counts as absent, so callers need to test only data.
    if (size == 0) return {};
    const void* data = ::LockResource(loaded);
    if (data == nullptr) return {};
    return {static_cast<const char*>(data), size};
}

ArchiveBlock FindArchiveResource(HMODULE& languageModule) {
    HMODULE executable = ::GetModuleHandleW(nullptr);
    if (languageModule == nullptr) languageModule = executable;
    ArchiveBlock block = FindArchiveResourceIn(languageModule);
    if (block.data == nullptr && languageModule != executable) block = FindArchiveResourceIn(executable);
    return block;
}

}  // namespace engine

#pragma once
// The installation archive embedded in the setup program: custom resource
// type 260, id 134, read in place.

#include <windows.h>

#include <cstddef>

namespace engine {

// A read-only block of the program's image; empty when there is none.
struct ArchiveBlock {
    const char* data = nullptr;
    std::size_t size = 0;
};

// Looks the archive up in the language module first (when it is null, the
// executable's module is taken and stored there), then in the executable
// module if that is another module. The block stays valid as long as the
// module is loaded; the archive readers take it as it is, without a copy.
ArchiveBlock FindArchiveResource(HMODULE& languageModule);

// The same lookup in one module.
ArchiveBlock FindArchiveResourceIn(HMODULE module);

}  // namespace engine

#pragma once
// A saved copy of a registry key with its values and subkeys, kept in memory
// in the program's own format so that it can be put back the same way on
// every system (RegRestoreKeyW restores nothing under Wine, and the format of
// RegSaveKeyW differs between Windows and Wine). Held in the process, a
// snapshot cannot be replaced by another process before a rollback writes
// it back into HKEY_LOCAL_MACHINE.

#include "formats/registry_tree.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace records {

// Reads the key's values and subkeys, each sorted by name. Raises
// std::system_error.
formats::RegistryTree CaptureRegistryTree(HKEY key);

// Empties the key and writes the tree into it. Raises std::system_error.
void ApplyRegistryTree(HKEY key, const formats::RegistryTree& tree);

// The key's values and subkeys as bytes. False on any failure (bytes are
// then left empty).
bool SaveRegistrySnapshot(HKEY key, std::string& bytes) noexcept;

// The value valueName of key alone as snapshot bytes (a tree of that one
// value); false when the key has no such value. Raises std::system_error
// when it is there and cannot be read.
bool SaveValueSnapshot(HKEY key, const std::wstring& valueName, std::string& bytes);

// Checks the bytes, then makes parent\subKey (created if missing) hold
// exactly what was saved. Nothing is changed when the bytes are damaged.
// False on any failure.
bool RestoreRegistrySnapshot(HKEY parent, const std::wstring& subKey, std::string_view bytes) noexcept;

}  // namespace records

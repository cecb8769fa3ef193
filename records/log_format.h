#pragma once
// The text of "Uninstall.ulog" lives in the formats library; the path the
// log gives the product's Uninstall key depends on the product's identity.
#include "formats/log_text.h"

#include <string>

namespace records {

// "HKEY_LOCAL_MACHINE\" + the product's Uninstall key.
std::wstring UninstallKeyLogPath();

}  // namespace records

#include "engine/work_folder.h"

#include "engine/install_rules.h"

#include <windows.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace engine {
namespace {

// GetTempFileNameW needs room for "\quXXXX.tmp" after the folder.
constexpr DWORD kLongestTempFolder = 246;

}  // namespace

std::wstring RandomUuidText() {
    // Boost's generator draws its bytes from BCryptGenRandom ("RNG") and sets
    // the version and variant bits.
    boost::uuids::random_generator generate;
    return boost::uuids::to_wstring(generate());
}

bool MakeWorkFolder(std::wstring& folder, std::wstring& errorText) {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0) {
        errorText = TempPathErrorText(::GetLastError());
        return false;
    }
    if (length > kLongestTempFolder) {
        // The call succeeded, so the last error says nothing about this.
        errorText = TempPathErrorText(ERROR_BUFFER_OVERFLOW);
        return false;
    }
    try {
        std::wstring path(buffer, length);
        if (path.back() != L'\\') path += L'\\';
        folder = path + L"quillon_{" + RandomUuidText() + L"}";
        return true;
    } catch (const std::exception&) {
        errorText = TempPathErrorText(::GetLastError());
        return false;
    }
}

}  // namespace engine

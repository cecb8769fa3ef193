#include "engine/work_folder.h"

#include "product/identity.h"
#include "winutil/system_error.h"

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

std::wstring MakeWorkFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0) winutil::ThrowLastError("GetTempPath");
    // The call succeeded, so the last error says nothing about this.
    if (length > kLongestTempFolder) winutil::ThrowWin32(ERROR_BUFFER_OVERFLOW, "GetTempPath");
    std::wstring path(buffer, length);
    if (path.back() != L'\\') path += L'\\';
    try {
        return path + std::wstring(product::kWorkFolderPrefix) + L"{" + RandomUuidText() + L"}";
    } catch (const std::system_error&) {
        throw;
    } catch (const std::exception&) {
        winutil::ThrowLastError("random bytes");
    }
}

}  // namespace engine

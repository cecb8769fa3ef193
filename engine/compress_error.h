#pragma once
// The extraction's own error codes and their category, named "compress".

#include <string>
#include <system_error>

namespace engine {

enum class compress_errc {
    invalid_checksum = 3,  // a written file's CRC-32 differs from its record
    check_failed = 4,      // the archive failed its check before extraction
    interrupted = 5,       // the callback asked to stop
    bzip2_error = 6,       // corrupt or truncated compressed data
    unexpected_error = 7,  // a damaged table, missing or surplus data, no folder
};

const std::error_category& compress_category() noexcept;

inline std::error_code make_error_code(compress_errc e) noexcept {
    return {static_cast<int>(e), compress_category()};
}

// Raises std::system_error with the code; what() is the detail followed by
// the code's message.
[[noreturn]] void ThrowCompressError(compress_errc code, const std::string& detail = {});

}  // namespace engine

namespace std {
template <>
struct is_error_code_enum<engine::compress_errc> : true_type {};
}  // namespace std

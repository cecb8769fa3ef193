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

// Why the destination checks refused a place. The installation fails as for
// any fault it cannot name to the user: it shows code 7 ("unexpected error",
// ErrorCodeText), and the reason stays in the error code for the tests and
// for what() ("destination" category).
enum class destination_refusal {
    link = 1,                   // a destination folder or file is, or lies behind, a link
    foreign_shared_folder = 2,  // a shared folder already there was made by another user
    no_folder = 3,              // a placeholder names no folder (no shell folder, even through its fallback)
    unknown_placeholder = 4,    // a first element in angle brackets that is none of the tokens
};

const std::error_category& destination_category() noexcept;

inline std::error_code make_error_code(destination_refusal e) noexcept {
    return {static_cast<int>(e), destination_category()};
}

// Raises std::system_error with the reason; what() is the detail followed
// by the reason's message.
[[noreturn]] void ThrowRefusal(destination_refusal reason, const std::string& detail);

}  // namespace engine

namespace std {
template <>
struct is_error_code_enum<engine::compress_errc> : true_type {};
template <>
struct is_error_code_enum<engine::destination_refusal> : true_type {};
}  // namespace std

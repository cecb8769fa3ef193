/*
 * Two std::error_category singletons give names and messages to the compress and destination error
 * codes, and two helpers raise those codes as std::system_error with a detail text.
 */
#include "engine/compress_error.h"

namespace engine {
namespace {

class CompressCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "compress"; }
    std::string message(int code) const override {
        // Codes are matched as plain numbers; any value not listed here reads as unknown error.
        switch (code) {
            case 3: return "invalid checksum";
            case 5: return "interrupted";
            case 6: return "bzip2 error";
            case 7: return "unexpected error";
            default: return "unknown error";
        }
    }
};

class DestinationCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "destination"; }
    std::string message(int code) const override {
        // A value outside the four listed refusals leaves the switch and falls to the return
        // below.
        switch (static_cast<destination_refusal>(code)) {
            case destination_refusal::link: return "a destination is a link";
            case destination_refusal::foreign_shared_folder: return "a shared folder was made by another user";
            case destination_refusal::no_folder: return "a destination placeholder names no folder";
            case destination_refusal::unknown_placeholder: return "unknown destination placeholder";
        }
        return "unknown refusal";
    }
};

}  // namespace

const std::error_category& destination_category() noexcept {
    // A function-local static gives one object built on first use, so categories compared by
    // address stay equal.
    static const DestinationCategory category;
    return category;
}

void ThrowRefusal(destination_refusal reason, const std::string& detail) {
    throw std::system_error(make_error_code(reason), detail);
}

const std::error_category& compress_category() noexcept {
    static const CompressCategory category;
    return category;
}

void ThrowCompressError(compress_errc code, const std::string& detail) {
    // An empty detail is left out rather than passed, so what() carries only the code's message.
    if (detail.empty()) throw std::system_error(make_error_code(code));
    throw std::system_error(make_error_code(code), detail);
}

}  // namespace engine

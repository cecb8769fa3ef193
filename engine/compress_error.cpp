#include "engine/compress_error.h"

namespace engine {
namespace {

class CompressCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "compress"; }
    std::string message(int code) const override {
        switch (code) {
            case 3: return "invalid checksum";
            case 5: return "interrupted";
            case 6: return "bzip2 error";
            case 7: return "unexpected error";
            default: return "unknown error";
        }
    }
};

}  // namespace

const std::error_category& compress_category() noexcept {
    static const CompressCategory category;
    return category;
}

void ThrowCompressError(compress_errc code, const std::string& detail) {
    if (detail.empty()) throw std::system_error(make_error_code(code));
    throw std::system_error(make_error_code(code), detail);
}

}  // namespace engine

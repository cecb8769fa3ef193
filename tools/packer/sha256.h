#pragma once
// SHA-256, for checking the digests that a program's signature holds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace packer {

class Sha256 {
public:
    Sha256();
    void Update(const void* data, std::size_t n);
    // The 32-byte digest; the object is spent afterwards.
    std::string Finish();

    static std::string Of(const void* data, std::size_t n) {
        Sha256 h;
        h.Update(data, n);
        return h.Finish();
    }

private:
    void Block(const unsigned char* p);

    std::array<std::uint32_t, 8> state_;
    unsigned char buffer_[64];
    std::size_t held_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace packer

#pragma once
// A read-only run of bytes held elsewhere: a pointer and a size. The
// archive readers take their input this way, whether it is a resource of
// the running program, a file read into memory or a test's vector.

#include <cstddef>
#include <utility>

namespace qu {

class ByteSpan {
public:
    constexpr ByteSpan() = default;
    constexpr ByteSpan(const char* data, std::size_t size) : data_(data), size_(data ? size : 0) {}
    ByteSpan(const unsigned char* data, std::size_t size)
        : ByteSpan(reinterpret_cast<const char*>(data), size) {}
    // Any contiguous container of bytes: std::string, std::vector<char>,
    // std::vector<unsigned char>. The container must outlive the span.
    template <class Container, class = decltype(std::declval<const Container&>().data()),
              class = decltype(std::declval<const Container&>().size())>
    ByteSpan(const Container& bytes) : ByteSpan(bytes.data(), bytes.size()) {}

    constexpr const char* data() const { return data_; }
    constexpr std::size_t size() const { return size_; }
    constexpr bool empty() const { return size_ == 0; }

    // The bytes from offset on (none when offset is beyond the end).
    constexpr ByteSpan from(std::size_t offset) const {
        return offset >= size_ ? ByteSpan(data_ + size_, 0) : ByteSpan(data_ + offset, size_ - offset);
    }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace qu

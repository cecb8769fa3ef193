#pragma once
// Memory streams. basic_membuf either owns a growable array (bytes written
// are appended at the end, reads consume from the front) or reads a fixed
// block that it does not own (read only). Both kinds can seek their read
// position within the bytes they hold.
//
// For tests and host tools: the setup program links no stream code (it
// would bring the run time's locale machinery with it), and its readers
// take bytes as a qu::ByteSpan instead.

#include <algorithm>
#include <cstddef>
#include <istream>
#include <ostream>
#include <streambuf>
#include <vector>

namespace qu {

template <class CharT, class Traits = std::char_traits<CharT>>
class basic_membuf : public std::basic_streambuf<CharT, Traits> {
    using base = std::basic_streambuf<CharT, Traits>;

public:
    using char_type = CharT;
    using traits_type = Traits;
    using int_type = typename Traits::int_type;
    using pos_type = typename Traits::pos_type;
    using off_type = typename Traits::off_type;

    // A growable buffer, empty.
    basic_membuf() = default;

    // A read-only view of size characters at data; the block must outlive
    // the buffer.
    basic_membuf(const CharT* data, std::size_t size) : fixed_(true) {
        CharT* p = const_cast<CharT*>(data);
        this->setg(p, p, p + size);
    }

    basic_membuf(const basic_membuf&) = delete;
    basic_membuf& operator=(const basic_membuf&) = delete;

    // Characters held and not yet read.
    std::size_t size() const { return static_cast<std::size_t>(end() - this->gptr()); }
    // The first character not yet read (size() of them follow).
    const CharT* data() const { return this->gptr(); }
    bool fixed() const { return fixed_; }

    // Forgets everything held (a growable buffer keeps its memory).
    void clear() {
        if (fixed_) {
            this->setg(this->eback(), this->egptr(), this->egptr());
            return;
        }
        CharT* b = storage_.data();
        this->setg(b, b, b);
        this->setp(b, b + storage_.size());
    }

protected:
    int_type overflow(int_type c) override {
        if (fixed_) return Traits::eof();
        if (Traits::eq_int_type(c, Traits::eof())) return Traits::not_eof(c);
        Grow(1);
        *this->pptr() = Traits::to_char_type(c);
        this->pbump(1);
        return c;
    }

    std::streamsize xsputn(const CharT* s, std::streamsize n) override {
        if (fixed_ || n <= 0) return 0;
        if (this->epptr() - this->pptr() < n) Grow(static_cast<std::size_t>(n));
        Traits::copy(this->pptr(), s, static_cast<std::size_t>(n));
        Advance(n);
        return n;
    }

    int_type underflow() override {
        if (!fixed_ && this->egptr() < this->pptr()) this->setg(this->eback(), this->gptr(), this->pptr());
        if (this->gptr() < this->egptr()) return Traits::to_int_type(*this->gptr());
        return Traits::eof();
    }

    std::streamsize showmanyc() override {
        std::streamsize n = static_cast<std::streamsize>(size());
        return n > 0 ? n : -1;
    }

    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override {
        // Only the read position moves; the write position is always the end.
        if (!(which & std::ios_base::in)) {
            if (off == 0 && dir == std::ios_base::cur && !fixed_)
                return pos_type(off_type(this->pptr() - this->pbase()));
            return pos_type(off_type(-1));
        }
        if (!fixed_) underflow();
        off_type origin = 0;
        const off_type length = end() - this->eback();
        if (dir == std::ios_base::cur) origin = this->gptr() - this->eback();
        else if (dir == std::ios_base::end) origin = length;
        if ((off < 0 && -off > origin) || (off > 0 && off > length - origin)) return pos_type(off_type(-1));
        const off_type target = origin + off;
        CharT* b = this->eback();
        this->setg(b, b + target, fixed_ ? this->egptr() : std::max(this->egptr(), b + target));
        return pos_type(target);
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    CharT* end() const { return fixed_ ? this->egptr() : std::max(this->egptr(), this->pptr()); }

    void Advance(std::streamsize n) {
        // pbump takes an int: move in steps for large writes.
        while (n > 0) {
            int step = static_cast<int>(std::min<std::streamsize>(n, 0x40000000));
            this->pbump(step);
            n -= step;
        }
    }

    // Makes room for at least n more characters, keeping what is held.
    void Grow(std::size_t n) {
        CharT* b = storage_.data();
        const std::size_t read = static_cast<std::size_t>(this->gptr() - b);
        const std::size_t written = static_cast<std::size_t>(this->pptr() - b);
        const std::size_t read_end = static_cast<std::size_t>(this->egptr() - b);
        std::size_t capacity = std::max<std::size_t>(storage_.size() * 2, 256);
        while (capacity - written < n) capacity *= 2;
        storage_.resize(capacity);
        b = storage_.data();
        this->setg(b, b + read, b + read_end);
        this->setp(b, b + capacity);
        Advance(static_cast<std::streamsize>(written));
    }

    std::vector<CharT> storage_;
    bool fixed_ = false;
};

// A read/write stream over a growable memory buffer.
template <class CharT, class Traits = std::char_traits<CharT>>
class basic_memstream : public std::basic_iostream<CharT, Traits> {
public:
    basic_memstream() : std::basic_iostream<CharT, Traits>(nullptr) { this->init(&buf_); }
    basic_membuf<CharT, Traits>* rdbuf() { return &buf_; }
    std::size_t size() const { return buf_.size(); }
    const CharT* data() const { return buf_.data(); }

private:
    basic_membuf<CharT, Traits> buf_;
};

// A read-only, seekable stream over a fixed block it does not own.
template <class CharT, class Traits = std::char_traits<CharT>>
class basic_imemstream : public std::basic_istream<CharT, Traits> {
public:
    basic_imemstream(const CharT* data, std::size_t size)
        : std::basic_istream<CharT, Traits>(nullptr), buf_(data, size) {
        this->init(&buf_);
    }
    basic_membuf<CharT, Traits>* rdbuf() { return &buf_; }
    std::size_t size() const { return buf_.size(); }

private:
    basic_membuf<CharT, Traits> buf_;
};

using membuf = basic_membuf<char>;
using memstream = basic_memstream<char>;
using imemstream = basic_imemstream<char>;

}  // namespace qu

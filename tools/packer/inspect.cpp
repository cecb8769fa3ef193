#include "packer.h"

#include "formats/payload_table.h"
#include "text.h"

#include <bzlib.h>

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace packer {
namespace {

namespace fmt = qu::payload;

// The decompressed bytes of an archive file, read forward.
class BzReader {
public:
    explicit BzReader(const std::filesystem::path& path) : path_(path), in_(path, std::ios::binary) {
        if (!in_) throw PackError(path.string() + ": cannot open");
        if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) throw PackError("bzip2: cannot start decompression");
        input_.resize(1 << 16);
    }
    ~BzReader() { BZ2_bzDecompressEnd(&stream_); }

    // Up to n bytes; fewer only at the end of the compressed stream.
    std::size_t Read(char* out, std::size_t n) {
        std::size_t done = 0;
        while (done < n && !ended_) {
            if (stream_.avail_in == 0) Refill();
            if (stream_.avail_in == 0 && inputEnded_)
                throw PackError("the compressed data end too early (truncated archive)");
            stream_.next_out = out + done;
            stream_.avail_out = static_cast<unsigned>(std::min<std::size_t>(n - done, 1u << 30));
            const unsigned before = stream_.avail_out;
            const int status = BZ2_bzDecompress(&stream_);
            done += before - stream_.avail_out;
            if (status == BZ_STREAM_END) {
                ended_ = true;
            } else if (status != BZ_OK) {
                throw PackError("the compressed data are damaged (bzip2 error " + std::to_string(status) + ")");
            }
        }
        return done;
    }

    // After the end of the stream: true when the file holds more bytes.
    bool TrailingBytes() {
        if (stream_.avail_in > 0) return true;
        return in_.peek() != std::char_traits<char>::eof();
    }

    std::uint64_t compressedBytes() const { return consumed_; }

private:
    void Refill() {
        in_.read(input_.data(), static_cast<std::streamsize>(input_.size()));
        const std::streamsize got = in_.gcount();
        if (in_.bad()) throw PackError(path_.string() + ": read error");
        if (got <= 0) {
            inputEnded_ = true;
            return;
        }
        consumed_ += static_cast<std::uint64_t>(got);
        stream_.next_in = input_.data();
        stream_.avail_in = static_cast<unsigned>(got);
    }

    std::filesystem::path path_;
    std::ifstream in_;
    bz_stream stream_{};
    std::vector<char> input_;
    bool ended_ = false;
    bool inputEnded_ = false;
    std::uint64_t consumed_ = 0;
};

std::string Hex(std::uint32_t v) {
    std::ostringstream s;
    s << std::hex << std::setw(8) << std::setfill('0') << v;
    return s.str();
}

std::string TargetOf(const fmt::Record& r) {
    std::u16string path = r.destination;
    if (!path.empty() && !fmt::IsSeparator(path.back())) path.push_back(u'\\');
    path += fmt::FileNameOf(r.sourcePath);
    return Utf8(path);
}

}  // namespace

std::vector<std::string> Inspect(const std::filesystem::path& archive, bool list, bool progress) {
    BzReader in(archive);
    std::vector<std::string> problems;

    char first[8];
    if (in.Read(first, 8) < 8) throw PackError("the archive ends inside its table");
    const std::uint64_t headerLength = fmt::ReadU64(reinterpret_cast<const unsigned char*>(first));
    std::vector<fmt::Record> records;
    try {
        fmt::CheckHeaderLength(headerLength);
        std::string table(first, 8);
        table.resize(static_cast<std::size_t>(headerLength));
        if (in.Read(table.data() + 8, table.size() - 8) < table.size() - 8)
            throw PackError("the archive ends inside its table");
        records = fmt::ParseTable(reinterpret_cast<const unsigned char*>(table.data()), table.size());
    } catch (const fmt::TableError& e) {
        throw PackError(e.what());
    }

    const std::uint64_t total = fmt::TotalLength(headerLength, records);
    if (list) {
        std::cout << "   #  kind         size        crc       destination\n";
        for (std::size_t i = 0; i < records.size(); ++i) {
            const auto& r = records[i];
            std::cout << std::setw(4) << i + 1 << "  " << std::left << std::setw(11) << KindName(r.kind) << std::right
                      << std::setw(12) << r.size << "  " << Hex(r.crc) << "  " << TargetOf(r) << "\n";
        }
    }

    std::vector<char> block(1 << 16);
    Progress shown(progress, total - headerLength, "checking");
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        fmt::Crc32 crc;
        std::uint64_t left = r.size;
        while (left > 0) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            const std::size_t got = in.Read(block.data(), want);
            crc.Update(block.data(), got);
            left -= got;
            shown.Advance(got);
            if (got < want) {
                problems.push_back("the archive ends inside entry " + std::to_string(i + 1) + " (" + TargetOf(r) +
                                   "): " + std::to_string(r.size - left) + " of " + std::to_string(r.size) + " bytes");
                break;
            }
        }
        if (left > 0) break;
        if (crc.Value() != r.crc)
            problems.push_back("entry " + std::to_string(i + 1) + " (" + TargetOf(r) + "): CRC-32 " + Hex(crc.Value()) +
                               ", the table says " + Hex(r.crc));
    }
    if (problems.empty()) {
        char extra;
        if (in.Read(&extra, 1) > 0) problems.push_back("data continue after the last entry");
        else if (in.TrailingBytes()) problems.push_back("bytes follow the end of the compressed stream");
    }

    std::cout << records.size() << " entries, table " << headerLength << " bytes, " << total << " bytes in all, "
              << in.compressedBytes() << " bytes compressed\n";
    return problems;
}

}  // namespace packer

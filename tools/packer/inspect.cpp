#include "packer.h"

#include "formats/payload_table.h"
#include "text.h"

#include "engine/bzip2_source.h"

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

namespace packer {
namespace {

namespace fmt = qu::payload;

// The decompressed bytes of an archive file, read into memory first, then
// decoded forward on every core.
class BzReader {
public:
    explicit BzReader(const std::filesystem::path& path) : path_(path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw PackError(path.string() + ": cannot open");
        compressed_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) throw PackError(path.string() + ": cannot read");
        decoder_.emplace(qu::ByteSpan(compressed_));
    }

    // Up to n bytes; fewer only at the end of the compressed data, which
    // must end soundly with nothing after them.
    std::size_t Read(char* out, std::size_t n) { return decoder_->Read(out, n); }

    std::uint64_t compressedBytes() const { return decoder_->compressedBytes(); }

private:
    std::filesystem::path path_;
    std::vector<char> compressed_;
    std::optional<qu::bz::ParallelDecoder> decoder_;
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
        // Bytes after the end of the compressed data fail the read.
        char extra;
        if (in.Read(&extra, 1) > 0) problems.push_back("data continue after the last entry");
    }

    std::cout << records.size() << " entries, table " << headerLength << " bytes, " << total << " bytes in all, "
              << in.compressedBytes() << " bytes compressed\n";
    return problems;
}

}  // namespace packer

/*
 * Checks an existing archive and can also unpack it. The whole compressed file is read into
 * memory, and its decoded stream is consumed in order: an 8-byte length, the table that length
 * covers, then each entry's bytes in table order. Each entry's bytes are checked against its CRC
 * and, when extracting, written to a new folder. Damage found in the data is returned as a list of
 * problems. An unreadable file or table throws PackError instead. The extraction folder survives
 * only if no problem was found.
 */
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

namespace fmt = formats::payload;

// The decompressed bytes of an archive file, read into memory first, then
// decoded forward on every core.
class BzReader {
public:
    // The decoder is built last, over compressed_. compressed_ is declared before decoder_, so the
    // buffer also outlives the decoder when the object is destroyed.
    explicit BzReader(const std::filesystem::path& path) : path_(path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw PackError(path.string() + ": cannot open");
        compressed_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // bad() tells a real read failure apart from simply reaching the end of the file.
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

// Eight lowercase hex digits, zero-padded: 0x1a2b becomes "00001a2b".
std::string Hex(std::uint32_t v) {
    std::ostringstream s;
    s << std::hex << std::setw(8) << std::setfill('0') << v;
    return s.str();
}

// The entry's target as shown in listings and messages. A backslash is added only when the
// destination does not already end in a separator, so "<InstallPath>" and "<InstallPath>\" both
// lead to one separator before the name.
std::string TargetOf(const fmt::Record& r) {
    std::u16string path = r.destination;
    if (!path.empty() && !fmt::IsSeparator(path.back())) path.push_back(u'\\');
    path += fmt::FileNameOf(r.sourcePath);
    return Utf8(path);
}

// Where extract writes an entry below its folder: the destination's
// elements as folders (the placeholder or drive first), then the file name.
// Only what the setup program itself would accept is written.
std::filesystem::path ExtractedPath(const std::filesystem::path& folder, const fmt::Record& r) {
    const std::u16string_view name = fmt::FileNameOf(r.sourcePath);
    // Each check returns a reason when it refuses. Both run before any path is built, so nothing
    // is created for a refused entry.
    if (fmt::CheckDestination(r.destination) || fmt::CheckName(name))
        throw PackError("entry " + TargetOf(r) + ": a destination the setup program refuses");
    std::filesystem::path path = folder;
    const std::u16string_view destination = r.destination;
    // Splits on separators and skips runs of them, so empty elements vanish: "<InstallPath>\\bin\"
    // gives folder/"<InstallPath>"/"bin".
    for (std::size_t i = 0; i < destination.size();) {
        while (i < destination.size() && fmt::IsSeparator(destination[i])) ++i;
        const std::size_t start = i;
        while (i < destination.size() && !fmt::IsSeparator(destination[i])) ++i;
        if (i > start) path /= Utf8(std::u16string(destination.substr(start, i - start)));
    }
    return path / Utf8(std::u16string(name));
}

// The files of an archive being extracted into a new folder; the folder and
// everything in it go again unless Keep is called.
class ExtractFolder {
public:
    // An empty folder turns extraction off, and every method below then does nothing.
    // create_directory returns false for a folder that already exists, so extraction never writes
    // into an existing folder.
    explicit ExtractFolder(const std::filesystem::path& folder) : folder_(folder) {
        if (folder.empty()) return;
        std::error_code ec;
        if (!std::filesystem::create_directory(folder, ec) || ec)
            throw PackError(folder.string() + ": cannot create a new folder (" +
                            (ec ? ec.message() : std::string("it exists already")) + ")");
    }
    // Errors are ignored here, since this may run while an exception is already leaving Inspect.
    ~ExtractFolder() {
        if (folder_.empty() || kept_) return;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ExtractFolder(const ExtractFolder&) = delete;
    ExtractFolder& operator=(const ExtractFolder&) = delete;

    bool active() const { return !folder_.empty(); }

    // Starts the file of an entry.
    void Begin(const fmt::Record& r) {
        if (!active()) return;
        const std::filesystem::path path = ExtractedPath(folder_, r);
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) throw PackError(path.parent_path().string() + ": cannot create (" + ec.message() + ")");
        // symlink_status makes an existing link count as taken without following it. A second
        // entry with the same target is refused rather than overwriting the first.
        if (std::filesystem::exists(std::filesystem::symlink_status(path)))
            throw PackError(path.string() + ": two entries install the same file");
        file_.open(path, std::ios::binary | std::ios::trunc);
        if (!file_) throw PackError(path.string() + ": cannot create");
        path_ = path;
    }
    void Write(const char* data, std::size_t n) {
        if (!active()) return;
        file_.write(data, static_cast<std::streamsize>(n));
        if (!file_) throw PackError(path_.string() + ": write error");
    }
    // close flushes the buffer, so a failure that shows up only at the flush is still caught.
    void End() {
        if (!active()) return;
        file_.close();
        if (!file_) throw PackError(path_.string() + ": write error");
    }
    void Keep() { kept_ = true; }

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
    std::ofstream file_;
    bool kept_ = false;
};

}  // namespace

std::vector<std::string> Inspect(const std::filesystem::path& archive, bool list, bool progress,
                                 const std::filesystem::path& extractTo) {
    BzReader in(archive);
    std::vector<std::string> problems;

    char first[8];
    // The first 8 bytes hold the length of the whole table, those 8 bytes included. The rest of
    // the table is read as headerLength - 8 more bytes.
    if (in.Read(first, 8) < 8) throw PackError("the archive ends inside its table");
    const std::uint64_t headerLength = fmt::ReadU64(reinterpret_cast<const unsigned char*>(first));
    std::vector<fmt::Record> records;
    try {
        // The length is checked before the table string is sized from it.
        fmt::CheckHeaderLength(headerLength);
        std::string table(first, 8);
        table.resize(static_cast<std::size_t>(headerLength));
        if (in.Read(table.data() + 8, table.size() - 8) < table.size() - 8)
            throw PackError("the archive ends inside its table");
        records = fmt::ParseTable(reinterpret_cast<const unsigned char*>(table.data()), table.size());
    } catch (const fmt::TableError& e) {
        throw PackError(e.what());
    }

    // total covers the table plus every entry. Progress counts only entry bytes, so the table's
    // length is subtracted.
    const std::uint64_t total = fmt::TotalLength(headerLength, records);
    if (list) {
        std::cout << "   #  kind         size        crc       destination\n";
        for (std::size_t i = 0; i < records.size(); ++i) {
            const auto& r = records[i];
            std::cout << std::setw(4) << i + 1 << "  " << std::left << std::setw(11) << KindName(r.kind) << std::right
                      << std::setw(12) << r.size << "  " << Hex(r.crc) << "  " << TargetOf(r) << "\n";
        }
    }

    ExtractFolder extracted(extractTo);
    std::vector<char> block(1 << 16);
    Progress shown(progress, total - headerLength, "checking");
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        fmt::Crc32 crc;
        std::uint64_t left = r.size;
        extracted.Begin(r);
        while (left > 0) {
            // At most one 64 KiB block per read, and never past the entry's end.
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            const std::size_t got = in.Read(block.data(), want);
            crc.Update(block.data(), got);
            extracted.Write(block.data(), got);
            left -= got;
            shown.Advance(got);
            // A short read means the compressed data has ended. The message says how far the entry
            // got: with size 1000 and 600 bytes read, it reads "600 of 1000 bytes".
            if (got < want) {
                problems.push_back("the archive ends inside entry " + std::to_string(i + 1) + " (" + TargetOf(r) +
                                   "): " + std::to_string(r.size - left) + " of " + std::to_string(r.size) + " bytes");
                break;
            }
        }
        // No later entry can be read from an exhausted stream. End is skipped, and the unfinished
        // folder is removed when extracted is destroyed.
        if (left > 0) break;
        extracted.End();
        // A CRC mismatch is recorded but checking goes on, so every bad entry is reported.
        if (crc.Value() != r.crc)
            problems.push_back("entry " + std::to_string(i + 1) + " (" + TargetOf(r) + "): CRC-32 " + Hex(crc.Value()) +
                               ", the table says " + Hex(r.crc));
    }
    // Probed only when every entry was read in full; after a truncation the stream is already
    // over.
    if (problems.empty()) {
        // Bytes after the end of the compressed data fail the read.
        char extra;
        if (in.Read(&extra, 1) > 0) problems.push_back("data continue after the last entry");
    }
    // Without Keep, ExtractFolder's destructor deletes everything written so far.
    if (problems.empty()) extracted.Keep();

    // The summary is printed whether or not problems were found.
    std::cout << records.size() << " entries, table " << headerLength << " bytes, " << total << " bytes in all, "
              << in.compressedBytes() << " bytes compressed\n";
    return problems;
}

}  // namespace packer

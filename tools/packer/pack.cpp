/*
 * Builds an archive from a manifest. It reads and validates the manifest, checks the main program
 * and uninstaller, then reads every source twice. The first pass takes each file's size and CRC
 * for the table. The second writes the table and the data through bzip2 to "ARCHIVE.partial", and
 * refuses any file whose size or CRC has changed since the first pass. Only a complete archive is
 * renamed into place, and a Make depfile can be written afterwards. Progress draws the percentage
 * line that both passes, and Inspect, advance.
 */
#include "packer.h"

#include "formats/payload_table.h"
#include "pe_signature.h"
#include "windows_program.h"
#include "text.h"

#include <bzlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

namespace packer {
namespace {

namespace fmt = formats::payload;

// 1 MiB, used both for source read blocks and for compressed output chunks.
constexpr std::size_t kBlock = 1 << 20;

// A compressed output file.
class BzWriter {
public:
    // The output file is opened before compression starts. Pack has already limited level to 1 to
    // 9. Zero verbosity and a zero work factor ask bzlib for its defaults.
    BzWriter(const std::filesystem::path& path, int level) : path_(path), out_(path, std::ios::binary | std::ios::trunc) {
        if (!out_) throw PackError(path.string() + ": cannot create");
        if (BZ2_bzCompressInit(&stream_, level, 0, 0) != BZ_OK) throw PackError("bzip2: cannot start compression");
        buffer_.resize(kBlock);
    }
    // Releases bzlib's state whether or not Finish ran.
    ~BzWriter() { BZ2_bzCompressEnd(&stream_); }

    // bzlib advances next_in as it consumes input. Each Step drains up to one block of output, so
    // the loop repeats until all n bytes are taken.
    void Write(const char* data, std::size_t n) {
        stream_.next_in = const_cast<char*>(data);
        stream_.avail_in = static_cast<unsigned>(n);
        while (stream_.avail_in > 0) Step(BZ_RUN);
    }

    // Ends the stream; returns the number of compressed bytes.
    std::uint64_t Finish() {
        stream_.avail_in = 0;
        // BZ_FINISH keeps returning BZ_FINISH_OK while output is pending, and BZ_STREAM_END once
        // the stream is complete. Step writes every chunk, so the loop needs no body.
        while (Step(BZ_FINISH) != BZ_STREAM_END) {
        }
        out_.flush();
        if (!out_) throw PackError(path_.string() + ": write error");
        // close is checked too, since it is where the last buffered bytes reach the file.
        out_.close();
        if (!out_) throw PackError(path_.string() + ": write error");
        return written_;
    }

private:
    int Step(int action) {
        stream_.next_out = buffer_.data();
        stream_.avail_out = static_cast<unsigned>(buffer_.size());
        const int status = BZ2_bzCompress(&stream_, action);
        // bzlib reports errors as negative codes; non-negative ones are progress states.
        if (status < 0) throw PackError("bzip2 compression failed (" + std::to_string(status) + ")");
        const std::size_t produced = buffer_.size() - stream_.avail_out;
        out_.write(buffer_.data(), static_cast<std::streamsize>(produced));
        if (!out_) throw PackError(path_.string() + ": write error");
        written_ += produced;
        return status;
    }

    std::filesystem::path path_;
    std::ofstream out_;
    bz_stream stream_{};
    std::vector<char> buffer_;
    std::uint64_t written_ = 0;
};

// Reads a source file in blocks; calls use(data, n) for each.
template <class Use>
std::uint64_t ReadFile(const std::filesystem::path& path, std::vector<char>& block, Use use) {
    // The loop ends when a read hits the end (its partial gcount is still delivered) or fails;
    // bad() tells the two apart. An empty file returns 0 without calling use.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PackError(path.string() + ": cannot open");
    std::uint64_t size = 0;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize got = in.gcount();
        if (got > 0) {
            use(block.data(), static_cast<std::size_t>(got));
            size += static_cast<std::uint64_t>(got);
        }
    }
    if (in.bad()) throw PackError(path.string() + ": read error");
    return size;
}

// The installed program and the uninstaller go to the user's disk as they
// are: each must be a Windows x64 program, the main program must carry the
// version the setup program offers, and one whose signature is present but
// does not hold is a damaged file.
void CheckProgram(const std::filesystem::path& manifest, const ManifestEntry& e, const PackOptions& options) {
    const bool main = e.kind == static_cast<std::uint32_t>(fmt::PayloadKind::MainProgram);
    if (!main && e.kind != static_cast<std::uint32_t>(fmt::PayloadKind::Uninstaller)) return;
    std::error_code ec;
    const auto size = std::filesystem::file_size(e.source, ec);
    std::ifstream in(e.source, std::ios::binary);
    // If file_size fails, the buffer stays empty and the file is reported as unreadable.
    std::string bytes(ec ? 0 : static_cast<std::size_t>(size), '\0');
    if (ec || !in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw PackError(e.source.string() + ": cannot read");
    const std::string where = manifest.string() + ":" + std::to_string(e.line) + ": " + e.source.string() + ": ";
    const char* role = main ? "the main program" : "the uninstaller";
    // --any-program skips only the x64 test; the version and signature checks still run.
    if (!options.anyProgram) {
        if (const auto problem = NotWindowsX64Program(bytes))
            throw PackError(where + role + " must be a Windows x64 program: this file is " + *problem);
    }
    if (main && options.expectVersion) {
        const auto version = ProgramFileVersion(bytes);
        if (!version)
            throw PackError(where + "the main program carries no version resource; the setup program offers " +
                            VersionText(*options.expectVersion));
        if (*version != *options.expectVersion)
            throw PackError(where + "the main program's version is " + VersionText(*version) +
                            ", the setup program offers " + VersionText(*options.expectVersion) +
                            ": configure the build again (cmake) after changing the program");
    }
    if (const auto problem = SignatureProblem(bytes)) throw PackError(where + "invalid signature: " + *problem);
}

std::string MakeEscape(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') out.push_back('\\');
        if (c == '$') out.push_back('$');
        out.push_back(c);
    }
    return out;
}

}  // namespace

PackResult Pack(const std::filesystem::path& manifest, const std::filesystem::path& archive,
                const PackOptions& options) {
    const auto entries = ReadManifest(manifest, options.treeUninstaller);
    // The level is checked after the manifest, so manifest errors are reported first.
    if (options.level < 1 || options.level > 9) throw PackError("the bzip2 level must be 1 to 9");

    // Used only as the progress total; size errors are ignored here.
    std::uint64_t inputBytes = 0;
    for (const auto& e : entries) {
        std::error_code ec;
        inputBytes += std::filesystem::file_size(e.source, ec);
    }
    // Every program is checked before any data is read, so a bad program fails the run before any
    // output exists.
    for (const auto& e : entries) CheckProgram(manifest, e, options);
    std::vector<char> block(kBlock);

    // First pass: sizes and CRCs, which the table needs before the data.
    std::vector<fmt::Record> records;
    {
        Progress progress(options.progress, inputBytes, "reading");
        for (const auto& e : entries) {
            fmt::Crc32 crc;
            fmt::Record r;
            r.sourcePath = e.storedSource;
            r.destination = e.destination;
            r.kind = e.kind;
            r.size = ReadFile(e.source, block, [&](const char* p, std::size_t n) {
                crc.Update(p, n);
                progress.Advance(n);
            });
            r.crc = crc.Value();
            records.push_back(std::move(r));
        }
    }
    std::string table;
    try {
        // The table can only be encoded once every size and CRC is known.
        table = fmt::EncodeTable(records);
    } catch (const fmt::TableError& e) {
        throw PackError(manifest.string() + ": " + e.what());
    }

    // Second pass: the archive, under a temporary name until it is whole.
    std::filesystem::path partial = archive;
    // No file ever exists under the archive's own name until it is complete.
    partial += ".partial";
    PackResult result;
    try {
        BzWriter out(partial, options.level);
        out.Write(table.data(), table.size());
        Progress progress(options.progress, inputBytes, "compressing");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            fmt::Crc32 crc;
            const std::uint64_t size = ReadFile(entries[i].source, block, [&](const char* p, std::size_t n) {
                crc.Update(p, n);
                out.Write(p, n);
                progress.Advance(n);
            });
            // A changed size or CRC would make the table written above wrong for this file.
            if (size != records[i].size || crc.Value() != records[i].crc)
                throw PackError(entries[i].source.string() + ": the file changed while it was packed");
        }
        result.compressed = out.Finish();
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw;
    }
    std::error_code ec;
    // Renaming replaces any earlier archive of the same name; on failure the partial file is
    // deleted too.
    std::filesystem::rename(partial, archive, ec);
    if (ec) {
        std::filesystem::remove(partial, ec);
        throw PackError(archive.string() + ": cannot write (" + ec.message() + ")");
    }

    // Writes one Make rule, "archive: manifest source...". Prerequisites are absolute paths, each
    // on its own continued line.
    if (!options.depfile.empty()) {
        std::ofstream dep(options.depfile, std::ios::trunc);
        dep << MakeEscape(archive.string()) << ":";
        dep << " \\\n  " << MakeEscape(std::filesystem::absolute(manifest).string());
        for (const auto& e : entries) dep << " \\\n  " << MakeEscape(std::filesystem::absolute(e.source).string());
        dep << "\n";
        if (!dep) throw PackError(options.depfile.string() + ": cannot write");
    }

    // Warnings are produced only after the archive has been written.
    result.warnings = ManifestWarnings(manifest, entries);
    result.entries = records.size();
    result.headerLength = table.size();
    result.total = fmt::TotalLength(table.size(), records);
    return result;
}

Progress::Progress(bool enabled, std::uint64_t total, std::string label)
    : enabled_(enabled), total_(total), label_(std::move(label)) {
    // Forced, so the 0% line appears at once.
    Show(true);
}

Progress::~Progress() {
    // Ends the line that the '\r' rewrites kept redrawing.
    if (enabled_ && shown_ >= 0) std::cerr << "\n";
}

void Progress::Advance(std::uint64_t bytes) {
    done_ += bytes;
    Show(false);
}

void Progress::Relabel(std::string label) {
    label_ = std::move(label);
    Show(true);
}

void Progress::Show(bool force) {
    if (!enabled_) return;
    // An empty total shows 100%. Otherwise the percentage is whole, so 5 MiB done of 10 MiB prints
    // "50% (5 of 10 MiB)".
    const int percent = total_ == 0 ? 100 : static_cast<int>(done_ * 100 / total_);
    // The line is redrawn only when the whole percentage changes, unless forced.
    if (!force && percent == shown_) return;
    shown_ = percent;
    std::cerr << "\rqupack: " << label_ << " " << percent << "% (" << done_ / (1024 * 1024) << " of "
              << total_ / (1024 * 1024) << " MiB)" << std::flush;
}

}  // namespace packer

#pragma once
// Helpers of the payload tests: archives made in memory, a recorder of the
// extraction's notifications, and a second process that holds a file.

#include "engine/memstream.h"
#include "engine/payload_extractor.h"
#include "formats/payload_table.h"
#include "winutil/files.h"
#include "winutil/handles.h"
#include "winutil/paths.h"

#include "support/file_holder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace payload_testing {

namespace fmt = formats::payload;
using engine::notification;

// One file of a test archive.
struct TestFile {
    std::u16string folder;
    std::u16string name;
    std::string content;
    std::uint32_t kind = 0;
};

inline fmt::Record RecordOf(const TestFile& f) {
    fmt::Record r;
    r.sourcePath = u"/build/machine/" + f.name;
    r.destination = f.folder;
    r.kind = f.kind;
    r.size = f.content.size();
    r.crc = fmt::Crc32::Of(f.content.data(), f.content.size());
    return r;
}

// The decompressed archive of the files: table, then data.
inline std::string RawArchive(const std::vector<TestFile>& files) {
    std::vector<fmt::Record> records;
    for (const auto& f : files) records.push_back(RecordOf(f));
    std::string raw = fmt::EncodeTable(records);
    for (const auto& f : files) raw += f.content;
    return raw;
}

// A table written by hand, without the writer's checks.
inline std::string RawTable(const std::vector<fmt::Record>& records) {
    std::string body;
    for (const auto& r : records) {
        fmt::AppendText(body, r.sourcePath);
        fmt::AppendText(body, r.destination);
        fmt::AppendU32(body, r.kind);
        fmt::AppendU64(body, r.size);
        fmt::AppendU32(body, r.crc);
    }
    std::string raw;
    fmt::AppendU64(raw, 12 + body.size());
    fmt::AppendU32(raw, static_cast<std::uint32_t>(records.size()));
    return raw + body;
}

inline std::string Compress(const std::string& raw) {
    std::string out;
    {
        boost::iostreams::filtering_ostream s;
        s.push(boost::iostreams::bzip2_compressor());
        s.push(boost::iostreams::back_inserter(out));
        s.write(raw.data(), static_cast<std::streamsize>(raw.size()));
    }
    return out;
}

inline std::wstring Wide(std::u16string_view s) { return {reinterpret_cast<const wchar_t*>(s.data()), s.size()}; }

inline std::string ReadAll(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

using winutil::Exists;

// Everything below a folder, relative names, sorted.
inline std::vector<std::wstring> Listing(const std::wstring& folder) {
    std::vector<std::wstring> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        names.push_back(std::filesystem::relative(it->path(), folder).wstring());
    std::sort(names.begin(), names.end());
    return names;
}

// One recorded notification, flattened.
struct Event {
    int kind;  // the alternative's number: 0 started ... 5 failed, 6 and 7 a folder begun and made
    std::uint64_t a = 0, b = 0;
    std::wstring path;  // file_begin, file_end, folder_begin, folder_end
    engine::PayloadKind entryKind = engine::PayloadKind::PlainFile;
    std::error_code code;
    std::string message;
};

// Records every notification; replies through an optional rule.
class Recorder {
public:
    using Rule = std::function<notification::result(const notification&, Recorder&)>;

    explicit Recorder(Rule rule = {}) : rule_(std::move(rule)) {}

    engine::ExtractCallback callback() {
        return [this](const notification& n) { return On(n); };
    }

    std::vector<Event> events;

    std::vector<Event> Of(int kind) const {
        std::vector<Event> out;
        for (const auto& e : events)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    const Event* Failure() const {
        for (const auto& e : events)
            if (e.kind == 5) return &e;
        return nullptr;
    }

private:
    notification::result On(const notification& n) {
        Event e{static_cast<int>(n.event.index())};
        if (auto f = n.get<notification::finished>()) e.a = f->copied, e.b = f->total;
        if (auto f = n.get<notification::progress>()) e.a = f->processed, e.b = f->total;
        if (auto f = n.get<notification::file_begin>()) e.path = f->entry->destination, e.entryKind = f->entry->kind;
        if (auto f = n.get<notification::file_end>()) e.path = f->entry->destination;
        if (auto f = n.get<notification::failed>()) e.code = f->code, e.message = f->message;
        if (auto f = n.get<notification::folder_begin>()) e.path = *f->path;
        if (auto f = n.get<notification::folder_end>()) e.path = *f->path, e.a = f->created;
        events.push_back(e);
        return rule_ ? rule_(n, *this) : notification::result::proceed;
    }

    Rule rule_;
};

// Extracts a compressed archive held in memory.
inline bool ExtractBytes(const std::string& compressed, const std::wstring& installFolder, Recorder& recorder,
                         const engine::ExtractServices& services = {}, const std::wstring& temporaryFolder = L"") {
    return engine::Extract(compressed, installFolder, L"", temporaryFolder, recorder.callback(), services);
}

inline bool VerifyBytes(const std::string& compressed) {
    return engine::VerifyArchive(compressed);
}

// The folder of this test program (fixtures are built next to it).
inline std::wstring ProgramFolder() { return winutil::ParentFolder(winutil::ModulePath()); }

// Another process that holds a file, and one that tries to open it.
using testing_support::FileHolder;
using testing_support::HoldMode;
inline DWORD OpenFromAnotherProcess(const std::wstring& path) { return FileHolder::OpenFromAnotherProcess(path); }

}  // namespace payload_testing

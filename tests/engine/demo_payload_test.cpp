// The archive the packer makes of the demo manifest (built next to this
// program) comes out byte for byte where the manifest says.

#include "engine/payload_extractor.h"

#include "payload_testing.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace payload_testing;
using testing_support::TempFolder;

struct ManifestLine {
    std::uint32_t kind;
    std::wstring destination;
    std::wstring source;
};

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::wstring FromUtf8(const std::string& s) {
    std::wstring w(s.size(), L'\0');
    w.resize(::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), static_cast<int>(w.size())));
    return w;
}

std::vector<ManifestLine> ReadManifest(const std::wstring& path) {
    static const std::map<std::string, std::uint32_t> kinds = {{"plain", 0},  {"main", 1},   {"uninstaller", 2},
                                                               {"shared", 3}, {"sample", 4}, {"temporary", 5}};
    std::vector<ManifestLine> lines;
    std::istringstream in(ReadAll(path));
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        const auto a = line.find('|'), b = line.find('|', a + 1);
        std::string source = Trim(line.substr(b + 1));
        for (auto& c : source) if (c == '/') c = '\\';
        lines.push_back({kinds.at(Trim(line.substr(0, a))), FromUtf8(Trim(line.substr(a + 1, b - a - 1))),
                         FromUtf8(source)});
    }
    return lines;
}

TEST(DemoPayload, PackedManifestExtractsByteForByte) {
    const std::wstring fixtures = ProgramFolder() + L"\\payload_fixtures";
    const std::string archive = ReadAll(fixtures + L"\\demo.bz2");
    ASSERT_FALSE(archive.empty()) << "missing fixture demo.bz2";
    const auto manifest = ReadManifest(fixtures + L"\\demo\\demo.manifest");
    ASSERT_EQ(manifest.size(), 28u);

    TempFolder temp;
    const std::map<std::wstring, std::wstring> tokens = {
        {L"<InstallPath>", temp / L"Program Files\\Kerfline 6"},
        {L"<CommonData>", temp / L"ProgramData"},
        {L"<UserData>", temp / L"Roaming"},
        {L"<SamplePath>", temp / L"Public Desktop\\Kerfline Examples"},
    };
    engine::ExtractServices services;
    services.shellFolder = [&](int csidl) -> std::wstring {
        if (csidl == 0x23) return temp / L"ProgramData";
        if (csidl == 0x1A) return temp / L"Roaming";
        if (csidl == 0x19) return temp / L"Public Desktop";
        return L"";
    };
    std::vector<std::uint32_t> kinds;
    Recorder r([&](const notification& n, Recorder&) {
        if (auto b = n.get<notification::file_begin>()) kinds.push_back(static_cast<std::uint32_t>(b->entry->kind));
        return notification::result::proceed;
    });
    ASSERT_TRUE(engine::Extract(archive, tokens.at(L"<InstallPath>"), L"Kerfline Examples", L"", r.callback(), services))
        << (r.Failure() ? r.Failure()->message : "");

    const auto begun = r.Of(2);
    ASSERT_EQ(begun.size(), manifest.size());
    for (std::size_t i = 0; i < manifest.size(); ++i) {
        const auto& m = manifest[i];
        const std::wstring token = m.destination.substr(0, m.destination.find(L'>') + 1);
        const std::wstring name = m.source.substr(m.source.find_last_of(L'\\') + 1);
        const std::wstring expected = tokens.at(token) + m.destination.substr(token.size()) + L"\\" + name;
        EXPECT_EQ(begun[i].path, expected) << i;
        EXPECT_EQ(kinds[i], m.kind) << i;
        const std::string original = ReadAll(fixtures + L"\\demo\\" + m.source);
        ASSERT_FALSE(original.empty()) << i;
        EXPECT_EQ(ReadAll(expected), original) << i;
    }
    // The main program comes last.
    EXPECT_EQ(kinds.back(), 1u);
    EXPECT_EQ(r.Of(3).size(), 28u);
}

}  // namespace

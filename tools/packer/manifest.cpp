/*
 * Reads the manifest line by line into entries. Each line is split on bars into kind, destination
 * and source, and every part is validated at once. The first bad line throws ManifestError naming
 * its line number. Destinations are compared case-folded across all lines, so two lines installing
 * the same file collide. A separate pass over the accepted entries produces warnings for shared
 * and sample files that the uninstaller would leave behind.
 */
#include "manifest.h"

#include "formats/payload_table.h"
#include "formats/product_places.h"
#include "text.h"

#include <fstream>
#include <map>

namespace packer {
namespace {

namespace fmt = formats::payload;

// The index is the kind's number, so a name's position must match the numbering KindName and
// ManifestWarnings rely on.
const char* const kKindNames[] = {"plain", "main", "uninstaller", "shared", "sample", "temporary"};

// Only spaces and tabs count as blanks.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// Every bar starts a new field, and there is no escaping. "a | b | c" gives three fields, "a|b"
// gives two, and a trailing bar adds an empty field.
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t bar = line.find('|', start);
        fields.push_back(Trim(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return fields;
}

// Accepts a name or the digit exactly as to_string writes it, so "05" or "+1" is refused.
bool ParseKind(const std::string& text, std::uint32_t& kind) {
    for (std::uint32_t k = 0; k < 6; ++k) {
        if (text == kKindNames[k] || text == std::to_string(k)) {
            kind = k;
            return true;
        }
    }
    return false;
}

// "X:\" at the start: the one kind of fixed folder an archive may name.
bool IsDriveRoot(std::u16string_view d) {
    return d.size() >= 3 && d[1] == u':' && fmt::IsSeparator(d[2]) &&
           ((d[0] >= u'A' && d[0] <= u'Z') || (d[0] >= u'a' && d[0] <= u'z'));
}

// The key two destinations collide on: Windows compares names without
// regard to case.
std::u16string FoldedPath(const std::u16string& folder, const std::u16string& name) {
    std::u16string key;
    auto add = [&key](std::u16string_view s) {
        for (char16_t c : s) {
            if (c == u'/') c = u'\\';
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
            if (c == u'\\' && !key.empty() && key.back() == u'\\') continue;
            key.push_back(c);
        }
    };
    add(folder);
    // Exactly one separator goes between folder and name.
    if (!key.empty() && key.back() != u'\\') key.push_back(u'\\');
    add(name);
    return key;
}

std::string KnownPlaceholders() {
    std::string list;
    for (auto token : fmt::kPlaceholderTokens) {
        if (!list.empty()) list += ", ";
        list += Utf8(std::u16string(token));
    }
    return list;
}

}  // namespace

// Unknown numbers still print: kind 7 gives "other(7)".
std::string KindName(std::uint32_t kind) {
    if (kind < 6) return kKindNames[kind];
    return "other(" + std::to_string(kind) + ")";
}

std::vector<ManifestEntry> ReadManifest(const std::filesystem::path& manifest,
                                        const std::filesystem::path& treeUninstaller) {
    std::ifstream in(manifest, std::ios::binary);
    if (!in) throw ManifestError(manifest.string() + ": cannot open the manifest");
    const std::filesystem::path base = manifest.parent_path();

    std::vector<ManifestEntry> entries;
    // Maps each folded destination to the line that first installed it, for the duplicate message.
    std::map<std::u16string, int> destinations;
    std::string line;
    // Counts every line, blank and comment lines included, so messages match the file's line
    // numbers.
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        auto fail = [&](const std::string& why) -> ManifestError {
            return ManifestError(manifest.string() + ":" + std::to_string(number) + ": " + why);
        };
        // A UTF-8 byte-order mark is dropped, but only at the start of the first line.
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        // Lines of CRLF files lose their CR here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;

        auto fields = SplitFields(line);
        if (fields.size() != 3)
            throw fail("expected \"kind | destination folder | source file\", found " + std::to_string(fields.size()) +
                       " field(s)");
        ManifestEntry entry;
        entry.line = number;
        if (!ParseKind(fields[0], entry.kind))
            throw fail("unknown kind \"" + fields[0] +
                       "\" (plain, main, uninstaller, shared, sample, temporary, or 0 to 5)");

        auto destination = Utf16(fields[1]);
        if (!destination) throw fail("the destination is not valid UTF-8");
        entry.destination = *destination;
        const std::u16string_view first = fmt::FirstElement(entry.destination);
        // A bracketed first element must be a known placeholder, compared with case. Otherwise the
        // destination must start with a drive root.
        if (fmt::IsBracketed(first) && fmt::PlaceholderIndex(first) < 0)
            throw fail("unknown placeholder \"" + Utf8(std::u16string(first)) + "\" (known: " + KnownPlaceholders() +
                       "; letter case matters)");
        if (!fmt::IsBracketed(first) && !IsDriveRoot(entry.destination))
            throw fail("destination \"" + fields[1] +
                       "\" must begin with a placeholder such as <InstallPath> or a drive such as C:\\");
        if (const char* why = fmt::CheckDestination(entry.destination))
            throw fail("destination \"" + fields[1] + "\" refused: " + why);

        if (fields[2].empty()) throw fail("the source file is missing");
        if (fields[2] == "<tree uninstaller>") {
            if (treeUninstaller.empty())
                throw fail("\"<tree uninstaller>\" is the uninstaller of the build: pack this manifest through "
                           "the build (cmake -DQU_PAYLOAD_MANIFEST=...)");
            // The substitution happens before storedSource is taken, so the archive records the
            // build uninstaller's path.
            fields[2] = treeUninstaller.string();
        }
        auto stored = Utf16(fields[2]);
        if (!stored) throw fail("the source file name is not valid UTF-8");
        entry.storedSource = *stored;
        std::filesystem::path source(fields[2]);
        // Relative sources are resolved against the manifest's folder, not the working directory.
        entry.source = source.is_absolute() ? source : base / source;
        const std::string fileName = source.filename().string();
        const auto name = Utf16(fileName);
        // A source ending in a separator has an empty file name and is refused here.
        if (fileName.empty() || !name) throw fail("\"" + fields[2] + "\" does not end in a file name");
        if (const char* why = fmt::CheckName(*name))
            throw fail("file name \"" + fileName + "\" cannot be installed on Windows: " + why);
        std::error_code ec;
        // An error code leaves status unknown, and it is then reported as not found.
        const auto status = std::filesystem::status(entry.source, ec);
        if (!std::filesystem::exists(status)) throw fail("source file \"" + entry.source.string() + "\" not found");
        if (!std::filesystem::is_regular_file(status))
            throw fail("source \"" + entry.source.string() + "\" is not a regular file");
        // The +1 is the separator between destination and file name.
        if (entry.destination.size() + 1 + name->size() > fmt::kMaxPathUnits)
            throw fail("destination path too long");

        const auto key = FoldedPath(entry.destination, *name);
        // On a collision, emplace keeps the earlier line number, which the message then cites.
        auto [it, added] = destinations.emplace(key, number);
        if (!added)
            throw fail("\"" + fields[1] + "\\" + fileName + "\" is already installed by line " +
                       std::to_string(it->second));
        entries.push_back(std::move(entry));
    }
    // A read error is reported; reaching the end of file normally is not.
    if (in.bad()) throw ManifestError(manifest.string() + ": read error");
    return entries;
}

std::vector<std::string> ManifestWarnings(const std::filesystem::path& manifest,
                                          const std::vector<ManifestEntry>& entries) {
    std::vector<std::string> warnings;
    for (const ManifestEntry& entry : entries) {
        const auto kind = static_cast<fmt::PayloadKind>(entry.kind);
        // Only shared and sample files are checked against the folders the uninstaller cleans.
        if (kind != fmt::PayloadKind::SharedData && kind != fmt::PayloadKind::Sample) continue;
        if (formats::IsCleanedDataDestination(entry.destination)) continue;
        warnings.push_back(manifest.string() + ":" + std::to_string(entry.line) + ": warning: the uninstaller leaves " +
                           KindName(entry.kind) + " files in \"" + Utf8(entry.destination) +
                           "\" behind: it cleans only <InstallPath>, <SamplePath> and subfolders of " +
                           "<ProgramFiles>, <ProgramCommon>, <CommonData>, <UserData>, <CommonDocuments>, " +
                           "<Documents>, <CommonDesktop> and <Desktop>");
    }
    return warnings;
}

}  // namespace packer

#pragma once
// Decisions of the installation sequence as plain functions: what happens
// to each payload file, the code text of a failed installation, the progress
// position, the registration command line, the Uninstall values and the
// centred log heading.

#include "engine/compress_error.h"
#include "engine/destination.h"
#include "engine/install_context.h"
#include "product/identity.h"

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace engine {

using formats::payload::PayloadKind;

// What the installation does with one payload file.
enum class Placement {
    Write,           // recorded (a file in place goes to a backup), then written
    WriteTemporary,  // written, not recorded, deleted when the run ends
    KeepShared,      // a shared file already there: left in place, recorded
                     // with a copy as backup, settled done, opened to users
    LeaveShared,     // a shared file the earlier installation placed: left
                     // alone, not recorded, opened to users
    Skip,            // left alone, not recorded
};

// kind: the entry's payload kind; listedBefore: the earlier log holds the
// path as a placed file; exists: a file is at the path now. A shared file
// the earlier log lists but that is gone is written anew: a missing file is
// no change of the user's to keep.
Placement DecidePlacement(PayloadKind kind, InstalledState state, bool listedBefore, bool exists);

// The %1 of message 1121 for an extraction error: "1:%08X" for a Windows
// error, "2:%08X" for an errno value, the code of the extraction's own
// category, "7" for any other category.
std::wstring ErrorCodeText(const std::error_code& code);

// The %1 of message 1121 when the temporary folder is unusable.
std::wstring TempPathErrorText(std::uint32_t lastError);

// The bar's position for processed of total bytes: rounded to the nearest
// percent, but 100 only once everything is processed.
int ProgressPercent(std::uint64_t processed, std::uint64_t total);

// How long the copy's lines wait for the progress page's log after a batch
// of them took appendMs to append and paint. A word-wrapping edit lays out
// its whole text again on each append, so a batch costs more the longer
// the log: the wait grows with it, so that the log takes about a tenth of
// the time at most, never less than kCopyLogPeriodMs and never more than
// kLongestCopyLogWaitMs (the lines still move, in bigger batches).
constexpr unsigned kCopyLogPeriodMs = 100;
constexpr unsigned kLongestCopyLogWaitMs = 3000;
unsigned CopyLogWaitMs(double appendMs);

// A path in a buffer of 260 characters through PathQuoteSpacesW: quoted when
// it holds a blank. A longer path is cut there.
std::wstring QuoteSpaces(const std::wstring& path);

// The command line of the installed application's registration run: the
// program's path, in quotes when it holds a blank (at any length: nothing
// is cut), then " /Register /Background"; an update (installedVersion not
// 0) adds " /update=" and the 16 hexadecimal digits of the older version.
// The run also names the program apart (lpApplicationName), so that the
// system never guesses it from the line.
std::wstring RegistrationCommandLine(const std::wstring& mainProgramPath, std::uint64_t installedVersion);

// Why an installation must not start in the places it would use.
enum class PlaceRefusal {
    None,
    // The installation folder exists and others may write it: they could
    // replace the programs that run elevated (the uninstaller from the
    // Programs list, the application's registration run).
    InstallFolderOthersMayWrite,
    // The maker's shared data folder exists and was made by another user:
    // nothing of the product goes there (and no message would say why).
    ForeignMakerFolder,
};

// The refusal for an installation folder and the maker's shared data
// folder, from what probe says about them (a link counts as made by
// someone else) and whether othersMayWrite an existing installation folder.
// folder: the one the refusal names.
PlaceRefusal RefuseInstallPlaces(const std::wstring& installFolder, const std::wstring& makerFolder,
                                 const PlaceProbe& probe,
                                 const std::function<bool(const std::wstring&)>& othersMayWrite, std::wstring& folder);

// One value of a registry key.
struct RegistryValue {
    std::wstring name;
    std::uint32_t type;  // REG_SZ or REG_DWORD
    std::wstring text;
    std::uint32_t number = 0;
};

// The maker's contact data, written into the Uninstall entry.
using product::kMakerWebAddress;
using product::kMakerTelephone;

// What the Programs list shows of an installation besides its name: where
// it lies, when it was made and how much it takes.
struct InstallationFacts {
    std::wstring installFolder;
    std::uint64_t installedBytes = 0;  // the files the run placed
    std::wstring installDate;          // InstallDateText
};

// "yyyymmdd" of a local date, as the Programs list reads "InstallDate".
std::wstring InstallDateText(std::uint16_t year, std::uint16_t month, std::uint16_t day);

// "EstimatedSize": bytes in KB (1024 bytes), rounded up, at most the
// largest REG_DWORD.
std::uint32_t EstimatedSizeKb(std::uint64_t bytes) noexcept;

// The values of the product's Uninstall entry, in the order they are
// written. "UninstallString" is quoted: unquoted, a path with blanks lets
// the system run a program named by its first word.
std::vector<RegistryValue> UninstallEntryValues(const std::wstring& displayName, const std::wstring& uninstallerPath,
                                                const std::wstring& mainProgramPath, std::uint32_t languageIndex,
                                                const InstallationFacts& facts);

// A log heading that fills availableWidth pixels: the text with one blank
// either side, centred between runs of "-"; without text, only dashes.
// measure gives the pixel width of a text in the log's font. No line end.
std::wstring HeadingLine(const std::wstring& text, int availableWidth,
                         const std::function<int(const std::wstring&)>& measure);

}  // namespace engine

/*
 * Decision and text helpers for the installation sequence. Each takes plain values, or a probe or
 * measure callback, and returns a placement, text, number or value list; none keeps state between
 * calls. The sequence calls them for each payload file, each error, each progress report and the
 * final registry and log steps. Apart from the shell's space quoting, they reach the machine only
 * through the callbacks they are given.
 */
#include "engine/install_rules.h"

#include <cstdio>
#include <iterator>

#include "formats/payload_table.h"
#include "product/identity.h"
#include "winutil/system_error.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// value as exactly `digits` hexadecimal digits (the low ones), zeros in front.
std::wstring Hex(std::uint64_t value, int digits, bool upper) {
    // Fills from the last digit back, shifting four bits per digit; digits above `digits` are
    // dropped, so Hex(0x1AB, 2, true) gives "AB".
    const wchar_t* set = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
    std::wstring text(static_cast<std::size_t>(digits), L'0');
    for (int k = digits - 1; k >= 0; --k, value >>= 4) text[static_cast<std::size_t>(k)] = set[value & 0xF];
    return text;
}

}  // namespace

// Shared data is left alone only when an earlier installation exists, its log lists the path and
// the file is still there; any other file already there is kept. Samples are skipped only over an
// older version, so a first installation or a same or newer copy writes them. Every other kind is
// written.
Placement DecidePlacement(PayloadKind kind, InstalledState state, bool listedBefore, bool exists) {
    switch (kind) {
    case formats::payload::PayloadKind::SharedData:
        if (state != NotInstalled && listedBefore && exists) return Placement::LeaveShared;
        return exists ? Placement::KeepShared : Placement::Write;
    case formats::payload::PayloadKind::Sample:
        return state == OlderVersion ? Placement::Skip : Placement::Write;
    case formats::payload::PayloadKind::TemporaryFile:
        return Placement::WriteTemporary;
    default:
        return Placement::Write;
    }
}

std::wstring ErrorCodeText(const std::error_code& code) {
    // The code's bits are read as an unsigned 32-bit number, so a negative HRESULT prints as its
    // eight hexadecimal digits rather than with a sign; Windows codes and HRESULTs share the "1:"
    // prefix.
    const auto value = static_cast<std::uint32_t>(code.value());
    if (code.category() == std::system_category() || code.category() == winutil::hresult_category())
        return L"1:" + Hex(value, 8, true);
    if (code.category() == std::generic_category()) return L"2:" + Hex(value, 8, true);
    // The extraction's own codes are written in decimal, with no prefix.
    if (code.category() == compress_category()) return std::to_wstring(code.value());
    // A refusal of the destination checks, or any other fault: "unexpected error".
    return std::to_wstring(static_cast<int>(compress_errc::unexpected_error));
}

std::wstring TempPathErrorText(std::uint32_t lastError) {
    // Lower-case digits here, unlike ErrorCodeText's upper-case ones: 5 gives "00000005
    // (GetTempPath)".
    return Hex(lastError, 8, false) + L" (GetTempPath)";
}

int ProgressPercent(std::uint64_t processed, std::uint64_t total) {
    // A zero total counts as finished. Worked: 1 of 3 gives 33.33 + 0.5, floored to 33; 995 of
    // 1000 rounds to 100 and is held back to 99 because bytes remain.
    if (total == 0 || processed >= total) return 100;
    const double exact = static_cast<double>(processed) / static_cast<double>(total) * 100.0 + 0.5;
    const int percent = static_cast<int>(std::floor(exact));
    if (percent >= 100) return 99;
    return percent < 0 ? 0 : percent;
}

unsigned CopyLogWaitMs(double appendMs) {
    // Nine times the append: the append is a tenth of append and wait.
    constexpr double kWaitPerAppend = 9.0;
    // NaN fails the comparison as well, so it takes the shortest wait. Worked: 5 ms gives 45,
    // raised to 100; 20 ms gives 180; 400 ms gives 3600, held at 3000.
    if (!(appendMs > 0)) return kCopyLogPeriodMs;  // also a measure that is not a number
    const double wait = std::ceil(appendMs * kWaitPerAppend);
    if (wait >= kLongestCopyLogWaitMs) return kLongestCopyLogWaitMs;
    return std::max(kCopyLogPeriodMs, static_cast<unsigned>(wait));
}

std::wstring QuoteSpaces(const std::wstring& path) {
    // Room for the two quotes PathQuoteSpacesW adds.
    wchar_t buffer[MAX_PATH] = {};
    // At most 259 characters are copied, so the buffer always keeps its terminating zero.
    path.copy(buffer, MAX_PATH - 1);
    ::PathQuoteSpacesW(buffer);  // unchanged without a blank, or without room for the quotes
    return buffer;
}

std::wstring RegistrationCommandLine(const std::wstring& mainProgramPath, std::uint64_t installedVersion) {
    // The quotes are built here rather than through QuoteSpaces, so a path of any length keeps
    // every character. Worked: C:\App Dir\app.exe with version 0x0001000200030004 gives the quoted
    // path, then /Register /Background /update=0001000200030004.
    const bool blank = mainProgramPath.find(L' ') != std::wstring::npos;
    std::wstring line = blank ? L"\"" + mainProgramPath + L"\"" : mainProgramPath;
    line += L" /Register /Background";
    if (installedVersion != 0) line += L" /update=" + Hex(installedVersion, 16, false);
    return line;
}

PlaceRefusal RefuseInstallPlaces(const std::wstring& installFolder, const std::wstring& makerFolder,
                                 const PlaceProbe& probe,
                                 const std::function<bool(const std::wstring&)>& othersMayWrite, std::wstring& folder) {
    // Cleared first, so folder stays empty when nothing is refused. The installation folder is
    // tested first, so only its refusal is reported when both apply, and othersMayWrite is asked
    // only about an installation folder that exists.
    folder.clear();
    if (!installFolder.empty() && probe(installFolder).exists && othersMayWrite(installFolder)) {
        folder = installFolder;
        return PlaceRefusal::InstallFolderOthersMayWrite;
    }
    if (!makerFolder.empty()) {
        const PlaceFacts maker = probe(makerFolder);
        // A maker folder that does not exist yet is accepted; only an existing one is judged by
        // its owner and reparse flag.
        if (maker.exists && (maker.reparsePoint || !maker.trustedOwner)) {
            folder = makerFolder;
            return PlaceRefusal::ForeignMakerFolder;
        }
    }
    return PlaceRefusal::None;
}

std::wstring InstallDateText(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
    wchar_t text[16] = {};
    // Each part is reduced to its field width, so the text never exceeds eight digits plus the
    // terminator in the sixteen-character buffer.
    std::swprintf(text, std::size(text), L"%04u%02u%02u", static_cast<unsigned>(year % 10000),
                  static_cast<unsigned>(month % 100), static_cast<unsigned>(day % 100));
    return text;
}

std::uint32_t EstimatedSizeKb(std::uint64_t bytes) noexcept {
    // Rounded up: 1 and 1024 bytes both give 1, 1025 gives 2, 0 gives 0; a count beyond the 32-bit
    // range is clamped instead of wrapped.
    const std::uint64_t kb = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
    return kb > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(kb);
}

std::vector<RegistryValue> UninstallEntryValues(const std::wstring& displayName, const std::wstring& uninstallerPath,
                                                const std::wstring& mainProgramPath, std::uint32_t languageIndex,
                                                const InstallationFacts& facts) {
    // REG_DWORD entries carry an empty text and their number; REG_SZ entries leave the number at
    // 0. DisplayIcon names the main program's first icon, index 0.
    return {
        {L"DisplayName", REG_SZ, displayName},
        {product::kUninstallStringValueName, REG_SZ, L"\"" + uninstallerPath + L"\""},
        {L"DisplayIcon", REG_SZ, mainProgramPath + L",0"},
        {L"DisplayVersion", REG_SZ, product::kOfferedVersionText},
        {L"Publisher", REG_SZ, product::kMakerName},
        {L"URLInfoAbout", REG_SZ, kMakerWebAddress},
        {L"HelpLink", REG_SZ, kMakerWebAddress},
        {L"URLUpdateInfo", REG_SZ, kMakerWebAddress},
        {L"HelpTelephone", REG_SZ, kMakerTelephone},
        {L"NoModify", REG_DWORD, L"", 1},
        {L"NoRepair", REG_DWORD, L"", 1},
        {product::kLanguageValueName, REG_DWORD, L"", languageIndex},
        {L"InstallLocation", REG_SZ, facts.installFolder},
        {L"InstallDate", REG_SZ, facts.installDate},
        {L"EstimatedSize", REG_DWORD, L"", EstimatedSizeKb(facts.installedBytes)},
    };
}

std::wstring HeadingLine(const std::wstring& text, int availableWidth,
                         const std::function<int(const std::wstring&)>& measure) {
    const int dash = measure(L"-");
    if (text.empty()) {
        // A dash width of zero or less cannot divide the space, so empty text then gives nothing
        // and other text only its padded form.
        if (dash <= 0 || availableWidth <= 0) return std::wstring();
        // The count is estimated from one dash's width; the loop trims it while the whole run
        // measures wider than the space.
        std::wstring line(static_cast<std::size_t>(availableWidth / dash), L'-');
        while (!line.empty() && measure(line) > availableWidth) line.pop_back();
        return line;
    }
    const std::wstring padded = L" " + text + L" ";
    if (dash <= 0) return padded;
    // Worked: 100 pixels, padded text 40 wide, dash 4 gives d = 15: 7 dashes before and 8 after,
    // so an odd count puts the extra dash on the right. Text wider than the space gets no dashes.
    int d = (availableWidth - measure(padded)) / dash;
    if (d < 0) d = 0;
    return std::wstring(static_cast<std::size_t>(d / 2), L'-') + padded +
           std::wstring(static_cast<std::size_t>((d + 1) / 2), L'-');
}

}  // namespace engine

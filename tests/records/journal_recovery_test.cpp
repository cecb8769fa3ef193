// The one box that tells what the recoveries of cut-off runs did.

#include "records/journal_recovery.h"

#include <gtest/gtest.h>

namespace {

TEST(RecoveryMessage, OneBoxForAllJournals) {
    // The formatter joins the message id and its inserts with bars, so each expected string shows
    // which message was chosen and what went into it: id 152 with "Kerfline 6.05h" gives
    // "152|Kerfline 6.05h".
    const records::MessageFormatter text = [](unsigned id, std::initializer_list<std::wstring> inserts) {
        std::wstring out = std::to_wstring(id);
        for (const auto& insert : inserts) out += L"|" + insert;
        return out;
    };
    using records::RecoveryOutcome;
    std::vector<records::RecoveryResult> results = {
        {RecoveryOutcome::Recovered, L"C:\\Sawline6.journal", false, {}},  // leftovers only: nothing to say
    };
    // A lone recovery that undid nothing and left nothing out yields the empty string, so no box
    // is shown at all.
    EXPECT_EQ(records::RecoveryMessage(results, L"Kerfline 6.05h", text), L"");
    results.push_back({RecoveryOutcome::Recovered, L"D:\\Sawline6.journal", true, {}});
    results.push_back({RecoveryOutcome::Refused, L"E:\\Sawline6.journal", false, {L"owner"}});
    results.push_back({RecoveryOutcome::Incomplete, L"F:\\Sawline6.journal", true, {L"held"}});
    // Each result with something to say adds its own message, and messages are parted by a blank
    // line (two CR LF pairs): the undone D: run gives 152 with the product text, the refused E:
    // run gives 153 with its journal path, and the incomplete F: run gives 154 with both.
    EXPECT_EQ(records::RecoveryMessage(results, L"Kerfline 6.05h", text),
              L"152|Kerfline 6.05h\r\n\r\n153|E:\\Sawline6.journal\r\n\r\n154|Kerfline 6.05h|F:\\Sawline6.journal");
    // Undone but for records left out: those are named, one a line.
    records::RecoveryResult leftOut;
    leftOut.outcome = RecoveryOutcome::Recovered;
    leftOut.undone = true;
    leftOut.leftOut = {L"C:\\Tools\\a.dll: a file outside", L"Run: a value"};
    // Left-out records switch the undone message from 152 to 157 and arrive as one insert, joined
    // by CR LF.
    EXPECT_EQ(records::RecoveryMessage({leftOut}, L"Kerfline 6.05h", text),
              L"157|Kerfline 6.05h|C:\\Tools\\a.dll: a file outside\r\nRun: a value");
}

TEST(RecoveryMessage, ARemovalIsToldAsUndoneOrFinished) {
    const records::MessageFormatter text = [](unsigned id, std::initializer_list<std::wstring> inserts) {
        std::wstring out = std::to_wstring(id);
        for (const auto& insert : inserts) out += L"|" + insert;
        return out;
    };
    using formats::journal::RunKind;
    using records::RecoveryOutcome;
    struct Row {
        const char* name;
        records::RecoveryResult result;
        std::wstring message;
    };
    // Removal runs: undone gives 155, the last field set gives 156, neither gives no message, and
    // an Incomplete removal falls back to 154 like any other run.
    const Row rows[] = {
        {"undone", {RecoveryOutcome::Recovered, L"C:\\j", true, {}, RunKind::Removal, false}, L"155|Kerfline"},
        {"finished", {RecoveryOutcome::Recovered, L"C:\\j", false, {}, RunKind::Removal, true}, L"156|Kerfline"},
        {"nothing done yet", {RecoveryOutcome::Recovered, L"C:\\j", false, {}, RunKind::Removal, false}, L""},
        {"incomplete", {RecoveryOutcome::Incomplete, L"C:\\j", true, {L"held"}, RunKind::Removal, false},
         L"154|Kerfline|C:\\j"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(records::RecoveryMessage({row.result}, L"Kerfline", text), row.message) << row.name;
}

}  // namespace

// A failure at any file of the payload leaves the machine as it was: every
// file of the demo payload in turn is held open by another process (the
// user cancels when asked), or arrives with a wrong CRC-32, on a first
// installation and on an update over an earlier installation. After the
// rollback the folders below every destination and the product's keys are
// identical to before.

#include "install_testing.h"
#include "support/file_holder.h"
#include "support/message_box_capture.h"

#include "support/process_driver.h"

#include <gtest/gtest.h>

namespace {

using namespace install_testing;

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

enum class Fault { HeldOpen, WrongCrc };

struct FaultRow {
    bool update;
    Fault fault;
};

std::string RowName(const ::testing::TestParamInfo<FaultRow>& info) {
    return std::string(info.param.update ? "Update" : "FirstInstallation") +
           (info.param.fault == Fault::HeldOpen ? "FileHeldOpen" : "WrongCrc");
}

// Whether the installation writes the file at all; a file it leaves alone
// cannot make it fail: shared data already in place (of the earlier
// installation, or the one another program holds), samples on an update.
bool IsWritten(const PayloadFile& f, const FaultRow& row) {
    if (f.record.kind == static_cast<std::uint32_t>(fmt::PayloadKind::SharedData))
        return !row.update && row.fault == Fault::WrongCrc;
    return !row.update || f.record.kind != static_cast<std::uint32_t>(fmt::PayloadKind::Sample);
}

class InstallFaults : public ::testing::TestWithParam<FaultRow> {};

TEST_P(InstallFaults, FailureAtAnyFileLeavesTheMachineAsItWas) {
    const FaultRow row = GetParam();
    InstallSandbox sandbox;
    // The checked archive is kept in a file of the work folder: it is gone
    // after each rollback, with the work folder.
    sandbox.staging = StagingRows()[1].staging;
    // The bounded tries before the question are counted, not waited.
    unsigned waits = 0;
    sandbox.inUse.sleep = [&](DWORD) { ++waits; };
    const auto payload = EmbeddedPayload();
    ASSERT_EQ(payload.size(), 28u);

    std::string archive;
    if (row.update) {
        // An earlier installation with files of other content.
        std::vector<PayloadFile> earlier;
        for (const auto& f : payload) earlier.push_back(WithContent(f, "earlier " + f.content));
        archive = BuildArchive(earlier);
        PageHost host(sandbox, engine::NotInstalled, 0, ArchiveOf(archive));
        ASSERT_TRUE(host.Open());
        ASSERT_TRUE(host.Install());
    }
    PageHost host(sandbox, row.update ? engine::OlderVersion : engine::NotInstalled,
                  row.update ? 0x0006000500070000ull : 0, ArchiveOf(archive));
    if (row.update) host.context().previousInstall = records::InstallLog::Read(sandbox.installFolder() + L"\\Uninstall.ulog");
    ASSERT_TRUE(host.Open());
    const std::string whole = BuildArchive(payload);

    for (std::size_t k = 0; k < payload.size(); ++k) {
        if (!IsWritten(payload[k], row)) continue;
        const std::wstring destination = sandbox.Destination(payload[k]);
        SCOPED_TRACE("file " + std::to_string(k) + ": " + Narrow(destination));

        // The holder needs the folder; a file it creates stays only for the row.
        const std::filesystem::path parent = std::filesystem::path(destination).parent_path();
        std::filesystem::path made;
        for (auto p = parent; !std::filesystem::exists(p); p = p.parent_path()) made = p;
        std::unique_ptr<testing_support::FileHolder> holder;
        const bool existed = std::filesystem::exists(destination);
        if (row.fault == Fault::HeldOpen) {
            std::filesystem::create_directories(parent);
            holder = std::make_unique<testing_support::FileHolder>(destination, testing_support::HoldMode::DenyAll);
            ASSERT_TRUE(holder->WaitHeld());
            archive = whole;
        } else {
            auto damaged = payload;
            damaged[k].record.crc ^= 0x10;
            archive = BuildArchive(damaged);
        }

        const MachinePicture before = Picture(sandbox);
        testing_support::MessageBoxCapture capture(IDCANCEL);
        waits = 0;
        EXPECT_FALSE(host.Install());
        EXPECT_EQ(Differences(before, Picture(sandbox)), "");
        EXPECT_TRUE(host.context().journal.entries().empty());
        EXPECT_FALSE(std::filesystem::exists(host.context().workFolder));
        const auto lines = host.LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), L"Copying File  " + (destination.find(L' ') == std::wstring::npos
                                                         ? destination
                                                         : L"\"" + destination + L"\"") + L"...Failed");
        const std::wstring status = host.Status();
        if (row.fault == Fault::HeldOpen) {
            EXPECT_EQ(status, L"Installation cancelled: everything was put back.");
            EXPECT_EQ(host.context().installOutcome, engine::InstallOutcome::Cancelled);
            ASSERT_EQ(capture.boxes().size(), 1u);
            EXPECT_EQ(capture.boxes()[0].text.rfind(L"The file '" + destination + L"' is in use by another program.", 0),
                      0u)
                << Narrow(capture.boxes()[0].text);
            EXPECT_EQ(capture.boxes()[0].type & 0xF, static_cast<UINT>(MB_RETRYCANCEL));
            EXPECT_EQ(waits, 8u);
        } else {
            EXPECT_EQ(status, L"Installation failed (Error Code 3).");
            EXPECT_EQ(host.context().installOutcome, engine::InstallOutcome::Failed);
            EXPECT_TRUE(capture.boxes().empty());
        }

        holder.reset();
        if (!existed) ::DeleteFileW(destination.c_str());
        if (!made.empty()) std::filesystem::remove_all(made);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFile, InstallFaults,
                         ::testing::Values(FaultRow{false, Fault::HeldOpen}, FaultRow{false, Fault::WrongCrc},
                                           FaultRow{true, Fault::HeldOpen}, FaultRow{true, Fault::WrongCrc}),
                         RowName);

}  // namespace

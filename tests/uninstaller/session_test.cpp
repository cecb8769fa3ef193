// Which installation folders and logs the uninstaller takes orders from:
// only ones that no one but the administrators may change, read through the
// handle that was checked.
#include "uninstaller/session.h"

#include "records/install_log.h"
#include "records/log_writer.h"
#include "support/host_link.h"
#include "support/temp_folder.h"
#include "winutil/security.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace uninstaller;
using formats::LogEntryKind;
using testing_support::HostLink;
using testing_support::TempFolder;

namespace {

// An installation folder with a log of one entry.
struct Installation {
    Installation() {
        ::CreateDirectoryW(folder.c_str(), nullptr);
        std::list<formats::LogEntry> entries;
        entries.emplace_back(LogEntryKind::InstalledFile, folder + L"\\Sawline.exe", true, 1);
        EXPECT_TRUE(records::LogWriter().Write(logFile, records::InstallLog(), entries, folder, L"", L"Kerfline 6.05h"));
    }
    TempFolder temp;
    std::wstring folder = temp / L"Kerfline 6";
    std::wstring logFile = folder + L"\\Uninstall.ulog";
};

TEST(OpenInstallationLog, AnOrdinaryInstallationIsReadThroughTheCheckedHandle) {
    Installation installation;
    winutil::FileHandle log;
    ASSERT_EQ(OpenInstallationLog(installation.folder, installation.logFile, log), LogAccess::Trusted);
    ASSERT_TRUE(log);
    // Held for reading only while it is read: nobody renames or replaces it
    // meanwhile.
    winutil::FileHandle writer(::CreateFileW(installation.logFile.c_str(), DELETE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer);
    const records::InstallLog read = records::InstallLog::ReadFrom(log.get());
    ASSERT_EQ(read.entries().size(), 1u);
    EXPECT_EQ(read.entries().front().path, installation.folder + L"\\Sawline.exe");
}

TEST(OpenInstallationLog, NoLogNoLinkNoFolderForAFile) {
    Installation installation;
    winutil::FileHandle log;
    EXPECT_EQ(OpenInstallationLog(installation.folder, installation.folder + L"\\Missing.ulog", log),
              LogAccess::Unreadable);
    EXPECT_EQ(OpenInstallationLog(installation.temp / L"Missing", installation.logFile, log), LogAccess::Unreadable);
    EXPECT_EQ(OpenInstallationLog(installation.folder, installation.folder, log), LogAccess::Unreadable);
    EXPECT_FALSE(log);

    if (!HostLink::Available()) GTEST_SKIP() << "links are made by the host's ln under Wine";
    // A log that is a link to another file, and a folder that is a link to
    // the installation.
    // (Wine shows a link to a file as a plain file, so it is waited for by
    // its name.)
    const std::wstring linkedLog = installation.folder + L"\\Linked.ulog";
    ASSERT_TRUE(HostLink::RunOnHost("Z:\\bin\\ln -s \"" + HostLink::UnixName(installation.logFile) + "\" \"" +
                                        HostLink::UnixName(installation.folder) + "/Linked.ulog\"",
                                    [&] { return ::GetFileAttributesW(linkedLog.c_str()) != INVALID_FILE_ATTRIBUTES; }));
    EXPECT_EQ(OpenInstallationLog(installation.folder, linkedLog, log), LogAccess::Unreadable);
    // Removed by the host again: the folder's own clean-up does not expect
    // a link to a file.
    EXPECT_TRUE(HostLink::RunOnHost("Z:\\bin\\rm -f \"" + HostLink::UnixName(installation.folder) + "/Linked.ulog\"",
                                    [&] { return ::GetFileAttributesW(linkedLog.c_str()) == INVALID_FILE_ATTRIBUTES; }));
    const std::wstring linkedFolder = installation.temp / L"Linked";
    const HostLink folderLink(linkedFolder, installation.folder);
    ASSERT_TRUE(folderLink.made());
    EXPECT_EQ(OpenInstallationLog(linkedFolder, linkedFolder + L"\\Uninstall.ulog", log), LogAccess::Unreadable);
    EXPECT_FALSE(log);
}

// Under Wine the access list of a file is its Unix mode: a folder or a log
// every user may write shows an entry for Everyone with writing rights.
TEST(OpenInstallationLog, AFolderOrLogOthersMayWriteIsRefused) {
    if (!HostLink::Available()) GTEST_SKIP() << "the mode is changed by the host's chmod under Wine";
    const struct {
        const char* what;
        bool folder;
    } cases[] = {{"the folder", true}, {"the log", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Installation installation;
        const std::wstring opened = c.folder ? installation.folder : installation.logFile;
        const std::string unix = HostLink::UnixName(opened);
        ASSERT_FALSE(unix.empty());
        ASSERT_TRUE(HostLink::RunOnHost("Z:\\bin\\chmod o+w \"" + unix + "\"", [&] {
            winutil::FileHandle handle(::CreateFileW(opened.c_str(), READ_CONTROL,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            return handle && winutil::ObjectLetsOthersWrite(handle.get());
        }));
        winutil::FileHandle log;
        EXPECT_EQ(OpenInstallationLog(installation.folder, installation.logFile, log), LogAccess::OpenToOthers);
        EXPECT_FALSE(log);
    }
}

}  // namespace

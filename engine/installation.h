#pragma once
// The installation sequence: the work folder, the archive check, every
// payload file placed and recorded, the shortcuts, the product's registry
// entries and registration run, the uninstall log and the cleaning up. It
// reports to an observer and knows no window: the progress page shows the
// reports, the benchmark times the sequence without one.

#include "engine/install_context.h"
#include "engine/install_environment.h"
#include "engine/folder_creation.h"
#include "engine/payload_extractor.h"
#include "records/log_writer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace engine {

// What a running installation tells. Texts are the catalogue's, ready to
// show; a log text that ends a line carries its CR LF.
class InstallObserver {
public:
    virtual ~InstallObserver() = default;
    // A text for the log; heading: a centred heading line (an empty text:
    // a line of dashes).
    virtual void LogLine(const std::wstring& text, bool heading) {}
    // The status line's new text.
    virtual void Status(const std::wstring& text) {}
    // processed of total bytes of the archive; the first report (0 of 0)
    // comes before the copy starts. Sent with every block of every file.
    virtual void Progress(std::uint64_t processed, std::uint64_t total) {}
    // A payload file is about to be written: text is its log line and
    // status ("Copying File ...", no line end).
    virtual void FileBegun(const std::wstring& text) {}
    // The file written began is complete: text is its outcome with line end.
    virtual void FileEnded(const std::wstring& text) {}
    // A fault the user must read before going on (a drive that filled up):
    // the page shows it in a box.
    virtual void Alert(const std::wstring& text) {}
    // A file in use: text names it; true to try it again (Retry), false to
    // undo the installation (Cancel). Without a window nobody answers.
    virtual bool AskRetry(const std::wstring& text) { return false; }
};

class Installation {
public:
    Installation(InstallContext& context, InstallEnvironment environment, InstallObserver& observer);
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // Runs the whole installation; true on success. After a failure every
    // recorded change is rolled back and the reports name the error.
    bool Run();

    // Where the run placed the main program and the uninstaller (empty
    // when the payload has none).
    const std::wstring& mainProgramPath() const noexcept { return mainProgramPath_; }
    const std::wstring& uninstallerPath() const noexcept { return uninstallerPath_; }

private:
    void Outcome(bool ok);
    // A line for the support log; an error with its code, its system text
    // and the file at work.
    void Note(const std::wstring& text);
    void NoteError(const std::error_code& code);
    // The page's log names the support log (after a failure).
    void TellSupportLog();
    void Step(const std::wstring& text);

    notification::result OnNotification(const notification& n, qu::ByteSpan archive);
    notification::result OnStarted(qu::ByteSpan archive, ArchiveStage* stage);
    notification::result OnFileBegin(const notification::file_begin& begin);
    // Records the file begun and the next files of the installation folder
    // in the journal together (Journal::RecordFilesAhead).
    void RecordFilesAhead(const notification::file_begin& begin);
    notification::result OnFileEnd(const PayloadEntry& entry);
    notification::result OnFailed(const std::error_code& code);
    // The folders of the files and shortcuts the journal records.
    void OnFolderBegin(const std::wstring& folder);
    void OnFolderEnd(const std::wstring& folder, bool created);
    // Makes a shortcut's folder, recorded.
    void MakeShortcutFolder(const std::wstring& folder);

    void GrantFileAccess(const std::wstring& path) noexcept;
    // Waits while another program holds a file about to be replaced, then
    // asks Retry or Cancel; false when the user cancelled.
    bool WaitWhileInUse(const std::wstring& path);
    // A step after the copy: its line in the log and the status, then "OK"
    // or "Failed". A step that throws has failed, and so has the change it
    // was recording.
    void RunFinalStep(unsigned message, bool (Installation::*step)());
    bool CreateShortcuts();
    bool RegisterProduct();
    bool WriteInstallLog();
    void DeleteTemporaryFiles();

    InstallContext& context_;
    InstallEnvironment environment_;
    // The observer given, with the support log noting what it is told.
    std::unique_ptr<InstallObserver> recorded_;
    InstallObserver& observer_;
    // The payload file at work, and the run's error, for the reports.
    std::wstring currentPath_;
    std::error_code error_;
    // The user cancelled at a file in use.
    bool cancelled_ = false;
    std::wstring mainProgramPath_;
    std::wstring uninstallerPath_;
    // A line that a final step leaves for the log after its outcome: why it
    // failed.
    std::wstring stepNote_;
    records::LogWriter writer_;
    FolderHooks journalFolders_;
    // The file begun is recorded: so are the folders made for it.
    bool recordingFolders_ = false;
    // The journal's step of the payload file at work, settled at its end
    // (or as not done when it fails).
    records::JournalStep fileStep_;
    // The temporary files placed by the run.
    std::vector<std::wstring> temporaryFiles_;
    // The folders this run made: the shell hears of the top one of each
    // new chain only (each notice waits on the shell; the folders below
    // appear with it).
    std::unordered_set<std::wstring> createdFolders_;
    // The size of the files placed, for the Programs list.
    std::uint64_t installedBytes_ = 0;
};

// The archive an installation reads: the environment's, else the program's
// embedded resource.
ArchiveBlock InstallArchive(const InstallEnvironment& environment);

// The catalogue's text of a message with its inserts; the bare entry when it
// cannot be formatted, so that a damaged string table never stops an
// installation.
std::wstring InstallMessage(unsigned id, std::initializer_list<std::wstring> inserts = {});

}  // namespace engine

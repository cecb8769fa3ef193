#pragma once
// The progress page (template 135), on which the installation runs: it
// shows what the installation sequence (engine/installation.h) reports.

#include "engine/install_environment.h"
#include "engine/installation.h"
#include "engine/install_rules.h"
#include "ui/wizard_page.h"

#include <string>
#include <vector>

namespace ui {

class CDlgInstall : public WizardPage, private engine::InstallObserver {
public:
    // Control ids of template 135.
    static constexpr int kStatusId = 1003;
    static constexpr int kProgressId = 1014;
    static constexpr int kLogId = 1015;

    explicit CDlgInstall(engine::InstallContext& context);
    CDlgInstall(engine::InstallContext& context, engine::InstallEnvironment environment);

    // Runs the whole installation on this page; true on success. After a
    // failure every recorded change is rolled back and the page shows the
    // error. A volume without room for it is named in a box first, and
    // nothing is written.
    bool DoInstall();

    // Status line: message 1108 with the Install button's text.
    void RefreshTexts() override;
    // The log grows by dx and dy; the bar and the status line widen by dx
    // and move down by dy.
    void Relayout(int dx, int dy) override;

    // Appends to the log: a plain text as it is; a heading (or an empty
    // text) as a centred line of dashes ending with CR LF.
    void AppendLog(const std::wstring& text, bool heading = false);

    const std::wstring& mainProgramPath() const noexcept { return mainProgramPath_; }
    const std::wstring& uninstallerPath() const noexcept { return uninstallerPath_; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(qcl::DataExchange& dx) override;

private:
    void PrepareLog();
    void SetStatus(const std::wstring& text);
    // The lines of the copy: gathered, and given to the log (with the
    // status line of the file being copied) after a wait that grows with
    // what the last batch cost (engine::CopyLogWaitMs), and before anything
    // else reaches the log. Each append makes the edit lay out its whole
    // text again, which costs more the longer the log. The status line
    // meanwhile names the file being copied every kCopyLogPeriodMs.
    void QueueCopyLog(const std::wstring& text);
    void ShowCopyDue();
    void FlushCopyLog();
    // Paints what changed on the page now.
    void DrawNow();
    int HeadingWidth() const;

    // The installation's reports.
    void LogLine(const std::wstring& text, bool heading) override { AppendLog(text, heading); }
    void Status(const std::wstring& text) override { SetStatus(text); }
    void Progress(std::uint64_t processed, std::uint64_t total) override;
    void FileBegun(const std::wstring& text) override;
    void FileEnded(const std::wstring& text) override { QueueCopyLog(text); }
    void Alert(const std::wstring& text) override;
    bool AskRetry(const std::wstring& text) override;

    engine::InstallEnvironment environment_;
    std::wstring mainProgramPath_;
    std::wstring uninstallerPath_;
    int barPosition_ = 0;
    std::wstring pendingLog_;
    int pendingLines_ = 0;
    std::wstring pendingStatus_;
    unsigned long long lastLogFlush_ = 0;
    unsigned long long lastStatus_ = 0;
    unsigned logWaitMs_ = engine::kCopyLogPeriodMs;
};

}  // namespace ui

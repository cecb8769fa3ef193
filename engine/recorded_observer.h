#pragma once
// An installation observer that also writes what the page shows into the
// support log, one line of the page's log a line, before it passes each
// report on.

#include "engine/installation.h"

#include <functional>
#include <string>

namespace engine {

class RecordedObserver : public InstallObserver {
public:
    // note: where each finished line goes (the support log in the setup
    // program).
    RecordedObserver(InstallObserver& shown, std::function<void(const std::wstring&)> note)
        : shown_(shown), note_(std::move(note)) {}

    void LogLine(const std::wstring& text, bool heading) override;
    void Status(const std::wstring& text) override;
    void Progress(std::uint64_t processed, std::uint64_t total) override { shown_.Progress(processed, total); }
    void FileBegun(const std::wstring& text) override;
    void FileEnded(const std::wstring& text) override;
    void Alert(const std::wstring& text) override;
    bool AskRetry(const std::wstring& text) override;

private:
    // Adds text to the line being built; a text ending with a line end
    // completes it.
    void Add(const std::wstring& text);

    InstallObserver& shown_;
    std::function<void(const std::wstring&)> note_;
    std::wstring line_;
};

}  // namespace engine

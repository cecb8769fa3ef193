/*
 * Sits between the installation and the observer that shows its page: each report is passed on to
 * shown_, while finished log lines, headings, status texts, alerts and retry questions with their
 * answers also go to note_. Log text gathers in line_ until a piece ends it with CR LF.
 */
#include "engine/recorded_observer.h"

namespace engine {

void RecordedObserver::Add(const std::wstring& text) {
    line_ += text;
    // Only a text that ends the gathered line flushes it, with CR LF stripped first, so "a" then
    // "b\r\n" gives one note "ab".
    if (line_.size() >= 2 && line_.compare(line_.size() - 2, 2, L"\r\n") == 0) {
        line_.resize(line_.size() - 2);
        if (note_) note_(line_);
        line_.clear();
    }
}

void RecordedObserver::LogLine(const std::wstring& text, bool heading) {
    // A heading or an empty text first flushes any partial line, so that line never merges into
    // the heading.
    if (heading || text.empty()) {
        if (!line_.empty() && note_) note_(line_);
        line_.clear();
        if (note_) note_(text.empty() ? std::wstring(L"----") : L"---- " + text + L" ----");
    } else {
        Add(text);
    }
    shown_.LogLine(text, heading);
}

void RecordedObserver::Status(const std::wstring& text) {
    if (note_) note_(L"Status: " + text);
    shown_.Status(text);
}

void RecordedObserver::FileBegun(const std::wstring& text) {
    Add(text);
    shown_.FileBegun(text);
}

void RecordedObserver::FileEnded(const std::wstring& text) {
    Add(text);
    shown_.FileEnded(text);
}

void RecordedObserver::Alert(const std::wstring& text) {
    if (note_) note_(L"Told: " + text);
    shown_.Alert(text);
}

bool RecordedObserver::AskRetry(const std::wstring& text) {
    if (note_) note_(L"Asked: " + text);
    const bool retry = shown_.AskRetry(text);
    if (note_) note_(retry ? L"Answer: Retry" : L"Answer: Cancel");
    return retry;
}

}  // namespace engine

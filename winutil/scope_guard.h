#pragma once
// Undo in scope: a function run when the scope ends (unless dismissed), and
// the two undos the program needs most, a window switched off for a while
// and file attributes cleared for a while.

#include <windows.h>

#include <string>
#include <utility>

namespace winutil {

template <class Undo>
class ScopeExit {
public:
    explicit ScopeExit(Undo undo) noexcept(noexcept(Undo(std::move(undo)))) : undo_(std::move(undo)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() {
        if (active_) undo_();
    }
    // The work went through: nothing to undo.
    void Dismiss() noexcept { active_ = false; }

private:
    Undo undo_;
    bool active_ = true;
};

// Disables a window (a dialog's owner, a page's buttons) and enables it
// again at the end of the scope, but only when it was enabled before.
class DisabledWindow {
public:
    explicit DisabledWindow(HWND window) noexcept
        : window_(window), wasEnabled_(window != nullptr && ::IsWindowEnabled(window)) {
        if (wasEnabled_) ::EnableWindow(window_, FALSE);
    }
    DisabledWindow(const DisabledWindow&) = delete;
    DisabledWindow& operator=(const DisabledWindow&) = delete;
    ~DisabledWindow() {
        if (wasEnabled_ && ::IsWindow(window_)) ::EnableWindow(window_, TRUE);
    }

private:
    HWND window_;
    bool wasEnabled_;
};

// Clears a file's attributes (read-only, hidden, system) so that it can be
// replaced, moved or deleted, and puts them back at the end of the scope
// unless dismissed (the file is gone, or its new attributes are wanted).
class ClearedAttributes {
public:
    explicit ClearedAttributes(std::wstring path) : path_(std::move(path)) {
        attributes_ = ::GetFileAttributesW(path_.c_str());
        if (attributes_ == INVALID_FILE_ATTRIBUTES) {
            error_ = ::GetLastError();
            return;
        }
        if (!::SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL)) error_ = ::GetLastError();
    }
    ClearedAttributes(const ClearedAttributes&) = delete;
    ClearedAttributes& operator=(const ClearedAttributes&) = delete;
    ~ClearedAttributes() { Restore(); }

    // ERROR_SUCCESS when the attributes were read and cleared.
    DWORD error() const noexcept { return error_; }
    void Dismiss() noexcept { attributes_ = INVALID_FILE_ATTRIBUTES; }
    // Puts the attributes back now; the Win32 error of a failure, else
    // ERROR_SUCCESS (also when there is nothing to put back).
    DWORD Restore() noexcept {
        const DWORD attributes = std::exchange(attributes_, INVALID_FILE_ATTRIBUTES);
        if (attributes == INVALID_FILE_ATTRIBUTES || attributes == FILE_ATTRIBUTE_NORMAL) return ERROR_SUCCESS;
        return ::SetFileAttributesW(path_.c_str(), attributes) ? ERROR_SUCCESS : ::GetLastError();
    }

private:
    std::wstring path_;
    DWORD attributes_ = INVALID_FILE_ATTRIBUTES;
    DWORD error_ = ERROR_SUCCESS;
};

}  // namespace winutil

#pragma once
// A fresh folder under the user's temporary folder, removed with its
// content when the test ends, read-only files included.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace testing_support {

class TempFolder {
public:
    // Raises std::runtime_error (a failed test) when no folder can be made:
    // a name that exists is skipped, any other failure ends the search.
    TempFolder() {
        wchar_t base[MAX_PATH + 1] = {};
        const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
        if (length == 0 || length > MAX_PATH) Fail("no temporary folder", ::GetLastError());
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            path_ = std::wstring(base) + L"qutest_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                    std::to_wstring(++counter);
            if (::CreateDirectoryW(path_.c_str(), nullptr)) return;
            const DWORD error = ::GetLastError();
            if (error != ERROR_ALREADY_EXISTS) Fail("cannot create a temporary folder", error);
        }
        Fail("every temporary folder name is taken", ERROR_ALREADY_EXISTS);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        // Installed programs and logs are read-only; links are left as they
        // are, so that nothing outside the folder changes.
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(std::filesystem::path(path_), ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (!it->is_symlink(ignored)) ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        std::filesystem::remove_all(std::filesystem::path(path_), ignored);
    }

    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

    std::wstring WriteFile(const std::wstring& name, const std::string& content) const {
        std::wstring full = *this / name;
        std::ofstream out(std::filesystem::path(full), std::ios::binary);
        out << content;
        return full;
    }

private:
    [[noreturn]] static void Fail(const char* what, DWORD error) {
        throw std::runtime_error(std::string("TempFolder: ") + what + " (error " + std::to_string(error) + ")");
    }

    std::wstring path_;
};

}  // namespace testing_support

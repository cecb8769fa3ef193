#pragma once
// A fresh folder under the user's temporary folder, removed with its
// content when the test ends.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

class TempFolder {
public:
    TempFolder() {
        wchar_t base[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, base);
        static unsigned counter = 0;
        for (;;) {
            path_ = std::wstring(base) + L"qutest_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                    std::to_wstring(++counter);
            if (::CreateDirectoryW(path_.c_str(), nullptr)) break;
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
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
    std::wstring path_;
};

}  // namespace testing_support

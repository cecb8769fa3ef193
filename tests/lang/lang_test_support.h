#pragma once
// Helpers of the lang tests: files built next to the test program, and a
// child program for what happens once per process.

#include "winutil/handles.h"
#include "winutil/paths.h"

#include <windows.h>

#include <string>
#include <vector>

namespace lang_tests {

// A file built next to the running test program.
inline std::wstring BuiltFile(const std::wstring& name) {
    return winutil::ParentFolder(winutil::ModulePath()) + L"\\" + name;
}

struct ChildResult {
    DWORD exitCode = 0xFFFFFFFF;
    std::vector<std::wstring> lines;
};

// Runs the probe program with arguments; its UTF-8 lines.
inline ChildResult RunProbe(const std::wstring& arguments) {
    ChildResult result;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    winutil::KernelHandle readEnd, writeEnd;
    if (!::CreatePipe(readEnd.put(), writeEnd.put(), &inherit, 0)) return result;
    ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
    startup.hStdInput = nullptr;
    const std::wstring program = BuiltFile(L"lang_probe.exe");
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &info)) {
        return result;
    }
    winutil::KernelHandle process(info.hProcess), thread(info.hThread);
    writeEnd.reset();  // the pipe ends when the child's copy closes

    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(readEnd.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
    ::WaitForSingleObject(process.get(), 60000);
    ::GetExitCodeProcess(process.get(), &result.exitCode);

    int size = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
    size_t start = 0;
    for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        result.lines.push_back(line);
    }
    return result;
}

}  // namespace lang_tests

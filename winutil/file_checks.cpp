#include "winutil/file_checks.h"

#include "formats/path_text.h"
#include "winutil/handles.h"
#include "winutil/system_error.h"

#include <winternl.h>

#include <cstring>
#include <cwctype>
#include <utility>
#include <vector>

namespace winutil {
namespace {

std::wstring StripVerbatim(std::wstring path) {
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
    return path;
}

std::wstring Folded(const std::wstring& path) {
    std::wstring out;
    for (wchar_t c : path) {
        if (c == L'/') c = L'\\';
        out.push_back(static_cast<wchar_t>(std::towupper(c)));
    }
    return formats::path::WithoutTrailingSeparators(std::move(out));
}

bool SetAttributes(HANDLE handle, DWORD attributes) {
    FILE_BASIC_INFO basic{};  // zero times: left as they are
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

// Calls fill(buffer, size) → length with a buffer of MAX_PATH + 1 first and
// once more with the size it asks for; false when it fails.
template <class Fill>
bool PathCall(std::wstring& out, Fill fill) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    DWORD n = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n >= buffer.size()) {
        // Each of these calls walks the path's folders: the second only
        // for paths longer than MAX_PATH.
        buffer.resize(n + 1);
        n = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    if (n == 0 || n >= buffer.size()) return false;
    out.assign(buffer.data(), n);
    return true;
}

// The file's index on its volume (FileInternalInformation), which is all
// that the identity of a file needs besides its volume.
bool IndexOf(HANDLE file, LONGLONG& index) {
    using QueryFunction = LONG(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, int);
    constexpr int kFileInternalInformation = 6;
    static const QueryFunction query = reinterpret_cast<QueryFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
    if (query == nullptr) return false;
    IO_STATUS_BLOCK io{};
    LARGE_INTEGER value{};
    if (query(file, &io, &value, sizeof value, kFileInternalInformation) < 0) return false;
    index = value.QuadPart;
    return true;
}

// The handle's final path is path; raises std::system_error when it
// cannot be read.
bool FinalPathIs(HANDLE handle, const std::wstring& path) {
    std::wstring finalPath;
    if (!PathCall(finalPath, [&](wchar_t* b, DWORD size) {
            return ::GetFinalPathNameByHandleW(handle, b, size, FILE_NAME_NORMALIZED);
        }))
        ThrowWin32(::GetLastError(), "GetFinalPathNameByHandleW");
    // The final path is absolute and in long form: a path that reads the
    // same names it, and only another spelling (short names, a relative
    // path, ".." elements) needs the long form of path, which costs a
    // lookup of each of its folders.
    const std::wstring final = Folded(StripVerbatim(finalPath));
    return final == Folded(path) || final == Folded(ComparablePath(path));
}

}  // namespace

HANDLE OpenNoFollow(const std::wstring& path, DWORD access, DWORD share) {
    return ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool RenameThroughHandle(HANDLE file, const std::wstring& target, bool replace) {
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
    return ::SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != FALSE;
}

std::wstring ComparablePath(const std::wstring& path) {
    std::wstring full = path;
    PathCall(full, [&](wchar_t* b, DWORD size) { return ::GetFullPathNameW(path.c_str(), size, b, nullptr); });
    const std::wstring absolute = full;
    PathCall(full, [&](wchar_t* b, DWORD size) { return ::GetLongPathNameW(absolute.c_str(), b, size); });
    return StripVerbatim(full);
}

bool VolumeOf(HANDLE object, ULONGLONG& volume) {
    FILE_ID_INFO id{};
    if (!::GetFileInformationByHandleEx(object, FileIdInfo, &id, sizeof id)) return false;
    volume = id.VolumeSerialNumber;
    return true;
}

FileIdentity IdentityOf(HANDLE file) {
    FileIdentity identity;
    if (!PathCall(identity.finalPath, [&](wchar_t* b, DWORD size) {
            return ::GetFinalPathNameByHandleW(file, b, size, FILE_NAME_NORMALIZED);
        }))
        return identity;
    identity.known = VolumeOf(file, identity.volume) && IndexOf(file, identity.index);
    return identity;
}

FileIdentity IdentityOf(HANDLE file, const std::wstring& path, ULONGLONG volume) {
    FileIdentity identity;
    identity.finalPath = path;
    identity.volume = volume;
    identity.known = IndexOf(file, identity.index);
    return identity;
}

DWORD DeleteThroughHandle(HANDLE object) {
    FILE_BASIC_INFO info{};
    const bool readOnly = ::GetFileInformationByHandleEx(object, FileBasicInfo, &info, sizeof info) &&
                          (info.FileAttributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly && !SetAttributes(object, info.FileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY))) return ::GetLastError();
    FILE_DISPOSITION_INFO dispose{TRUE};
    if (::SetFileInformationByHandle(object, FileDispositionInfo, &dispose, sizeof dispose)) return ERROR_SUCCESS;
    const DWORD error = ::GetLastError();
    // What is not deleted keeps its attributes.
    if (readOnly) SetAttributes(object, info.FileAttributes);
    return error;
}

DWORD DeleteIdentified(const FileIdentity& file) {
    if (!file.known) return ERROR_CANT_ACCESS_FILE;
    FileHandle handle(OpenNoFollow(file.finalPath, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    if (!handle) return ::GetLastError();
    ULONGLONG volume = 0;
    LONGLONG index = 0;
    if (!IndexOf(handle.get(), index) || index != file.index || !VolumeOf(handle.get(), volume) ||
        volume != file.volume)
        return ERROR_CANT_ACCESS_FILE;
    return DeleteThroughHandle(handle.get());
}

HandleFacts QueryHandle(HANDLE handle, const std::wstring& path) {
    HandleFacts facts;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        ThrowWin32(::GetLastError(), "GetFileInformationByHandleEx");
    facts.attributes = tag.FileAttributes;
    facts.reparsePoint = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // The standard information, not GetFileInformationByHandle: that one
    // also asks for the volume's serial number, which costs a round trip to
    // the volume manager under Wine.
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        ThrowWin32(::GetLastError(), "GetFileInformationByHandleEx");
    facts.links = standard.NumberOfLinks;

    facts.samePath = FinalPathIs(handle, path);
    return facts;
}

bool IsAt(HANDLE handle, const std::wstring& path) {
    try {
        return FinalPathIs(handle, path);
    } catch (...) {
        return false;
    }
}

namespace {

// The handle is the plain object at path (a file of any number of names,
// or a folder); false when it cannot be queried.
bool IsPlainObjectAt(HANDLE handle, const std::wstring& path, bool folder, bool oneName) {
    try {
        const HandleFacts facts = QueryHandle(handle, path);
        return !facts.reparsePoint && facts.samePath &&
               ((facts.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder && (!oneName || facts.links == 1);
    } catch (...) {
        return false;
    }
}

}  // namespace

bool IsPlainAt(HANDLE handle, const std::wstring& path, bool folder) {
    return IsPlainObjectAt(handle, path, folder, !folder);
}

bool IsPlainFileAt(HANDLE handle, const std::wstring& path) { return IsPlainObjectAt(handle, path, false, false); }

namespace {

CheckedDeleteResult FailedWith(DWORD error) {
    CheckedDeleteResult result;
    result.error = error;
    if (error == ERROR_DIR_NOT_EMPTY)
        result.outcome = CheckedDelete::NotEmpty;
    else if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE)
        result.outcome = CheckedDelete::InUse;
    else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME)
        result.outcome = CheckedDelete::Missing;
    else
        result.outcome = CheckedDelete::Failed;
    return result;
}

}  // namespace

CheckedDeleteResult DeleteChecked(const std::wstring& path, bool folder) {
    FileHandle handle(OpenNoFollow(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    if (!handle) return FailedWith(::GetLastError());
    HandleFacts facts;
    try {
        facts = QueryHandle(handle.get(), path);
    } catch (...) {
        return {CheckedDelete::Refused, ERROR_SUCCESS};
    }
    const bool isFolder = (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (facts.reparsePoint || !facts.samePath || isFolder != folder) return {CheckedDelete::Refused, ERROR_SUCCESS};

    if (const DWORD error = DeleteThroughHandle(handle.get())) return FailedWith(error);
    return {CheckedDelete::Deleted, ERROR_SUCCESS};
}

}  // namespace winutil

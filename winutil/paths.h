#pragma once
// Path identity and the program's own path.

#include <map>
#include <string>
#include <vector>

namespace winutil {

// The elements of a path: the root name ("C:", "\\server") and the root
// separator ("\") when present, then every name between separators. "\" and
// "/" are both separators; empty names (doubled or trailing separators) are
// not elements.
std::vector<std::wstring> PathElements(const std::wstring& path);

// Equal element by element, exactly (letter case counts).
bool PathsEqualExactly(const std::wstring& a, const std::wstring& b);

// A path that needs no current folder: a drive letter, a colon and a
// separator, or two leading separators (a server or device root).
bool IsFullyQualified(const std::wstring& path);

// Equal element by element without regard to case (StrIsIntlEqualW).
bool PathsEqualIgnoringCase(const std::wstring& a, const std::wstring& b);

// True when the two paths denote the same file or folder: equal as paths,
// else the same file-system object when both exist, else equal without
// regard to case once made absolute.
bool SamePath(const std::wstring& a, const std::wstring& b);

// SamePath over many pairs of paths, as when two lists of paths are matched:
// each path's elements, file-system identity and absolute form are found
// once and kept, so n paths cost n look-ups instead of one per pair. The
// answers are SamePath's as long as the files do not change meanwhile.
class SamePathCache {
public:
    bool operator()(const std::wstring& a, const std::wstring& b);

private:
    struct Facts {
        std::vector<std::wstring> elements;
        bool exists = false;
        unsigned long long volume = 0;
        unsigned char id[16] = {};
        std::wstring absolute;
    };
    const Facts& Find(const std::wstring& path);
    std::map<std::wstring, Facts> known_;
};

// Full path of the running program.
std::wstring ModulePath();

// Everything before the last "\" or "/", with trailing separators removed;
// empty when the path has no separator.
std::wstring ParentFolder(const std::wstring& path);

// The last element ("C:\x\Setup.exe" gives "Setup.exe").
std::wstring FileName(const std::wstring& path);

// The last element without its extension ("C:\x\Setup.exe" gives "Setup").
std::wstring FileStem(const std::wstring& path);

}  // namespace winutil

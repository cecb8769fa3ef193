#pragma once
// Backups of replaced files: temporary files in the user's temporary folder
// ("qu" + four hex digits + ".tmp") that this process holds open, without
// write or delete sharing, for as long as it owns them. Another process of
// the same user cannot swap or empty a backup before a rollback puts it
// back. A temporary file deletes itself when its owner drops it, unless it
// was restored to its place or kept on purpose.

#include "winutil/handles.h"

#include <string>
#include <system_error>

namespace records {

class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    // A new empty file in the temporary folder. The folder's path must leave
    // room for a name (246 characters at most), as GetTempFileNameW needs.
    static TemporaryFile Create(std::error_code& error);

    // Takes an existing file out of the way: the file itself is renamed
    // into the temporary folder through its own handle (nothing can take
    // its place meanwhile), or, with copy set, when it is held by another
    // program without delete sharing, or lies on another volume, its bytes
    // and attributes are copied. A link or a path that leads elsewhere is
    // refused (ERROR_CANT_ACCESS_FILE). Empty with error set on failure; the
    // source is then left as it was.
    static TemporaryFile BackUp(const std::wstring& source, bool copy, std::error_code& error);

    // The same into exactly the path target (a new name in a folder of the
    // caller's, on the same volume for a move). A copy is written under
    // target + ".part", flushed and then renamed to target: a file at
    // target is always whole, even after a power cut.
    static TemporaryFile BackUpAs(const std::wstring& source, bool copy, const std::wstring& target,
                                  std::error_code& error);

    // A backup left on disk (by an earlier process after a crash, or closed
    // on purpose in the journal's folder): a plain file at path, reached
    // through no link, opened without write or delete sharing. RestoreTo
    // writes it into place, or, with original set (the moved original
    // itself, not a copy), renames it back. Empty with error set when it is
    // missing or not such a file.
    static TemporaryFile Adopt(const std::wstring& path, std::error_code& error, bool original = false);

    explicit operator bool() const noexcept { return static_cast<bool>(file_); }
    // Made as a copy (the original stayed where it was).
    bool copied() const noexcept { return copied_; }
    const std::wstring& path() const noexcept { return path_; }
    HANDLE handle() const noexcept { return file_.get(); }

    // Puts the file at target with its attributes and times, only in the
    // plain folder target names (no link on the way: ERROR_CANT_ACCESS_FILE
    // otherwise). The moved original is renamed back through its handle (it
    // keeps its own access list), never over a file in place (a file there
    // is written over instead, as a copy is), and checked where it landed;
    // a copy made in the temporary folder is written into
    // place instead (over the file there, when that is a plain file at the
    // path), so that it takes the target folder's access, not the temporary
    // folder's. Tried three times. On success this object is empty; on
    // failure it still owns the file.
    bool RestoreTo(const std::wstring& target, std::error_code& error);

    // Deletes the file now. False (and still owned) when that fails.
    bool Discard(std::error_code& error);

    // Leaves the file on disk and gives up ownership; returns its path.
    std::wstring Keep();

private:
    TemporaryFile(winutil::FileHandle file, std::wstring path, bool copied)
        : file_(std::move(file)), path_(std::move(path)), copied_(copied) {}
    bool WriteInto(const std::wstring& target);

    winutil::FileHandle file_;
    std::wstring path_;
    bool copied_ = true;  // made in the temporary folder (not the moved original)
};

}  // namespace records

#pragma once
// The bytes of the change journal file that an installation appends to
// before each change, and reads back after a crash. The file is a header
// and then records, each one
//   length (u32: the bytes from type to the end of backup)
//   type (u32), step (u32), number (u32),
//   path and backup (each a u32 count of UTF-16 code units, then the units),
//   a Begin record's run id (a third text),
//   a FileCreated record's volume serial number and file index (u64 each),
//   CRC-32 (u32) of every byte of the record before it,
// little-endian. A record is appended and flushed whole before the next one
// begins, so only the last one can be cut short by a power cut: a bad last
// record is a torn append and is ignored, a bad record anywhere else means
// the file was damaged and nothing in it is trusted. Plain C++.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace formats::journal {

enum class RecordType : std::uint32_t {
    Begin = 1,          // a run begins; number: what kind of run (RunKind); path: the installation folder;
                        // backup: the Start-menu folder; run: the run id the machine registered it under
    FolderCreated = 2,  // path: a folder about to be created
    FilePlaced = 3,     // path: a file about to be written, or an earlier shortcut about to be moved away;
                        // backup: the name in the journal's folder its earlier content goes to (empty: none);
                        // number: FileFlags
    Shortcut = 4,       // path: the shortcut about to be created; number: which shortcut
    UninstallKey = 5,   // backup: the snapshot file of the earlier key (empty: none); number: 1 when the key
                        // existed before
    FileTypes = 6,      // the installed program's registration run
    Outcome = 7,        // step: the record settled; number: 1 done, 0 not done; path: the object made, when
                        // it lies elsewhere than recorded (a shortcut)
    Committed = 8,      // the run is final: nothing is undone any more
    ProductPath = 9,    // path: the name of the product path value about to be written (or deleted); backup:
                        // the file of its earlier value (empty: there was none); number: 1 when its key
                        // existed before
    FileRemoved = 10,   // a removal: path: a file about to leave; backup: the name in the journal's folder it
                        // is moved (or copied) to
    FolderRemoved = 11, // a removal: path: a folder to remove once the removal is final
    ClassesKey = 12,    // a removal: path: a key of the product's file types about to be deleted (its name
                        // below the classes key); backup: the snapshot file of the key
    FileCreated = 13,   // step: the FilePlaced record whose file was just created; volume and fileIndex: that
                        // file's identity, taken from the handle that created it
};

constexpr RecordType kLastRecordType = RecordType::FileCreated;

// What a Begin record's number says.
enum class RunKind : std::uint32_t {
    Installation = 1,
    Removal = 2,  // the uninstaller's: undone when cut off before its Committed record, finished after
};

// FilePlaced's number: something stood at the path before this run (it is
// never deleted without its backup).
constexpr std::uint32_t kExistedBefore = 1;
// FilePlaced's number: the file's FileCreated record is flushed before
// anything is written into it (a file in a folder others may write). Without
// that record on disk the run never made the file, and whatever is at its
// path is left alone. A file without this flag (recorded ahead in the run's
// own installation folder, its FileCreated record flushed with the next
// batch) is deleted at its path when its record is not there.
constexpr std::uint32_t kIdentityFirst = 2;

struct Record {
    RecordType type = RecordType::Begin;
    std::uint32_t step = 0;  // the record's own number, from 1; an outcome's: the step it settles
    std::uint32_t number = 0;
    std::u16string path;
    std::u16string backup;
    std::u16string run;  // Begin only
    std::uint64_t volume = 0;     // FileCreated only
    std::uint64_t fileIndex = 0;  // FileCreated only

    bool operator==(const Record& other) const {
        return type == other.type && step == other.step && number == other.number && path == other.path &&
               backup == other.backup && run == other.run && volume == other.volume && fileIndex == other.fileIndex;
    }
};

// A record's texts are the system's UTF-16 paths, code unit for code unit.
inline std::u16string RecordText(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
inline std::wstring PathText(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// The longest path or backup name a record carries, in code units.
constexpr std::uint32_t kMaxRecordText = 32767;

// The first bytes of a journal file.
std::string EncodeHeader();
// One record's bytes, CRC included. Texts longer than kMaxRecordText are
// refused (std::length_error): a record is never written that could not be
// read back.
std::string EncodeRecord(const Record& record);

struct Contents {
    std::vector<Record> records;
    // The last record (or the header) was cut short or fails its CRC: it
    // was being appended when the program ended, and is left out.
    bool tornTail = false;
    // The header is not a journal's, or a record other than the last is
    // bad: the file is not to be acted on.
    bool damaged = false;
};

// Reads a whole journal file.
Contents DecodeJournal(std::string_view bytes);

// The journal file's name in its run's folder.
constexpr wchar_t kJournalFileName[] = L"journal.qj";

// The names the journal gives the files in its folder: backups of replaced
// files, snapshots of keys and values, by the step of their record. A
// backup lies in a folder of its own for each kStepsPerBackupFolder steps
// (step 0x123: "g00000001\b00000123.bak"), made when a record first names
// it: where a file system looks a new name up by reading its whole folder
// (Wine does), one folder of thousands of backups made each new one slower
// than the last.
constexpr std::uint32_t kStepsPerBackupFolder = 256;
std::wstring BackupName(std::uint32_t step);
std::wstring KeySnapshotName(std::uint32_t step);
std::wstring ValueSnapshotName(std::uint32_t step);
// Whether a name is one of those, the journal file, or a copy in progress
// (".part"): the only names recovery reads or deletes in the folder.
bool IsJournalName(const std::wstring& name);
// Whether a name of the journal's folder is one of its backup folders.
bool IsBackupFolderName(const std::wstring& name);

}  // namespace formats::journal

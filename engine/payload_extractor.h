#pragma once
// The extraction of the installation archive: one forward pass over the
// decompressed archive, read by the parser (payload_parser.h) into a sink
// that resolves each destination, writes each file, reads it back for its
// CRC-32 and reports every step to a callback that may skip a file or stop.

#include "engine/archive_stage.h"
#include "engine/byte_span.h"
#include "engine/compress_error.h"
#include "engine/destination.h"
#include "engine/payload_parser.h"
#include "formats/payload_table.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <variant>

namespace engine {

using formats::payload::PayloadKind;

// An event of the extraction; the callback replies with a result.
struct notification {
    // stage: where the archive check may keep the decoded archive for the
    // extraction (see VerifyArchive); null when there is none.
    struct started {
        ArchiveStage* stage = nullptr;
    };
    struct finished {
        std::uint64_t copied;  // decompressed archive bytes
        std::uint64_t total;
    };
    // exists: something is at the entry's destination now (the extraction
    // has just looked). table: the archive's whole table, valid during the
    // extraction: the entries after this one in the archive's order are
    // those after entry->index (none when it is null).
    struct file_begin {
        const PayloadEntry* entry;
        bool exists = false;
        const PayloadTable* table = nullptr;
    };
    // The entry's file has just been created (or opened in place) and
    // checked, before its first byte is written. file: its open handle,
    // valid during the call; whoever must undo the file later keeps its own
    // handle to it (ReOpenFile), never its name. The reply is ignored.
    struct file_created {
        const PayloadEntry* entry;
        HANDLE file;
    };
    struct file_end {
        const PayloadEntry* entry;
    };
    // A missing folder of the file begun is about to be created; then the
    // attempt is over. The replies are ignored.
    struct folder_begin {
        const std::wstring* path;
    };
    struct folder_end {
        const std::wstring* path;
        bool created;
    };
    struct progress {
        std::uint64_t processed;
        std::uint64_t total;
    };
    struct failed {
        std::error_code code;
        std::string message;
    };

    // proceed: go on. cancel: stop, the extraction fails with code 5
    // (ignored after started, finished and failed). skip: after file_begin,
    // the entry's bytes are read and dropped, no file is written and no
    // file_end follows; elsewhere the same as proceed.
    enum class result { proceed = 0, cancel = 1, skip = 2 };

    using value_type = std::variant<started, finished, file_begin, file_end, progress, failed, folder_begin,
                                    folder_end, file_created>;
    value_type event;

    template <class T>
    const T* get() const noexcept { return std::get_if<T>(&event); }
};

using ExtractCallback = std::function<notification::result(const notification&)>;

// What the extraction needs from other parts of the program.
struct ExtractServices {
    // Gives the Users group access to a folder: by default the security
    // helpers' GrantUsersAccess. Empty: shared folders keep inherited
    // permissions.
    GrantAccessFunction grantUsersAccess = GrantUsersAccessToFolder;
    // Looks up a shell folder by CSIDL. Empty: ShellFolderPath.
    ShellFolderLookup shellFolder;
    // Threads that decompress: 0 for one a core, 1 for the calling thread
    // alone.
    unsigned decoderThreads = 0;
    // The stage offered to the archive check with started: a file of
    // temporaryFolder (none when that is empty) or memory.
    StagingServices staging;
};

// Reads the archive (bzip2 data, held in memory) to its end and writes the
// payload's files. Sends started first, with a stage: when the callback
// checked the archive into it (VerifyArchive) and it is ready, the files'
// bytes come from there and the archive is not decoded again; the stage and
// its file are gone when Extract returns. On success
// finished, and returns true; on failure sends failed (code, category,
// message) and returns false. Files written before a failure stay on disk.
bool Extract(qu::ByteSpan archive, const std::wstring& installFolder, const std::wstring& samplesFolder,
             const std::wstring& temporaryFolder, const ExtractCallback& callback,
             const ExtractServices& services = {});

// Decompresses the whole archive and drops the bytes: true when the
// compressed data are whole and nothing follows them. decoderThreads: as in
// ExtractServices.
bool VerifyArchive(qu::ByteSpan archive, unsigned decoderThreads = 0);

// The same, keeping the decoded bytes in stage (when not null) for the
// extraction that offered it.
bool VerifyArchive(qu::ByteSpan archive, ArchiveStage* stage, unsigned decoderThreads = 0);

// How a read-back by name waits for a file that another process (a
// scanner) holds open (ERROR_SHARING_VIOLATION): at most retries more
// attempts, with wait(attempt) before each, attempt counting from 1.
struct ReadBackRetry {
    int retries = 3;
    // Empty: one second.
    std::function<void(int attempt)> wait;
};

// The CRC-32 of a file as now on disk, opened by name; a file held by
// another process is waited for as retry says. Raises std::system_error
// with the Windows error code.
std::uint32_t FileCrc32(const std::wstring& path, const ReadBackRetry& retry = {});
// The CRC-32 of an open file (read access) from its first byte.
std::uint32_t FileCrc32(HANDLE file, const std::wstring& path);

// The (code, category) and text of a failure, for the exception in flight.
// Call only inside a catch block.
notification::failed ClassifyCurrentException();

}  // namespace engine

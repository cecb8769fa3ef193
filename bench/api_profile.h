#pragma once
// Where an installation's time goes, by system call: the benchmark redirects
// the file-system calls that this program's own code imports (its import
// table; the system's internal calls are not seen) through wrappers that
// count each call of the thread that installed them and add up its time. GetFileInformationByHandleEx and
// SetFileInformationByHandle are counted by information class; NtCreateFile,
// looked up at run time, is counted too.

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct ApiFigure {
    std::string name;
    std::uint64_t calls = 0;
    double seconds = 0;
};

// Redirects the calls once; later calls do nothing. False when the import
// table could not be changed.
bool InstallApiProfile();

// Sets every count to zero.
void ResetApiProfile();

// The calls made since the last reset, the most costly first.
std::vector<ApiFigure> ApiProfile();

// Prints the figures: calls, calls per file, time, time per call and the
// share of wallSeconds.
void PrintApiProfile(const char* title, double wallSeconds, std::size_t files);

}  // namespace bench

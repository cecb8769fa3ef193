#pragma once
// What the stand-in application understands on its command line, as a
// plain function so it can be tested alone.

#include <cstdint>
#include <optional>
#include <string>

namespace standin {

struct CommandLine {
    bool registerRun = false;   // " /Register /Background"
    std::optional<std::uint64_t> updateFrom;  // " /update=" + 16 hexadecimal digits
    bool valid = true;          // false: an argument it does not understand
};

// Parses the arguments after the program path.
CommandLine ParseArguments(const std::wstring& arguments);

}  // namespace standin

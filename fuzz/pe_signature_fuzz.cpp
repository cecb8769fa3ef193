// The packer's signature check of a program: any bytes give an answer and
// nothing else; a file that is no PE program has no signature to refuse.
#include "pe_signature.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const auto problem = packer::SignatureProblem(file);
    if (problem && problem->empty()) std::abort();
    if (problem && (size < 2 || file[0] != 'M' || file[1] != 'Z')) std::abort();
    return 0;
}

// What the C++ run time calls when an exception escapes or noexcept is
// broken. The library's own handler names the exception's type on standard
// error, which a windowed program does not have, and brings the symbol
// demangler into the program; this one just ends the process, as the
// library's does after printing.

#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

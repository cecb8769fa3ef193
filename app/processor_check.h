#pragma once

namespace app {

// True once the start-up processor check found SSE2. A processor without it
// never gets this far: the check shows its message and exits with code 1.
bool ProcessorCheckPassed() noexcept;

}  // namespace app

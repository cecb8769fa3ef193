#pragma once
// Waiting for what another process or thread makes happen: the condition
// is looked at again and again until it holds. The time limit only ends a
// wait that would fail; a test never waits for a time to pass.

#include <windows.h>

namespace testing_support {

// True as soon as condition() holds; false when it still does not after
// the time limit.
template <class Condition>
bool WaitUntil(Condition condition, DWORD milliseconds = 30000) {
    const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
    for (;;) {
        if (condition()) return true;
        if (::GetTickCount64() > deadline) return false;
        ::Sleep(10);
    }
}

}  // namespace testing_support

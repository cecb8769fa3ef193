/* Keeps Wine's desktop alive for the whole test run.
 *
 * Wine closes a prefix's desktop (and its explorer process) when the last
 * program using it ends, and starts it again, for about a second, for the
 * next program that touches user32. This program attaches to the desktop
 * and then waits, doing nothing, until the Wine server is stopped.
 * Built and started by tools/wine-env.sh; one copy per prefix. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    MSG message;
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    /* A second copy has nothing to add. */
    CreateMutexW(NULL, FALSE, L"Local\\QuTestIdleDesktop");
    if (GetLastError() == ERROR_ALREADY_EXISTS) return 0;
    /* Asking for the desktop window connects this process to the desktop,
     * starting it when needed. */
    if (GetDesktopWindow() == NULL) return 1;
    while (GetMessageW(&message, NULL, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}

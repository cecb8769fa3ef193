// Entry point of the setup program.
#include "app/install_app.h"
#include "app/process_startup.h"

#include <windows.h>

namespace {

// The process start-up comes before the application object, which names its
// mutex after the identity the start-up fixes.
struct ProcessStartup {
    ProcessStartup() { app::RunProcessStartup(); }
} startup;

app::CInstallApp theApp;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return qcl::RunApplication();
}

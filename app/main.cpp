// Entry point of the setup program.
#include "app/install_app.h"

#include <windows.h>

namespace {
app::CInstallApp theApp;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return qcl::RunApplication();
}

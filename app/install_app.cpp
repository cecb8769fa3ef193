#include "app/install_app.h"

#include "app/error_text.h"
#include "app/processor_check.h"
#include "lang/product_identity.h"
#include "res/resource_ids.h"
#include "ui/install_dlg.h"

namespace app {
namespace {

CInstallApp* g_app = nullptr;

HICON ProvideIcon() { return g_app ? g_app->ApplicationIconHandle() : nullptr; }

}  // namespace

CInstallApp::CInstallApp() : productCode(lang::kProductCode) {
    g_app = this;
    icon_.reset(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr),
                                                MAKEINTRESOURCEW(IDI_APPLICATION_ICON), IMAGE_ICON, 0, 0, 0)));
    qcl::SetIconProvider(ProvideIcon);
}

CInstallApp::~CInstallApp() {
    if (g_app == this) {
        qcl::SetIconProvider(nullptr);
        g_app = nullptr;
    }
}

CInstallApp& TheApp() { return *g_app; }

bool CInstallApp::InitInstance() {
    if (!ProcessorCheckPassed()) {
        ReportError(static_cast<DWORD>(E_UNEXPECTED));
        return false;
    }

    ui::CInstallDlg frame;
    SetMainWindow(nullptr);
    frame.DoModal();
    SetMainWindow(nullptr);
    return false;
}

}  // namespace app

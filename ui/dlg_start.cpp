/*
 * Builds the start page: a combo list of languages with flags, a text saying what this run will do
 * given the installed state, and a legal notice. OnInitDialog loads the flag images first, because
 * FillLanguages reads the image indexes that ShowFlagsFor records, and only then sizes the dropped
 * list to the widest name. Picking a language switches the catalogue, falling back to English when
 * the installer has no texts in that language, and renames the application. It then refreshes the
 * texts through the parent wizard frame when there is one, or otherwise only this page's texts.
 */
#include "ui/dlg_start.h"

#include "classlib/app.h"
#include "classlib/message_box.h"
#include "lang/catalogue.h"
#include "res/message_ids.h"
#include "res/resource_ids.h"
#include "ui/dpi_images.h"
#include "ui/dpi_rules.h"
#include "ui/wizard_frame.h"
#include "winutil/handles.h"

#include <algorithm>

namespace ui {
// Each installed state picks an information text and a status text; any state not listed gets the
// new-installation texts.
StartTexts StartPageTexts(engine::InstalledState state, const std::wstring& versionText) {
    using lang::FormatMessageText;
    using lang::LoadMessage;
    const std::wstring title = lang::ProductTitle(true);
    StartTexts texts;
    switch (state) {
    // With the same version installed, the page asks for confirmation of a reinstallation and
    // offers Next or Cancel.
    case engine::SameVersion:
        texts.information =
            FormatMessageText(MSG_ALREADY_INSTALLED, {title}) + L"\r\n" + LoadMessage(MSG_CONFIRM_REINSTALL);
        texts.status = FormatMessageText(MSG_CLICK_NEXT_OR_CANCEL, {LoadMessage(MSG_NEXT), LoadMessage(MSG_CANCEL)});
        break;
    case engine::OlderVersion:
        texts.information = FormatMessageText(MSG_UPDATE_FROM_TO, {versionText, title});
        texts.status = FormatMessageText(MSG_CLICK_NEXT, {LoadMessage(MSG_NEXT)});
        break;
    // With a newer version installed, the status line offers only Cancel, to exit.
    case engine::NewerVersion:
        texts.information = FormatMessageText(MSG_NEW_INSTALLATION, {title}) + L"\r\n" +
                            FormatMessageText(MSG_NEWER_INSTALLED, {versionText});
        texts.status = FormatMessageText(MSG_CLICK_TO_EXIT, {LoadMessage(MSG_CANCEL)});
        break;
    case engine::NotInstalled:
    default:
        texts.information = FormatMessageText(MSG_NEW_INSTALLATION, {title});
        texts.status = FormatMessageText(MSG_CLICK_NEXT, {LoadMessage(MSG_NEXT)});
        break;
    }
    return texts;
}

void CDlgStart::DoDataExchange(qcl::DataExchange& dx) {
    // The page only attaches its list; it stores nothing and never refuses.
    if (languages_.hwnd() == nullptr) languages_.Attach(Item(IDC_LANGUAGE_LIST));
}

bool CDlgStart::OnInitDialog() {
    WizardPage::OnInitDialog();
    // When this runs, the list is still empty, so ShowFlagsFor's per-item loop and its width fit
    // do nothing yet; the fit is redone after filling.
    ShowFlagsFor(WindowDpi(hwnd()));
    FillLanguages();
    FitDropDownWidth(WindowDpi(hwnd()));
    return true;
}

void CDlgStart::ShowFlagsFor(unsigned dpi) {
    // The flags are loaded at the size of their cells: each icon carries
    // its picture at 100 %, 150 % and 200 %, so that none is stretched.
    const int width = ScaleToDpi(18, dpi);
    const int height = ScaleToDpi(12, dpi);
    // One image list serves all the flags, with cells at the scaled size.
    qcl::ImageList images(width, height, ILC_COLOR24, 8, 1);
    for (size_t i = 0; i < kListedLanguages.size(); ++i) {
        // Each icon handle is released by its wrapper at the end of its iteration.
        winutil::IconHandle flag(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr),
                                                                 MAKEINTRESOURCEW(lang::FlagIconOf(kListedLanguages[i])),
                                                                 IMAGE_ICON, width, height, 0)));
        // A missing flag leaves the item without an image.
        flagImages_[i] = images.AddIcon(flag.get());
    }
    languages_.SetImageList(std::move(images));
    // On a dpi change, the items already listed get their images again. Position i matches
    // flagImages_[i] because FillLanguages inserts the languages in kListedLanguages order.
    for (int position = 0, count = languages_.Count(); position < count; ++position)
        languages_.SetItemImage(position, flagImages_[static_cast<size_t>(position)]);
    if (languages_.Count() > 0) FitDropDownWidth(dpi);
}

void CDlgStart::FillLanguages() {
    const lang::LanguageIndex current = lang::CurrentLanguage().index;
    int currentPosition = -1;
    int position = 0;
    for (lang::LanguageIndex language : kListedLanguages) {
        // The item data is the language index, which OnLanguageChanged reads back.
        languages_.InsertItem(position, lang::LanguageDisplayName(language), flagImages_[static_cast<size_t>(position)],
                              language);
        if (language == current) currentPosition = position;
        ++position;
    }
    // If the current language is not listed, currentPosition stays -1 and no item is selected.
    languages_.SetCurSel(currentPosition);
}

void CDlgStart::FitDropDownWidth(unsigned dpi) {
    HWND combo = languages_.ComboControl();
    if (combo == nullptr) return;
    winutil::WindowDC dc(combo);
    if (!dc) return;
    // Measures with the dialog's font selected, because the combo's DC would otherwise measure
    // with its default font.
    winutil::SelectedObject font(dc.get(), reinterpret_cast<HGDIOBJ>(::SendMessageW(hwnd(), WM_GETFONT, 0, 0)));
    int widest = 0;
    for (int i = 0, count = languages_.Count(); i < count; ++i) {
        // An item whose text cannot be read counts as empty and adds no width.
        const std::wstring text = languages_.ItemText(i).value_or(std::wstring());
        SIZE size{};
        // A failed measurement is skipped rather than counted as zero width.
        if (::GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size))
            widest = std::max(widest, static_cast<int>(size.cx));
    }
    // Room for the flag and the margins beside the widest name.
    languages_.SetDroppedWidth(widest + ScaleToDpi(30, dpi));
}

bool CDlgStart::OnCommand(WORD id, WORD code, HWND control) {
    if (id == IDC_LANGUAGE_LIST && code == CBN_SELCHANGE) {
        OnLanguageChanged();
        return true;
    }
    return false;
}

void CDlgStart::OnLanguageChanged() {
    const int position = languages_.CurSel();
    if (position < 0) return;
    const std::optional<LPARAM> data = languages_.ItemData(position);
    if (!data) return;
    const auto language = static_cast<lang::LanguageIndex>(*data);
    // The item data is range-checked before it is used as a language index, so a stray value
    // changes nothing.
    if (language < 0 || language >= lang::kLanguageCount) return;

    // Switching before the note is what puts the product title in the chosen language.
    lang::SetLanguage(language);
    if (!lang::HasInstallerTexts(language)) {
        // The product is named in the chosen language; the installer goes on
        // in English while the list keeps showing the choice.
        qcl::ShowMessageBox(lang::FormatMessageText(MSG_INSTALLER_LANGUAGE_NOTE, {lang::ProductTitle(false)}),
                            std::nullopt, MB_OK | MB_ICONINFORMATION);
        lang::SetLanguage(lang::kEnglish);
    }
    // The application name follows the language finally in force, which is English after the
    // fallback.
    if (qcl::App* app = qcl::App::Current()) app->SetAppName(lang::AppDisplayName(true));

    // The parent frame, when it is the wizard, refreshes the texts; otherwise only this page's
    // texts are redone.
    if (auto* frame = dynamic_cast<CInstallDlg*>(qcl::Dialog::FromHandle(::GetParent(hwnd()))))
        frame->RefreshTexts();
    else
        RefreshTexts();
}

void CDlgStart::RefreshTexts() {
    std::wstring versionText;
    // The state and version text are fetched afresh on each refresh, so the texts follow both the
    // language and the context.
    const engine::InstalledState state = context().GetInstalledState(&versionText);
    const StartTexts texts = StartPageTexts(state, versionText);
    SetItemText(IDC_INFORMATION, texts.information);
    SetItemText(IDC_STATUS_LINE, texts.status);
    SetItemText(IDC_LEGAL_NOTICE, lang::FormatMessageText(MSG_LEGAL_NOTICE, {lang::ProductTitle(true)}));
    SetItemText(IDC_LANGUAGE_LABEL, lang::LoadMessage(MSG_LANGUAGE_CHOICE));
}

void CDlgStart::Relayout(int dx, int dy) {
    Widen(IDC_LANGUAGE_LIST, dx);
    Widen(IDC_LEGAL_NOTICE, dx);
    // The information text grows both across and down, taking up the extra height.
    Widen(IDC_INFORMATION, dx, dy);
    WidenAndLower(IDC_STATUS_LINE, dx, dy);
}

}  // namespace ui

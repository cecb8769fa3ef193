#pragma once
// The start page (template 132): the language list with flags and what this
// run will do.

#include "classlib/combo_box_ex.h"
#include "lang/languages.h"
#include "ui/wizard_page.h"

#include <array>
#include <string>

namespace ui {

// The languages of the list, in the order it shows them.
constexpr std::array<lang::LanguageIndex, 15> kListedLanguages = {0, 1, 2, 3, 11, 4, 5, 15, 14, 7, 8, 9, 10, 19, 20};

// The two texts of the start page for an installed state: what this run
// will do (control 1016) and what to click (control 1003).
struct StartTexts {
    std::wstring information;
    std::wstring status;
};
StartTexts StartPageTexts(engine::InstalledState state, const std::wstring& installedVersionText);

class CDlgStart : public WizardPage {
public:
    explicit CDlgStart(engine::InstallContext& context) : WizardPage(IDD, context) {}

    void RefreshTexts() override;
    void Relayout(int dx, int dy) override;

    const qcl::ComboBoxEx& languages() const noexcept { return languages_; }

    // Draws the flags of the list for dpi (cells of 18 x 12 pixels at 96
    // dpi) and widens the dropped list to match.
    void ShowFlagsFor(unsigned dpi);

    static constexpr UINT IDD = 132;

protected:
    bool OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    void DoDataExchange(qcl::DataExchange& dx) override;

private:
    void FillLanguages();
    void FitDropDownWidth(unsigned dpi);
    void OnLanguageChanged();

    qcl::ComboBoxEx languages_;
    // The image of each listed language's flag in the list's images (-1:
    // none).
    std::array<int, kListedLanguages.size()> flagImages_{};
};

}  // namespace ui

/*
 * Wraps an image list handle in a move-only owner and drives a ComboBoxEx32 control by sending it
 * messages with COMBOBOXEXITEMW records, whose mask selects which of text, image, selected image
 * and item data are read or written. ComboBoxEx keeps the list it hands to the control in images_,
 * so the list lives as long as the control may draw with it. Item calls go to the attached window,
 * so Attach has to come first.
 */
#include "classlib/combo_box_ex.h"

#include <utility>

namespace qcl {

ImageList::ImageList(int cx, int cy, UINT flags, int initial, int grow) noexcept
    : list_(::ImageList_Create(cx, cy, flags, initial, grow)) {}

ImageList::~ImageList() { reset(); }

// Moving leaves the source empty, so only one owner ever destroys the list.
ImageList::ImageList(ImageList&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}

ImageList& ImageList::operator=(ImageList&& other) noexcept {
    // Self-move is skipped: resetting first would destroy the very list that is about to be taken.
    if (this != &other) {
        reset();
        list_ = std::exchange(other.list_, nullptr);
    }
    return *this;
}

void ImageList::reset() noexcept {
    // exchange clears list_ before the destroy call, so a second reset or the destructor does
    // nothing.
    if (list_ != nullptr) ::ImageList_Destroy(std::exchange(list_, nullptr));
}

int ImageList::AddIcon(HICON icon) noexcept {
    if (list_ == nullptr || icon == nullptr) return -1;
    // Index -1 makes ImageList_ReplaceIcon append; on a list holding 3 icons the new one gets
    // index 3.
    return ::ImageList_ReplaceIcon(list_, -1, icon);
}

int ImageList::Count() const noexcept { return list_ != nullptr ? ::ImageList_GetImageCount(list_) : 0; }

ComboBoxEx::~ComboBoxEx() {
    // The control must not draw with a list that is gone.
    if (control_ != nullptr && ::IsWindow(control_) && images_)
        ::SendMessageW(control_, CBEM_SETIMAGELIST, 0, 0);
}

void ComboBoxEx::SetImageList(ImageList images) noexcept {
    // The handle is sent while the argument still owns it; the move afterwards destroys the old
    // list in images_ only once the control already shows the new one.
    if (control_ != nullptr) ::SendMessageW(control_, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images.get()));
    images_ = std::move(images);
}

int ComboBoxEx::InsertItem(int position, const std::wstring& text, int image, LPARAM data) noexcept {
    COMBOBOXEXITEMW item{};
    // The same index goes into iImage and iSelectedImage so the item keeps its picture while
    // selected.
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
    item.iItem = position;
    item.pszText = const_cast<LPWSTR>(text.c_str());
    item.iImage = image;
    item.iSelectedImage = image;
    item.lParam = data;
    return static_cast<int>(::SendMessageW(control_, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

bool ComboBoxEx::SetItemImage(int position, int image) noexcept {
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
    item.iItem = position;
    item.iImage = image;
    item.iSelectedImage = image;
    // The && short-circuits, so an out-of-range position, such as 5 in a box of 5 items, sends no
    // message at all.
    return position >= 0 && position < Count() &&
           ::SendMessageW(control_, CBEM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)) != 0;
}

std::optional<int> ComboBoxEx::ItemImage(int position) const noexcept {
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_IMAGE;
    item.iItem = position;
    // Negative positions return nothing without sending; CBEM_GETITEMW reports a missing item with
    // zero.
    if (position < 0 || !::SendMessageW(control_, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return std::nullopt;
    return item.iImage;
}

int ComboBoxEx::Count() const noexcept { return static_cast<int>(::SendMessageW(control_, CB_GETCOUNT, 0, 0)); }

std::optional<std::wstring> ComboBoxEx::ItemText(int position) const {
    // The array holds 257 zeroed characters while cchTextMax says 256, so a spare terminator
    // always follows the text.
    wchar_t buffer[257] = {};
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT;
    item.iItem = position;
    item.pszText = buffer;
    item.cchTextMax = 256;
    if (!::SendMessageW(control_, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return std::nullopt;
    // The control may answer with a pointer of its own.
    return std::wstring(item.pszText != nullptr ? item.pszText : buffer);
}

std::optional<LPARAM> ComboBoxEx::ItemData(int position) const noexcept {
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_LPARAM;
    item.iItem = position;
    if (!::SendMessageW(control_, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return std::nullopt;
    return item.lParam;
}

int ComboBoxEx::CurSel() const noexcept { return static_cast<int>(::SendMessageW(control_, CB_GETCURSEL, 0, 0)); }

void ComboBoxEx::SetCurSel(int position) noexcept { ::SendMessageW(control_, CB_SETCURSEL, position, 0); }

HWND ComboBoxEx::ComboControl() const noexcept {
    return reinterpret_cast<HWND>(::SendMessageW(control_, CBEM_GETCOMBOCONTROL, 0, 0));
}

void ComboBoxEx::SetDroppedWidth(int pixels) noexcept {
    HWND combo = ComboControl();
    ::SendMessageW(combo != nullptr ? combo : control_, CB_SETDROPPEDWIDTH, pixels > 0 ? pixels : 0, 0);
}

int ComboBoxEx::DroppedWidth() const noexcept {
    HWND combo = ComboControl();
    return static_cast<int>(::SendMessageW(combo != nullptr ? combo : control_, CB_GETDROPPEDWIDTH, 0, 0));
}

}  // namespace qcl

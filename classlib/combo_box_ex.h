#pragma once
// The extended combo box (items with images) and the image list it shows.

#include <windows.h>
#include <commctrl.h>

#include <optional>
#include <string>

namespace qcl {

// Owner of one image list (ImageList_Destroy).
class ImageList {
public:
    ImageList() noexcept = default;
    // Cells of cx x cy pixels; null (empty owner) when it cannot be created.
    ImageList(int cx, int cy, UINT flags, int initial, int grow) noexcept;
    ~ImageList();
    ImageList(const ImageList&) = delete;
    ImageList& operator=(const ImageList&) = delete;
    ImageList(ImageList&& other) noexcept;
    ImageList& operator=(ImageList&& other) noexcept;

    HIMAGELIST get() const noexcept { return list_; }
    explicit operator bool() const noexcept { return list_ != nullptr; }
    // Appends a copy of the icon; its index, or -1.
    int AddIcon(HICON icon) noexcept;
    int Count() const noexcept;
    void reset() noexcept;

private:
    HIMAGELIST list_ = nullptr;
};

// A ComboBoxEx32 control of a dialog, attached by id. The dialog owns the
// window; this object owns the image list the control shows, and detaches it
// from a still living control before destroying it.
class ComboBoxEx {
public:
    ComboBoxEx() noexcept = default;
    ~ComboBoxEx();
    ComboBoxEx(const ComboBoxEx&) = delete;
    ComboBoxEx& operator=(const ComboBoxEx&) = delete;

    void Attach(HWND control) noexcept { control_ = control; }
    HWND hwnd() const noexcept { return control_; }

    // Gives the control an image list, which this object now owns.
    void SetImageList(ImageList images) noexcept;
    ImageList& images() noexcept { return images_; }
    const ImageList& images() const noexcept { return images_; }

    // Inserts an item at position (-1: at the end) with text, image (also the
    // selected image; -1 for none) and item data. Its position, or -1.
    int InsertItem(int position, const std::wstring& text, int image, LPARAM data) noexcept;
    // Shows another image (also as the selected image) at an item. False
    // when there is no such item.
    bool SetItemImage(int position, int image) noexcept;
    int Count() const noexcept;
    // The item's image; nothing when there is no such item.
    std::optional<int> ItemImage(int position) const noexcept;
    // The item's text (read into 256 characters with the terminator) or data;
    // nothing when there is no such item.
    std::optional<std::wstring> ItemText(int position) const;
    std::optional<LPARAM> ItemData(int position) const noexcept;
    int CurSel() const noexcept;
    void SetCurSel(int position) noexcept;
    // The combo box inside the control.
    HWND ComboControl() const noexcept;
    // Width of the drop-down list (at least 0).
    void SetDroppedWidth(int pixels) noexcept;
    int DroppedWidth() const noexcept;

private:
    HWND control_ = nullptr;
    ImageList images_;
};

}  // namespace qcl

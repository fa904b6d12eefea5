// Control wrappers: the messages each control kind understands, as typed methods over the control's
// handle. Texts are single-byte (the A messages), like the device texts they show.
#pragma once

#include "ui/framework/window.h"

namespace torvik::ui::framework {

class CStatic : public CWindow {};

// A push button; with BS_BITMAP it shows an image, its face, in place of its text.
class CButton : public CWindow {
  public:
    // The button shows `bitmap` from now on; returns the image it showed before. The button does not
    // own the image.
    HBITMAP SetBitmap(HBITMAP bitmap) const;
};

class CListBox : public CWindow {
  public:
    int AddString(const char* text) const;  // index of the new item, or LB_ERR
    int DeleteString(int index) const;      // items left, or LB_ERR
    void ResetContent() const;              // deletes every item at once
    // Reserves room for `items` more items whose texts take `bytes` together (LB_ERRSPACE when there is
    // none).
    int InitStorage(int items, int bytes) const;
    int GetCurSel() const;  // LB_ERR (-1) when nothing is selected
    int SetCurSel(int index) const;
};

// A list view in report mode.
class CListCtrl : public CWindow {
  public:
    // Replaces the whole extended style (a mask of 0); returns the previous style.
    DWORD SetExtendedStyle(DWORD style) const;
    int InsertColumn(int column, const char* title, int format, int width) const;
    int GetItemCount() const;
    bool DeleteItem(int item) const;
    int InsertItem(int item, const char* text) const;  // index of the new row, or -1
    bool SetItemText(int item, int column, const char* text) const;
};

}  // namespace torvik::ui::framework

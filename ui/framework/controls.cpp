/*
 * Turns button, list box and list view operations into single window messages sent through
 * CWindow::Send, and casts each result back to the type the caller expects. The wrappers keep no
 * state beyond the handle they inherit from CWindow, so a control has to be attached, as
 * BindControl does, before its methods are of use. Failures come back as the control's own codes
 * and nothing here throws.
 */
#include "ui/framework/controls.h"

namespace torvik::ui::framework {

HBITMAP CButton::SetBitmap(HBITMAP bitmap) const {
    return reinterpret_cast<HBITMAP>(Send(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
}

int CListBox::AddString(const char* text) const {
    return static_cast<int>(Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int CListBox::DeleteString(int index) const {
    return static_cast<int>(Send(LB_DELETESTRING, index, 0));
}

void CListBox::ResetContent() const {
    Send(LB_RESETCONTENT);
}

int CListBox::InitStorage(int items, int bytes) const {
    return static_cast<int>(Send(LB_INITSTORAGE, static_cast<WPARAM>(items), bytes));
}

int CListBox::GetCurSel() const {
    return static_cast<int>(Send(LB_GETCURSEL));
}

int CListBox::SetCurSel(int index) const {
    return static_cast<int>(Send(LB_SETCURSEL, index, 0));
}

DWORD CListCtrl::SetExtendedStyle(DWORD style) const {
    return static_cast<DWORD>(Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style));
}

int CListCtrl::InsertColumn(int column, const char* title, int format, int width) const {
    LVCOLUMNA description{};
    // The control reads just the fields named in the mask, so a field added below needs its flag
    // here too.
    description.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    description.fmt = format;
    description.cx = width;
    description.pszText = const_cast<char*>(title);
    description.iSubItem = column;
    return static_cast<int>(Send(LVM_INSERTCOLUMNA, column, reinterpret_cast<LPARAM>(&description)));
}

int CListCtrl::GetItemCount() const {
    return static_cast<int>(Send(LVM_GETITEMCOUNT));
}

bool CListCtrl::DeleteItem(int item) const {
    return Send(LVM_DELETEITEM, item) != FALSE;
}

int CListCtrl::InsertItem(int item, const char* text) const {
    LVITEMA row{};
    row.mask = LVIF_TEXT;
    row.iItem = item;
    row.pszText = const_cast<char*>(text);
    // The wanted position travels in row.iItem, so wParam stays 0. A sorting list view may place
    // the row elsewhere, so later calls should use the returned index.
    return static_cast<int>(Send(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&row)));
}

bool CListCtrl::SetItemText(int item, int column, const char* text) const {
    LVITEMA cell{};
    cell.iSubItem = column;
    cell.pszText = const_cast<char*>(text);
    return Send(LVM_SETITEMTEXTA, item, reinterpret_cast<LPARAM>(&cell)) != FALSE;
}

}  // namespace torvik::ui::framework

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

int CListBox::GetCount() const {
    return static_cast<int>(Send(LB_GETCOUNT));
}

std::string CListBox::GetText(int index) const {
    const auto length = Send(LB_GETTEXTLEN, static_cast<WPARAM>(index));
    if (length == LB_ERR) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const auto copied = Send(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied == LB_ERR ? 0 : static_cast<std::size_t>(copied));
    return text;
}

int CListBox::ItemFromPoint(POINT point) const {
    const auto answer = static_cast<DWORD>(
        Send(LB_ITEMFROMPOINT, 0, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y))));
    // The high word says the point lies outside the client area or below the last item.
    return HIWORD(answer) != 0 ? LB_ERR : static_cast<int>(LOWORD(answer));
}

bool CListBox::GetItemRect(int index, RECT& rect) const {
    return Send(LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect)) != LB_ERR;
}

int CListCtrl::GetColumnWidth(int column) const {
    return static_cast<int>(Send(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
}

bool CListCtrl::SetColumnWidth(int column, int width) const {
    return Send(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0)) != FALSE;
}

bool CListCtrl::DeleteAllItems() const {
    return Send(LVM_DELETEALLITEMS) != FALSE;
}

int CListCtrl::GetSelectedItem() const {
    return static_cast<int>(Send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void CListCtrl::SelectItem(int item) const {
    LVITEMA state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    Send(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&state));
}

DWORD CListCtrl::SetExtendedStyle(DWORD style) const {
    return static_cast<DWORD>(Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style));
}

int CListCtrl::InsertColumn(int column, const char* title, int format, int width) const {
    LVCOLUMNA description{};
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
    return static_cast<int>(Send(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&row)));
}

bool CListCtrl::SetItemText(int item, int column, const char* text) const {
    LVITEMA cell{};
    cell.iSubItem = column;
    cell.pszText = const_cast<char*>(text);
    return Send(LVM_SETITEMTEXTA, item, reinterpret_cast<LPARAM>(&cell)) != FALSE;
}

// The check box is the row's state image: 1 unchecked, 2 checked.
bool CListCtrl::GetCheck(int item) const {
    const auto state =
        static_cast<UINT>(Send(LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_STATEIMAGEMASK));
    return ((state & LVIS_STATEIMAGEMASK) >> 12) == 2;
}

void CListCtrl::SetCheck(int item, bool checked) const {
    LVITEMA row{};
    row.stateMask = LVIS_STATEIMAGEMASK;
    row.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    Send(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row));
}

}  // namespace torvik::ui::framework

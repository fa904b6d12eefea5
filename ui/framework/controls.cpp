#include "ui/framework/controls.h"

#include <vector>

namespace torvik::ui::framework {

namespace {

// Longest text read back from a control: far more than any device text.
constexpr int TEXT_LIMIT = 1024;

}  // namespace

HBITMAP CButton::SetBitmap(HBITMAP bitmap) const {
    return reinterpret_cast<HBITMAP>(Send(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
}

HBITMAP CButton::GetBitmap() const {
    return reinterpret_cast<HBITMAP>(Send(BM_GETIMAGE, IMAGE_BITMAP, 0));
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

int CListBox::GetCount() const {
    return static_cast<int>(Send(LB_GETCOUNT));
}

int CListBox::GetCurSel() const {
    return static_cast<int>(Send(LB_GETCURSEL));
}

int CListBox::SetCurSel(int index) const {
    return static_cast<int>(Send(LB_SETCURSEL, index, 0));
}

std::string CListBox::GetItemText(int index) const {
    const auto length = Send(LB_GETTEXTLEN, index, 0);
    if (length == LB_ERR) {
        return {};
    }
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    const auto copied = Send(LB_GETTEXT, index, reinterpret_cast<LPARAM>(buffer.data()));
    return copied == LB_ERR ? std::string() : std::string(buffer.data(), static_cast<std::size_t>(copied));
}

DWORD CListCtrl::SetExtendedStyle(DWORD style) const {
    return static_cast<DWORD>(Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style));
}

DWORD CListCtrl::GetExtendedStyle() const {
    return static_cast<DWORD>(Send(LVM_GETEXTENDEDLISTVIEWSTYLE));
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

int CListCtrl::GetColumnWidth(int column) const {
    return static_cast<int>(Send(LVM_GETCOLUMNWIDTH, column));
}

std::string CListCtrl::GetColumnTitle(int column) const {
    char buffer[TEXT_LIMIT] = {};
    LVCOLUMNA description{};
    description.mask = LVCF_TEXT;
    description.pszText = buffer;
    description.cchTextMax = TEXT_LIMIT;
    if (Send(LVM_GETCOLUMNA, column, reinterpret_cast<LPARAM>(&description)) == FALSE) {
        return {};
    }
    return buffer;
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

std::string CListCtrl::GetItemText(int item, int column) const {
    char buffer[TEXT_LIMIT] = {};
    LVITEMA cell{};
    cell.iSubItem = column;
    cell.pszText = buffer;
    cell.cchTextMax = TEXT_LIMIT;
    const auto copied = Send(LVM_GETITEMTEXTA, item, reinterpret_cast<LPARAM>(&cell));
    return std::string(buffer, copied > 0 ? static_cast<std::size_t>(copied) : 0);
}

}  // namespace torvik::ui::framework

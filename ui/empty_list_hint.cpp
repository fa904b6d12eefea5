/*
 * Draws a text in an empty list box by replacing the window's procedure. Attach stores the object
 * in a window property, through which the static Procedure finds it again, and keeps the former
 * procedure, which still gets the messages not handled here. Painting is taken over only while the
 * hint is shown and the list has no items. Detach undoes both steps, on destruction of either the
 * object or the window.
 */
#include "ui/empty_list_hint.h"

namespace torvik::ui {

namespace {

constexpr char HINT_PROPERTY[] = "TorvikEmptyListHint";

}  // namespace

EmptyListHint::~EmptyListHint() {
    Detach();
}

void EmptyListHint::Attach(HWND list_box, std::string text) {
    Detach();
    m_text = std::move(text);
    m_listBox = list_box;
    // Set before the procedure is replaced, because Procedure finds its object through this
    // property and would otherwise pass messages to DefWindowProcA instead of the list box.
    SetPropA(m_listBox, HINT_PROPERTY, this);
    m_listBoxProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(m_listBox, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EmptyListHint::Procedure)));
}

void EmptyListHint::Detach() {
    if (m_listBox == nullptr) {
        return;
    }
    // The window may be gone already; then there is nothing to restore and only the members are
    // cleared.
    if (IsWindow(m_listBox)) {
        SetWindowLongPtrA(m_listBox, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_listBoxProcedure));
        RemovePropA(m_listBox, HINT_PROPERTY);
    }
    m_listBox = nullptr;
    m_listBoxProcedure = nullptr;
}

void EmptyListHint::Show(bool shown) {
    if (shown == m_shown) {
        return;
    }
    m_shown = shown;
    if (m_listBox != nullptr) {
        InvalidateRect(m_listBox, nullptr, TRUE);
    }
}

// The whole empty area painted at once, as the list box paints it (its parent's colours and brush), then the
// text over it, wrapped at the list's width.
void EmptyListHint::Paint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(m_listBox, &paint);
    // The parent may also set colours on the device context while answering, so the grey text
    // colour is set after this call.
    auto brush = reinterpret_cast<HBRUSH>(SendMessageA(GetParent(m_listBox), WM_CTLCOLORLISTBOX,
                                                       reinterpret_cast<WPARAM>(dc),
                                                       reinterpret_cast<LPARAM>(m_listBox)));
    if (brush == nullptr) {
        brush = GetSysColorBrush(COLOR_WINDOW);
    }
    RECT client{};
    GetClientRect(m_listBox, &client);
    FillRect(dc, &client, brush);
    const HGDIOBJ previous_font =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(m_listBox, WM_GETFONT, 0, 0)));
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    SetBkMode(dc, TRANSPARENT);
    RECT text_area = client;
    InflateRect(&text_area, -3, -2);
    DrawTextA(dc, m_text.c_str(), static_cast<int>(m_text.size()), &text_area,
              DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, previous_font);
    EndPaint(m_listBox, &paint);
}

LRESULT CALLBACK EmptyListHint::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* hint = static_cast<EmptyListHint*>(GetPropA(window, HINT_PROPERTY));
    if (hint == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    // Copied first, because Detach clears the member during WM_NCDESTROY and the message must
    // still reach the list box.
    const WNDPROC list_box_procedure = hint->m_listBoxProcedure;
    switch (message) {
        case WM_PAINT:
            if (hint->m_shown && CallWindowProcA(list_box_procedure, window, LB_GETCOUNT, 0, 0) == 0) {
                hint->Paint();
                return 0;
            }
            break;
        case WM_ERASEBKGND:
            if (hint->m_shown && CallWindowProcA(list_box_procedure, window, LB_GETCOUNT, 0, 0) == 0) {
                return 1;  // the paint fills the whole area itself
            }
            break;
        case LB_ADDSTRING:
        case LB_INSERTSTRING:
            // The list's own drawing takes over with its first item, over an area the hint drew on.
            if (hint->m_shown) {
                // This only marks the area for painting. The WM_PAINT comes after the item is
                // added, when the count is no longer 0, so the list box draws itself.
                InvalidateRect(window, nullptr, TRUE);
            }
            break;
        case WM_NCDESTROY:
            hint->Detach();
            return CallWindowProcA(list_box_procedure, window, message, wParam, lParam);
        default:
            break;
    }
    return CallWindowProcA(list_box_procedure, window, message, wParam, lParam);
}

}  // namespace torvik::ui

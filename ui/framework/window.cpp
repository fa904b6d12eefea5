/*
 * Implements the window wrapper as thin calls on the stored handle, either directly to the
 * platform or through Send. No method changes the object, and failures are passed on as the
 * platform's return value where there is one.
 */
#include "ui/framework/window.h"

namespace torvik::ui::framework {

HWND CWindow::FocusedWindow() {
    return GetFocus();
}

LRESULT CWindow::Send(UINT message, WPARAM wParam, LPARAM lParam) const {
    return SendMessageA(m_hWnd, message, wParam, lParam);
}

bool CWindow::SetText(const std::string& text) const {
    return SetWindowTextA(m_hWnd, text.c_str()) != FALSE;
}

int CWindow::ControlId() const {
    return GetDlgCtrlID(m_hWnd);
}

HWND CWindow::Focus() const {
    return SetFocus(m_hWnd);
}

bool CWindow::IsMinimized() const {
    return IsIconic(m_hWnd) != FALSE;
}

RECT CWindow::ClientRect() const {
    // Zeroed first, so a failed call yields an empty rectangle and not stray values.
    RECT rect{};
    GetClientRect(m_hWnd, &rect);
    return rect;
}

RECT CWindow::WindowRect() const {
    RECT rect{};
    GetWindowRect(m_hWnd, &rect);
    return rect;
}

bool CWindow::Update() const {
    return UpdateWindow(m_hWnd) != FALSE;
}

void CWindow::SetRedraw(bool redraw) const {
    Send(WM_SETREDRAW, redraw ? TRUE : FALSE, 0);
}

bool CWindow::InvalidateWithFrame() const {
    // The two nulls select the whole window. It is only marked here; painting follows with the
    // next WM_PAINT.
    return RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME) != FALSE;
}

HICON CWindow::SetIcon(HICON icon, bool big) const {
    return reinterpret_cast<HICON>(
        Send(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

void CWindow::EraseIconBackground(HDC dc) const {
    Send(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc));
}

CMenu CWindow::SystemMenu() const {
    // FALSE asks for the menu as a copy this window may modify; TRUE would reset it to the
    // default.
    return CMenu(GetSystemMenu(m_hWnd, FALSE));
}

}  // namespace torvik::ui::framework

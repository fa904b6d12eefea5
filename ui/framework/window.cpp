#include "ui/framework/window.h"

#include <algorithm>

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

std::string CWindow::Text() const {
    std::string text(static_cast<std::size_t>(std::max(GetWindowTextLengthA(m_hWnd), 0)) + 1, '\0');
    const int length = GetWindowTextA(m_hWnd, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(length, 0)));
    return text;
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
    return CMenu(GetSystemMenu(m_hWnd, FALSE));
}

void CWindow::Enable(bool enabled) const {
    EnableWindow(m_hWnd, enabled ? TRUE : FALSE);
}

POINT CWindow::ClientToScreen(POINT point) const {
    ::ClientToScreen(m_hWnd, &point);
    return point;
}

POINT CWindow::ScreenToClient(POINT point) const {
    ::ScreenToClient(m_hWnd, &point);
    return point;
}

HFONT CWindow::Font() const {
    return reinterpret_cast<HFONT>(Send(WM_GETFONT));
}

int CWindow::TextWidth(const std::string& text) const {
    HDC dc = GetDC(m_hWnd);
    if (dc == nullptr) {
        return 0;
    }
    HFONT font = Font();
    HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    if (previous != nullptr) {
        SelectObject(dc, previous);
    }
    ReleaseDC(m_hWnd, dc);
    return extent.cx;
}

}  // namespace torvik::ui::framework

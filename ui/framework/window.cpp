#include "ui/framework/window.h"

#include <vector>

namespace torvik::ui::framework {

HWND CWindow::Detach() {
    HWND window = m_hWnd;
    m_hWnd = nullptr;
    return window;
}

LRESULT CWindow::Send(UINT message, WPARAM wParam, LPARAM lParam) const {
    return SendMessageA(m_hWnd, message, wParam, lParam);
}

bool CWindow::Post(UINT message, WPARAM wParam, LPARAM lParam) const {
    return PostMessageA(m_hWnd, message, wParam, lParam) != FALSE;
}

bool CWindow::SetText(const std::string& text) const {
    return SetWindowTextA(m_hWnd, text.c_str()) != FALSE;
}

std::string CWindow::GetText() const {
    const int length = GetWindowTextLengthA(m_hWnd);
    if (length <= 0) {
        return {};
    }
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    const int copied = GetWindowTextA(m_hWnd, buffer.data(), static_cast<int>(buffer.size()));
    return std::string(buffer.data(), copied > 0 ? static_cast<std::size_t>(copied) : 0);
}

int CWindow::ControlId() const {
    return GetDlgCtrlID(m_hWnd);
}

HWND CWindow::Item(int control_id) const {
    return GetDlgItem(m_hWnd, control_id);
}

bool CWindow::IsVisible() const {
    return IsWindowVisible(m_hWnd) != FALSE;
}

bool CWindow::IsEnabled() const {
    return IsWindowEnabled(m_hWnd) != FALSE;
}

bool CWindow::Enable(bool enable) const {
    return EnableWindow(m_hWnd, enable ? TRUE : FALSE) != FALSE;
}

bool CWindow::Show(int show_command) const {
    return ShowWindow(m_hWnd, show_command) != FALSE;
}

HWND CWindow::Focus() const {
    return SetFocus(m_hWnd);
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

bool CWindow::Invalidate(bool erase) const {
    return InvalidateRect(m_hWnd, nullptr, erase ? TRUE : FALSE) != FALSE;
}

bool CWindow::InvalidateWithFrame() const {
    return RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME) != FALSE;
}

HICON CWindow::SetIcon(HICON icon, bool big) const {
    return reinterpret_cast<HICON>(
        Send(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

}  // namespace torvik::ui::framework

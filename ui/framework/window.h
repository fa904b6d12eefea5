// A non-owning, non-copyable handle of one window: typed methods over one HWND, one SendMessage each,
// BOOL turned into bool here at the edge. Whoever created the window destroys it.
#pragma once

#include <string>

#include "ui/framework/menu.h"
#include "ui/framework/win32.h"

namespace torvik::ui::framework {

class CWindow {
  public:
    CWindow() = default;
    explicit CWindow(HWND window) : m_hWnd(window) {}
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;
    virtual ~CWindow() = default;

    void Attach(HWND window) { m_hWnd = window; }
    HWND Handle() const { return m_hWnd; }

    // The window of this thread that has the keyboard focus, or null.
    static HWND FocusedWindow();

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // Single-byte text, as the devices send it.
    bool SetText(const std::string& text) const;

    int ControlId() const;
    HWND Focus() const;  // gives this window the focus; the window that had it, or null
    bool IsMinimized() const;
    RECT ClientRect() const;
    RECT WindowRect() const;
    bool Update() const;  // carries out a pending paint now
    // Whether the window draws its changes (WM_SETREDRAW); drawing switched back on does not repaint.
    void SetRedraw(bool redraw) const;
    // The client area and the frame (scroll bars included) are to be drawn again, erased first.
    bool InvalidateWithFrame() const;
    HICON SetIcon(HICON icon, bool big) const;
    // The background under the minimized window's icon is drawn on `dc` (WM_ICONERASEBKGND).
    void EraseIconBackground(HDC dc) const;
    // The window's system menu, which the system owns; empty when the window has none.
    CMenu SystemMenu() const;

  protected:
    HWND m_hWnd = nullptr;
};

}  // namespace torvik::ui::framework

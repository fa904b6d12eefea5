// Drives a window that runs on the test's main thread (the UI thread) from a second thread, as a user
// would: by posted clicks, keys and mouse messages, reading the controls back by message.
//
// Synchronisation: the driver posts a marker to a probe window of the UI thread after its input; posted
// messages are retrieved in order, so once the probe has seen the marker every handler that the input
// ran (a scan, a query) has returned, or a modal box of its own is waiting for input.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ui/framework/win32.h"

namespace torvik::gui_tests {

using namespace std::chrono_literals;

class Driver {
  public:
    // Made on the UI thread, before the window runs.
    Driver();
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // --- Called from the driver thread ---

    // The visible top-level window of the UI thread with this caption (null after the timeout).
    HWND WaitForWindow(const std::string& caption, std::chrono::milliseconds timeout = 20s) const;
    // Waits until no visible window of the UI thread has this caption.
    bool WaitForNoWindow(const std::string& caption, std::chrono::milliseconds timeout = 20s) const;
    // Every handler that the input posted so far ran has returned (or waits in a modal box), or the run
    // has ended.
    void Sync() const;
    // Runs `action` on the UI thread (when it next retrieves a message) and waits for it.
    void OnUi(const std::function<void()>& action) const;

    void Click(HWND dialog, int control_id) const;
    // Moves the focus to the control, as Tab would (WM_NEXTDLGCTL).
    void Focus(HWND dialog, int control_id) const;
    // A key pressed and released on the window that has the UI thread's focus.
    void PressKey(UINT virtual_key) const;
    // A left click (or double click) on item `index` of a list box, with the mouse.
    void ClickListItem(HWND list_box, int index, bool double_click = false) const;
    // A right click on item `index` of a list box; the point clicked, in screen coordinates.
    POINT RightClickListItem(HWND list_box, int index) const;
    // A command as a menu sends it (WM_COMMAND, code 0).
    void Command(HWND window, int command_id) const;
    // The popup menu the UI thread shows (null after the timeout), and waiting until none shows.
    HWND WaitForMenu(std::chrono::milliseconds timeout = 20s) const;
    bool WaitForNoMenu(std::chrono::milliseconds timeout = 20s) const;
    // The window that has the UI thread's keyboard focus.
    HWND FocusedWindow() const;
    // Every visible top-level window of the UI thread.
    std::vector<HWND> TopWindows() const;
    // Ends whatever still runs: boxes with OK, then the window with Cancel.
    void CloseEverything(HWND main_window) const;

    DWORD UiThread() const { return m_uiThread; }

    // Called on the UI thread once its run has returned: nothing retrieves the markers any more.
    void MarkFinished() const { SetEvent(m_finished); }

  private:
    static LRESULT CALLBACK ProbeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    DWORD m_uiThread;
    HWND m_probe;
    HANDLE m_marker;
    HANDLE m_finished;
};

// Reading controls back (any thread).
std::string TextOf(HWND window);
std::string ControlText(HWND dialog, int control_id);
std::vector<std::string> ListBoxItems(HWND list_box);
std::string ListViewCell(HWND list_view, int row, int column);
int ListViewRowCount(HWND list_view);
// The texts of a window's children, in Z order (a message box's text among them).
std::vector<std::string> ChildTexts(HWND window);

// Writes what the screen shows of `window` (frame included) to a 24-bit .bmp file.
bool SaveWindowImage(HWND window, const std::string& path);
// The same for a rectangle of the screen, and for a window's client area (Wine, with no window manager
// on the display, draws no caption: the client area is what shows of a dialog).
bool SaveScreenImage(const RECT& area, const std::string& path);
bool SaveClientImage(HWND window, const std::string& path);
// Has the window and its controls (and `also`, when given) paint everything now and gives the display a
// moment to show it, for a screenshot.
void PaintForScreenshot(const Driver& driver, HWND window, HWND also = nullptr);
// Where the GUI tests leave their screenshots (a Windows path), or empty when no one asked for them.
std::string ArtifactsDirectory();

// The clipboard's Unicode text as single bytes (each character below 256), and replacing it.
std::string ClipboardText();
void SetClipboardText(const std::string& text);

}  // namespace torvik::gui_tests

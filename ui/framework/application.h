// The application object and what belongs to the program as a whole: its string table and its message
// boxes, captioned with its name (string 0xE000 of the string table, or else the executable's file name
// without its extension).
#pragma once

#include <string>

#include "ui/framework/window.h"

namespace torvik::ui::framework {

class CWinApp {
  public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Runs once; true goes on to a message loop of the application's own.
    virtual bool StartApplication() = 0;
    // What WinMain runs: StartApplication, then the loop if it asked for one; the program's exit code.
    int Run();

    // The main window's handle while it exists, or null.
    HWND MainWindow() const { return m_mainWindow != nullptr ? m_mainWindow->Handle() : nullptr; }
    void SetMainWindow(CWindow* window) { m_mainWindow = window; }

  private:
    CWindow* m_mainWindow = nullptr;
};

// The one application object, or null when none exists (a test that runs a dialog by itself).
CWinApp* CurrentApplication();

// The text of string `string_id`; empty when the string table has none.
std::string LoadResourceString(UINT string_id);

// A modal message box captioned with the application name, with OK and an exclamation icon.
void ShowMessageBox(HWND owner, const std::string& text);

}  // namespace torvik::ui::framework

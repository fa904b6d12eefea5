// The application object and what belongs to the program as a whole: its name, its string table and
// its message boxes.
#pragma once

#include <string>

#include "ui/framework/window.h"

namespace torvik::ui::framework {

class CWinApp {
  public:
    // `application_name` null: string 0xE000 of the string table, or else the executable's file name
    // without its extension.
    explicit CWinApp(const char* application_name = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Runs once; true goes on to a message loop of the application's own.
    virtual bool StartApplication() = 0;
    // What WinMain runs: StartApplication, then the loop if it asked for one; the program's exit code.
    int Run();

    const std::string& ApplicationName() const;
    // The main window's handle while it exists, or null.
    HWND MainWindow() const { return m_mainWindow != nullptr ? m_mainWindow->Handle() : nullptr; }
    void SetMainWindow(CWindow* window) { m_mainWindow = window; }

  private:
    mutable std::string m_applicationName;
    CWindow* m_mainWindow = nullptr;
};

// The one application object, or null when none exists (a test that runs a dialog by itself).
CWinApp* CurrentApplication();

// The application's name: the application object's, or worked out the same way without one.
std::string ApplicationName();

// The text of string `string_id`; empty when the string table has none.
std::string LoadResourceString(UINT string_id);

// A modal message box captioned with the application name; OK and an exclamation icon unless told.
int ShowMessageBox(HWND owner, const std::string& text, UINT type = MB_OK | MB_ICONEXCLAMATION);

}  // namespace torvik::ui::framework

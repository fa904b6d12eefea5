// A non-owning handle of one menu: typed methods over one HMENU.
#pragma once

#include <string>

#include "ui/framework/win32.h"

namespace torvik::ui::framework {

class CMenu {
  public:
    explicit CMenu(HMENU menu) : m_menu(menu) {}

    HMENU Handle() const { return m_menu; }
    explicit operator bool() const { return m_menu != nullptr; }

    bool AppendSeparator() const;
    // An item with single-byte `text` that sends `command` (WM_COMMAND, or WM_SYSCOMMAND in a system menu).
    bool AppendItem(UINT command, const std::string& text) const;
    // The item that sends `command` can be chosen, or is shown greyed.
    void EnableItem(UINT command, bool enabled) const;
    // Shows this popup menu with its top left corner at `at` (screen coordinates), kept on the screen, until
    // the user chooses an item or dismisses it; the chosen item's command is then posted to `owner` as
    // WM_COMMAND. False when the menu could not be shown.
    bool TrackPopup(HWND owner, POINT at) const;

  private:
    HMENU m_menu;
};

// A menu loaded from the program's resources, destroyed when it goes.
class CMenuResource {
  public:
    explicit CMenuResource(UINT resource_id);
    ~CMenuResource();
    CMenuResource(const CMenuResource&) = delete;
    CMenuResource& operator=(const CMenuResource&) = delete;

    // The popup menu at `position` of the menu bar the resource describes; empty when there is none.
    CMenu Popup(int position) const;

  private:
    HMENU m_menu;
};

}  // namespace torvik::ui::framework

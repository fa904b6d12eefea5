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

  private:
    HMENU m_menu;
};

}  // namespace torvik::ui::framework

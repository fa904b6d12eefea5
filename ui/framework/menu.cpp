/*
 * Appends separators and text items to the end of a menu and reports success as bool.
 */
#include "ui/framework/menu.h"

namespace torvik::ui::framework {

bool CMenu::AppendSeparator() const {
    return AppendMenuA(m_menu, MF_SEPARATOR, 0, nullptr) != FALSE;
}

bool CMenu::AppendItem(UINT command, const std::string& text) const {
    return AppendMenuA(m_menu, MF_STRING, command, text.c_str()) != FALSE;
}

}  // namespace torvik::ui::framework

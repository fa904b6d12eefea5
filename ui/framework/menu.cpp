#include "ui/framework/menu.h"

namespace torvik::ui::framework {

bool CMenu::AppendSeparator() const {
    return AppendMenuA(m_menu, MF_SEPARATOR, 0, nullptr) != FALSE;
}

bool CMenu::AppendItem(UINT command, const std::string& text) const {
    return AppendMenuA(m_menu, MF_STRING, command, text.c_str()) != FALSE;
}

void CMenu::EnableItem(UINT command, bool enabled) const {
    EnableMenuItem(m_menu, command, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

bool CMenu::TrackPopup(HWND owner, POINT at) const {
    // The owner must be the foreground window, or a click elsewhere would leave the menu open.
    SetForegroundWindow(owner);
    const BOOL shown =
        TrackPopupMenu(m_menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr);
    return shown != FALSE;
}

CMenuResource::CMenuResource(UINT resource_id)
    : m_menu(LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resource_id))) {}

CMenuResource::~CMenuResource() {
    if (m_menu != nullptr) {
        DestroyMenu(m_menu);
    }
}

CMenu CMenuResource::Popup(int position) const {
    return CMenu(m_menu != nullptr ? GetSubMenu(m_menu, position) : nullptr);
}

}  // namespace torvik::ui::framework

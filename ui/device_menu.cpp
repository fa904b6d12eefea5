/*
 * Decides when the device menu opens, where it opens and which items can be chosen. DeviceMenuKey
 * sorts the keyboard messages, DeviceMenuPosition turns the point of the request into a screen
 * position, and ShowDeviceMenu loads the menu, enables or disables its commands together and
 * tracks it. No state is kept between calls.
 */
#include "ui/device_menu.h"

#include <algorithm>

#include "res/resource.h"
#include "ui/framework/menu.h"

namespace torvik::ui {

namespace {

constexpr UINT DEVICE_COMMANDS[] = {ID_DEVICE_OPEN_WEB_PAGE, ID_DEVICE_OPEN_SHARES, ID_DEVICE_COPY_ADDRESS,
                                    ID_DEVICE_COPY_MAC, ID_DEVICE_WAKE};

}  // namespace

bool IsKeyboardInvocation(POINT at) {
    return at.x == -1 && at.y == -1;
}

MenuKey DeviceMenuKey(const MSG& message) {
    const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    const bool up = message.message == WM_KEYUP || message.message == WM_SYSKEYUP;
    if (!down && !up) {
        return MenuKey::Other;
    }
    if (message.wParam == VK_APPS) {
        return up ? MenuKey::Opens : MenuKey::Swallowed;
    }
    // GetKeyState sets the high bit while a key is down, which makes its result negative.
    if (message.wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0) {
        return down ? MenuKey::Opens : MenuKey::Swallowed;
    }
    return MenuKey::Other;
}

POINT DeviceMenuPosition(const framework::CListBox& list_box, POINT at) {
    if (!IsKeyboardInvocation(at)) {
        return at;
    }
    const RECT client = list_box.ClientRect();
    POINT corner{client.left, client.top};
    RECT item{};
    const int selection = list_box.GetCurSel();
    if (selection >= 0 && list_box.GetItemRect(selection, item) && item.bottom > client.top &&
        item.top < client.bottom) {
        // A selected item cut off by the lower edge still counts as visible, so the menu is held
        // at that edge: with a client bottom of 200, an item from 190 to 206 puts it at 200.
        corner = POINT{item.left, std::min(item.bottom, client.bottom)};
    }
    return list_box.ClientToScreen(corner);
}

bool ShowDeviceMenu(HWND owner, POINT at, bool device_selected) {
    const framework::CMenuResource resource(IDR_DEVICE_MENU);
    const framework::CMenu menu = resource.Popup(0);
    if (!menu) {
        return false;
    }
    for (const UINT command : DEVICE_COMMANDS) {
        menu.EnableItem(command, device_selected);
    }
    return menu.TrackPopup(owner, at);
}

}  // namespace torvik::ui

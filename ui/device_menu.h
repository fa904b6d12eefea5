// The device menu of the main window's device list: Open Web Page, Open Shares, Copy Address, Copy MAC
// Address, Wake. It opens on a right click, the menu key and Shift+F10 (the system's WM_CONTEXTMENU);
// the chosen item comes back to the window as WM_COMMAND, to run as the window's other commands run.
#pragma once

#include "ui/framework/controls.h"

namespace torvik::ui {

// True when WM_CONTEXTMENU came from the keyboard rather than the mouse.
bool IsKeyboardInvocation(POINT at);

// The keys that ask for the menu, as the window's loop sees them before the focused control does: the
// menu key opens it on its release, Shift+F10 on its press. The other half of each stroke goes nowhere:
// the control's default handling would ask for the menu a second time, or (F10's release) put the window
// in menu mode.
enum class MenuKey { Other, Opens, Swallowed };
MenuKey DeviceMenuKey(const MSG& message);

// The point WM_CONTEXTMENU gives for the keyboard.
inline constexpr POINT KEYBOARD_INVOCATION{-1, -1};

// Where the menu opens, in screen coordinates: at the mouse, or for the keyboard under the selected item
// (at the top of the list when nothing is selected or the item is scrolled out of sight).
POINT DeviceMenuPosition(const framework::CListBox& list_box, POINT at);

// Opens the menu over `owner` at `at` and returns when it closes; its items can be chosen only while a
// device is selected. False when the menu could not be shown.
bool ShowDeviceMenu(HWND owner, POINT at, bool device_selected);

}  // namespace torvik::ui

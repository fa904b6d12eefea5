// Declarative message maps: a static table per dialog class that binds a window message, or a control
// notification (code and control id), to a member function. A class's table names its base class's
// table, which is searched when no entry of its own matches.
#pragma once

#include <span>

#include "ui/framework/win32.h"

namespace torvik::ui::framework {

class CDialog;

// What a handler answers: `handled` false lets the dialog manager do its default processing; `value` is
// the message's result.
struct MessageResult {
    bool handled = false;
    LRESULT value = 0;
};

using MessageHandler = MessageResult (*)(CDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
    UINT first_message;  // WM_COMMAND for a control notification
    UINT last_message;   // the same as first_message, or the end of a range (the control-colour requests)
    UINT code;           // notification code, for WM_COMMAND only
    UINT control_id;     // control identifier, for WM_COMMAND only
    MessageHandler handler;
};

struct MessageMap {
    const MessageMap* base;
    std::span<const MessageMapEntry> entries;
};

// The first entry of `map` or of its bases that handles the message, or null.
const MessageMapEntry* FindHandler(const MessageMap& map, UINT message, WPARAM wParam);

namespace message_map_detail {

template <typename Member>
struct MemberOf;
template <typename Class, typename Result, typename... Arguments>
struct MemberOf<Result (Class::*)(Arguments...)> {
    using type = Class;
};
template <auto Member>
using ClassOf = typename MemberOf<decltype(Member)>::type;

template <auto Member>
ClassOf<Member>& Target(CDialog& dialog) {
    return static_cast<ClassOf<Member>&>(dialog);
}

}  // namespace message_map_detail

// void Member(): a notification `code` from control `control_id` (BN_CLICKED, LBN_SELCHANGE, ...).
template <auto Member>
constexpr MessageMapEntry OnCommand(UINT code, UINT control_id) {
    return {WM_COMMAND, WM_COMMAND, code, control_id, [](CDialog& dialog, UINT, WPARAM, LPARAM) {
                (message_map_detail::Target<Member>(dialog).*Member)();
                return MessageResult{true, 0};
            }};
}

// void Member(UINT command, LPARAM parameter): WM_SYSCOMMAND.
template <auto Member>
constexpr MessageMapEntry OnSysCommand() {
    return {WM_SYSCOMMAND, WM_SYSCOMMAND, 0, 0, [](CDialog& dialog, UINT, WPARAM wParam, LPARAM lParam) {
                (message_map_detail::Target<Member>(dialog).*Member)(static_cast<UINT>(wParam), lParam);
                return MessageResult{true, 0};
            }};
}

// void Member(): WM_PAINT.
template <auto Member>
constexpr MessageMapEntry OnPaint() {
    return {WM_PAINT, WM_PAINT, 0, 0, [](CDialog& dialog, UINT, WPARAM, LPARAM) {
                (message_map_detail::Target<Member>(dialog).*Member)();
                return MessageResult{true, 0};
            }};
}

// HICON Member(): WM_QUERYDRAGICON.
template <auto Member>
constexpr MessageMapEntry OnQueryDragIcon() {
    return {WM_QUERYDRAGICON, WM_QUERYDRAGICON, 0, 0, [](CDialog& dialog, UINT, WPARAM, LPARAM) {
                const HICON icon = (message_map_detail::Target<Member>(dialog).*Member)();
                return MessageResult{true, reinterpret_cast<LRESULT>(icon)};
            }};
}

// HBRUSH Member(HDC dc, HWND control, UINT kind): every control-colour request (WM_CTLCOLORMSGBOX to
// WM_CTLCOLORSTATIC; `kind` is the message). A null brush answer means the default answer.
template <auto Member>
constexpr MessageMapEntry OnControlColour() {
    return {WM_CTLCOLORMSGBOX, WM_CTLCOLORSTATIC, 0, 0,
            [](CDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam) {
                const HBRUSH brush = (message_map_detail::Target<Member>(dialog).*Member)(
                    reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), message);
                return MessageResult{brush != nullptr, reinterpret_cast<LRESULT>(brush)};
            }};
}

// void Member(HWND window, POINT at): WM_CONTEXTMENU. `window` is where the user asked for the menu; `at`
// is in screen coordinates, or -1,-1 when the keyboard asked (the menu key, Shift+F10).
template <auto Member>
constexpr MessageMapEntry OnContextMenu() {
    return {WM_CONTEXTMENU, WM_CONTEXTMENU, 0, 0, [](CDialog& dialog, UINT, WPARAM wParam, LPARAM lParam) {
                const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
                (message_map_detail::Target<Member>(dialog).*Member)(reinterpret_cast<HWND>(wParam), at);
                return MessageResult{true, 0};
            }};
}

// void Member(UINT_PTR timer): WM_TIMER of a timer the dialog set.
template <auto Member>
constexpr MessageMapEntry OnTimer() {
    return {WM_TIMER, WM_TIMER, 0, 0, [](CDialog& dialog, UINT, WPARAM wParam, LPARAM) {
                (message_map_detail::Target<Member>(dialog).*Member)(static_cast<UINT_PTR>(wParam));
                return MessageResult{true, 0};
            }};
}

}  // namespace torvik::ui::framework

/*
 * Holds the program-wide services: the one application object, its message loop, string table
 * lookups and captioned message boxes. The constructor registers the object that
 * CurrentApplication returns, and Run calls StartApplication before it enters the loop.
 * ShowMessageBox takes its caption from the string table, or from the executable's name if that
 * string is empty.
 */
#include "ui/framework/application.h"

#include <string_view>

namespace torvik::ui::framework {

namespace {

constexpr UINT APPLICATION_TITLE_STRING = 0xE000;

CWinApp* the_application = nullptr;

std::string ExecutableBaseName() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string_view name(path, length);
    if (const auto slash = name.find_last_of("\\/"); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    // The directory is already gone, so a dot in a folder name does no harm; only the last dot
    // counts, and my.tool.exe gives my.tool.
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    return std::string(name);
}

std::string ApplicationName() {
    std::string title = LoadResourceString(APPLICATION_TITLE_STRING);
    return title.empty() ? ExecutableBaseName() : title;
}

}  // namespace

CWinApp::CWinApp() {
    the_application = this;
}

CWinApp::~CWinApp() {
    if (the_application == this) {
        the_application = nullptr;
    }
}

int CWinApp::Run() {
    if (!StartApplication()) {
        return 0;
    }
    MSG message{};
    // GetMessageA returns 0 for WM_QUIT and -1 on an error; both end the loop. After WM_QUIT,
    // wParam holds the exit code.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}

CWinApp* CurrentApplication() {
    return the_application;
}

std::string LoadResourceString(UINT string_id) {
    // A string table entry holds at most 4097 characters of UTF-16; the A call converts it.
    char buffer[4100] = {};
    const int length =
        LoadStringA(GetModuleHandleA(nullptr), string_id, buffer, static_cast<int>(sizeof buffer));
    return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void ShowMessageBox(HWND owner, const std::string& text) {
    const std::string caption = ApplicationName();
    MessageBoxA(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace torvik::ui::framework

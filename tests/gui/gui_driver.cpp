/*
 * Feeds input to the windows of one UI thread from a second thread and reads back what they show.
 * Most input is posted and followed by a marker to a hidden probe window; both pass through the
 * same queue, so the marker's arrival means the input was handled. Work that must happen on the UI
 * thread is sent to the same probe. Windows and menus are awaited by polling against a deadline.
 * The free functions read controls, use the clipboard and save pictures of the screen.
 */
#include "tests/gui/gui_driver.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace torvik::gui_tests {

namespace {

// Private message numbers from the WM_APP range, which the system leaves to programs. Only the
// probe's window procedure gives them a meaning.
constexpr UINT MARKER_MESSAGE = WM_APP + 1;
constexpr UINT RUN_MESSAGE = WM_APP + 2;
constexpr auto POLL = 20ms;

}  // namespace

// Binds the driver to the calling thread, whose id it keeps and whose queue will serve the probe.
// The marker event resets itself after one wait, while the finished event stays set, so every Sync
// after the end of the run returns at once.
Driver::Driver()
    : m_uiThread(GetCurrentThreadId()),
      m_marker(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_finished(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    // The class is registered once per process, because registering the same name again would fail
    // for the second Driver.
    static const ATOM probe_class = [] {
        WNDCLASSA description{};
        description.lpfnWndProc = &Driver::ProbeProcedure;
        description.hInstance = GetModuleHandleA(nullptr);
        description.lpszClassName = "TorvikGuiTestProbe";
        return RegisterClassA(&description);
    }();
    // A message-only window that is never visible, so TopWindows leaves it out.
    m_probe = CreateWindowExA(0, MAKEINTATOM(probe_class), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    // ProbeProcedure is static and has no Driver to ask, so the window itself carries the event to
    // set.
    SetWindowLongPtrA(m_probe, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_marker));
}

// A window can be destroyed only by the thread that created it, so the Driver has to end on the UI
// thread. The probe goes before the event it signals.
Driver::~Driver() {
    DestroyWindow(m_probe);
    CloseHandle(m_marker);
    CloseHandle(m_finished);
}

LRESULT CALLBACK Driver::ProbeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MARKER_MESSAGE) {
        SetEvent(reinterpret_cast<HANDLE>(GetWindowLongPtrA(window, GWLP_USERDATA)));
        return 0;
    }
    // The parameter points to the function object that OnUi was given, and the call happens here,
    // on the UI thread.
    if (message == RUN_MESSAGE) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A snapshot: a window in the result may close before the caller uses it. The lambda captures
// nothing, as a system callback requires, so the vector travels through the LPARAM.
std::vector<HWND> Driver::TopWindows() const {
    std::vector<HWND> windows;
    EnumThreadWindows(
        m_uiThread,
        [](HWND window, LPARAM found) {
            if (IsWindowVisible(window)) {
                reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// The caption must match exactly. The search comes before the deadline test, so a timeout of zero
// means one look. Reading a caption sends a message to the UI thread, so a look can itself last as
// long as that thread is busy.
HWND Driver::WaitForWindow(const std::string& caption, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        for (HWND window : TopWindows()) {
            if (TextOf(window) == caption) {
                return window;
            }
        }
        std::this_thread::sleep_for(POLL);
    } while (std::chrono::steady_clock::now() < deadline);
    return nullptr;
}

// Also true at once if the window has not appeared yet, so wait for it to show before waiting for
// it to go.
bool Driver::WaitForNoWindow(const std::string& caption, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        bool found = false;
        for (HWND window : TopWindows()) {
            found = found || TextOf(window) == caption;
        }
        if (!found) {
            return true;
        }
        std::this_thread::sleep_for(POLL);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void Driver::Sync() const {
    // Clears a marker left from an earlier wait before posting the new one; in the other order the
    // new marker could be lost.
    ResetEvent(m_marker);
    PostMessageA(m_probe, MARKER_MESSAGE, 0, 0);
    const HANDLE ends[] = {m_marker, m_finished};
    // Either event ends the wait. If a handler has opened a modal box, the box's own message loop
    // delivers the marker, so this returns with the box still open.
    if (WaitForMultipleObjects(2, ends, FALSE, 30000) == WAIT_TIMEOUT) {
        throw std::runtime_error("the UI thread did not come back within 30 s");
    }
}

// The message is sent, not posted, so the call returns after the action has run and the action may
// use the caller's locals. Sent messages are handled ahead of posted ones: call Sync first if
// earlier input must be finished.
void Driver::OnUi(const std::function<void()>& action) const {
    DWORD_PTR ignored = 0;
    if (SendMessageTimeoutA(m_probe, RUN_MESSAGE, 0, reinterpret_cast<LPARAM>(&action), SMTO_NORMAL, 30000,
                            &ignored) == 0) {
        throw std::runtime_error("the UI thread did not run the action within 30 s");
    }
}

// Posts the notification a clicked button would send to its dialog. The button itself gets no
// mouse input.
void Driver::Click(HWND dialog, int control_id) const {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(control_id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, control_id)));
    Sync();
}

void Driver::Focus(HWND dialog, int control_id) const {
    // TRUE says that the first parameter is a control's handle and not a direction to move in.
    PostMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, control_id)), TRUE);
    Sync();
}

// GetFocus answers only for the calling thread, so the UI thread's state is asked for instead. The
// call fails unless cbSize is set, and a failure gives null.
HWND Driver::FocusedWindow() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(m_uiThread, &info) != FALSE ? info.hwndFocus : nullptr;
}

void Driver::PressKey(UINT virtual_key) const {
    HWND target = FocusedWindow();
    if (target == nullptr) {
        throw std::runtime_error("no window of the UI thread has the focus");
    }
    // The scan code goes into bits 16 to 23 above a repeat count of 1, and the release adds bits
    // 30 and 31. For scan code 0x1C the press carries 0x001C0001 and the release 0xC01C0001.
    const UINT scan_code = MapVirtualKeyA(virtual_key, MAPVK_VK_TO_VSC);
    PostMessageA(target, WM_KEYDOWN, virtual_key, 1 | (static_cast<LPARAM>(scan_code) << 16));
    PostMessageA(target, WM_KEYUP, virtual_key,
                 1 | (static_cast<LPARAM>(scan_code) << 16) | (LPARAM{1} << 30) | (LPARAM{1} << 31));
    Sync();
}

// Aims 4 pixels in from the item's left edge, halfway down: an item from y = 16 to 32 is clicked
// at y = 24. The item must be scrolled into view to lie inside the client area. A double click is
// the double-click message alone, with no single click before it.
void Driver::ClickListItem(HWND list_box, int index, bool double_click) const {
    RECT item{};
    SendMessageA(list_box, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item));
    const LPARAM at = MAKELPARAM(item.left + 4, (item.top + item.bottom) / 2);
    PostMessageA(list_box, double_click ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(list_box, WM_LBUTTONUP, 0, at);
    Sync();
}

// Does not call Sync; the caller waits for the menu instead.
POINT Driver::RightClickListItem(HWND list_box, int index) const {
    RECT item{};
    SendMessageA(list_box, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item));
    POINT at{item.left + 4, (item.top + item.bottom) / 2};
    PostMessageA(list_box, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
    PostMessageA(list_box, WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    // Converted only after posting, because mouse button messages carry client coordinates while
    // the caller compares with screen positions.
    ClientToScreen(list_box, &at);
    return at;
}

void Driver::Command(HWND window, int command_id) const {
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(command_id, 0), 0);
    Sync();
}

namespace {

// "#32768" is the system's window class for popup menus. Returning FALSE stops the enumeration at
// the first visible one; null means none shows.
HWND ShownMenu(DWORD thread) {
    HWND found = nullptr;
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM result) {
            char name[16] = {};
            GetClassNameA(window, name, sizeof name);
            if (IsWindowVisible(window) && std::string(name) == "#32768") {
                *reinterpret_cast<HWND*>(result) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace

HWND Driver::WaitForMenu(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (HWND menu = ShownMenu(m_uiThread); menu != nullptr) {
            return menu;
        }
        std::this_thread::sleep_for(POLL);
    } while (std::chrono::steady_clock::now() < deadline);
    return nullptr;
}

// True means only that the menu's window is gone. The chosen command may still be waiting, so call
// Sync before checking its effect.
bool Driver::WaitForNoMenu(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (ShownMenu(m_uiThread) == nullptr) {
            return true;
        }
        std::this_thread::sleep_for(POLL);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Repeats because closing one box may bring up another or let the main window act on its Cancel.
// It only posts and sleeps, so a busy UI thread cannot block it, and it gives up after ten rounds
// of 100 ms, about a second.
void Driver::CloseEverything(HWND main_window) const {
    for (int round = 0; round < 10 && IsWindow(main_window); ++round) {
        for (HWND window : TopWindows()) {
            if (window != main_window) {
                PostMessageA(window, WM_COMMAND, IDOK, 0);
            }
        }
        PostMessageA(main_window, WM_COMMAND, IDCANCEL, 0);
        std::this_thread::sleep_for(100ms);
    }
}

// Text beyond 1023 characters is cut off.
std::string TextOf(HWND window) {
    char text[1024] = {};
    const auto length = SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::string ControlText(HWND dialog, int control_id) {
    return TextOf(GetDlgItem(dialog, control_id));
}

std::vector<std::string> ListBoxItems(HWND list_box) {
    std::vector<std::string> items;
    // An error count of -1 skips the loop and gives an empty list.
    const auto count = SendMessageA(list_box, LB_GETCOUNT, 0, 0);
    for (LRESULT index = 0; index < count; ++index) {
        char text[1024] = {};
        const auto length = SendMessageA(list_box, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text));
        items.emplace_back(text, length > 0 ? static_cast<std::size_t>(length) : 0);
    }
    return items;
}

// The row goes in the message's first parameter, and the structure carries the column and the
// buffer. An empty result can mean an empty cell or no such row.
std::string ListViewCell(HWND list_view, int row, int column) {
    char text[1024] = {};
    LVITEMA cell{};
    cell.iSubItem = column;
    cell.pszText = text;
    cell.cchTextMax = sizeof text;
    const auto length = SendMessageA(list_view, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&cell));
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

int ListViewRowCount(HWND list_view) {
    return static_cast<int>(SendMessageA(list_view, LVM_GETITEMCOUNT, 0, 0));
}

std::vector<std::string> ChildTexts(HWND window) {
    std::vector<std::string> texts;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        texts.push_back(TextOf(child));
    }
    return texts;
}

bool SaveWindowImage(HWND window, const std::string& path) {
    RECT frame{};
    GetWindowRect(window, &frame);
    return SaveScreenImage(frame, path);
}

bool SaveClientImage(HWND window, const std::string& path) {
    RECT client{};
    GetClientRect(window, &client);
    // Treats the rectangle as two points, its upper left and lower right corners, and maps both to
    // screen coordinates.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return SaveScreenImage(client, path);
}

void PaintForScreenshot(const Driver& driver, HWND window, HWND also) {
    driver.OnUi([&] {
        for (HWND painted : {window, also}) {
            if (painted != nullptr) {
                RedrawWindow(painted, nullptr, nullptr,
                             RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
            }
        }
        // Drawing calls are batched per thread, so the flush has to happen on the thread that
        // painted.
        GdiFlush();
    });
    std::this_thread::sleep_for(300ms);
}

std::string ArtifactsDirectory() {
    const char* artifacts = std::getenv("TORVIK_GUI_ARTIFACTS");
    return artifacts != nullptr ? artifacts : "";
}

std::string ClipboardText() {
    std::string text;
    // Another program may hold the clipboard for a moment, so this tries up to 50 times, 20 ms
    // apart, about a second.
    for (int attempt = 0; attempt < 50 && OpenClipboard(nullptr) == FALSE; ++attempt) {
        std::this_thread::sleep_for(POLL);
    }
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
        if (const auto* characters = static_cast<const wchar_t*>(GlobalLock(data)); characters != nullptr) {
            for (const wchar_t* c = characters; *c != L'\0'; ++c) {
                // The character with code 0xE9 stays the single byte 0xE9, while one above 255
                // becomes '?'.
                text += static_cast<char>(*c < 256 ? *c : '?');
            }
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void SetClipboardText(const std::string& text) {
    for (int attempt = 0; attempt < 50 && OpenClipboard(nullptr) == FALSE; ++attempt) {
        std::this_thread::sleep_for(POLL);
    }
    EmptyClipboard();
    // The clipboard takes movable memory. The extra character is the terminator: "abc" needs 4
    // characters, 8 bytes.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    auto* characters = static_cast<wchar_t*>(GlobalLock(memory));
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the cast a byte such as 0xE9 could be extended as a negative number and become
        // 0xFFE9.
        characters[i] = static_cast<unsigned char>(text[i]);
    }
    characters[text.size()] = L'\0';
    GlobalUnlock(memory);
    // On success the system owns the memory and it must not be freed here; on failure it is still
    // ours.
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
        GlobalFree(memory);
    }
    CloseClipboard();
}

// Copies pixels from the screen itself, so whatever covers the area is in the picture too.
bool SaveScreenImage(const RECT& frame, const std::string& path) {
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP image = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, image);
    BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    // GetDIBits needs a bitmap that is not selected into a device context.
    SelectObject(memory, previous);

    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    // A positive height means rows stored from the bottom up.
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // Each row is padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored as 16.
    const DWORD row_bytes = ((static_cast<DWORD>(width) * 3 + 3) / 4) * 4;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(row_bytes) * static_cast<std::size_t>(height));
    BITMAPINFO info{};
    info.bmiHeader = header;
    const int rows =
        GetDIBits(memory, image, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    DeleteObject(image);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (rows != height) {
        return false;
    }

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                         std::fwrite(&header, sizeof header, 1, out) == 1 &&
                         std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
    // The file is closed even after a failed write, and a failure to flush on closing counts as a
    // failure too.
    return std::fclose(out) == 0 && written;
}

}  // namespace torvik::gui_tests

/*
 * Runs modal dialogs on a modeless window and routes their messages to member functions. DoModal
 * creates the window and pumps messages; DialogProcedure recovers the object from DWLP_USER, and
 * OnMessage looks up a handler with FindHandler and turns its answer into what the dialog manager
 * expects. EndDialog just records the result and sets m_ending, so the window lives until DoModal
 * has left its loop. Nested runs are linked through innermost_dialog and m_outer.
 */
#include "ui/framework/dialog.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "ui/framework/application.h"

namespace torvik::ui::framework {

namespace {

// The dialog whose modal run is innermost on this thread.
thread_local CDialog* innermost_dialog = nullptr;

// The messages whose result a dialog procedure returns itself instead of through DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message) {
    // The control-colour requests have consecutive numbers, so one range covers them. For the
    // messages listed here the dialog manager takes the procedure's return value itself as the
    // answer.
    return (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) || message == WM_COMPAREITEM ||
           message == WM_VKEYTOITEM || message == WM_CHARTOITEM || message == WM_QUERYDRAGICON ||
           message == WM_INITDIALOG;
}

// The templates name the report list view by its class; the common controls register it.
void RegisterCommonControls() {
    // A function-local static is initialised once, at the first call. This has to happen before
    // the dialog is created, because a template naming an unregistered window class cannot be
    // instantiated.
    static const bool registered = [] {
        INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX),
                                     ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
        return InitCommonControlsEx(&classes) != FALSE;
    }();
    (void)registered;
}

}  // namespace

// Searches from the derived table towards the base, so a derived class's entry hides a base entry
// for the same message. Within one table the first match wins.
const MessageMapEntry* FindHandler(const MessageMap& map, UINT message, WPARAM wParam) {
    for (const MessageMap* current = &map; current != nullptr; current = current->base) {
        for (const MessageMapEntry& entry : current->entries) {
            if (message < entry.first_message || message > entry.last_message) {
                continue;
            }
            // The low word of wParam is the control id and the high word the notification code, so
            // both must match. A click on IDOK (1) with BN_CLICKED (0) arrives as wParam 1.
            if (message == WM_COMMAND &&
                (entry.code != HIWORD(wParam) || entry.control_id != LOWORD(wParam))) {
                continue;
            }
            return &entry;
        }
    }
    return nullptr;
}

void BindControl(DataExchange& exchange, int control_id, CWindow& control) {
    // Bound again at every exchange: a dialog run a second time has new controls.
    HWND item = GetDlgItem(exchange.Dialog(), control_id);
    if (item == nullptr) {
        throw std::logic_error("the dialog template has no control " + std::to_string(control_id));
    }
    control.Attach(item);
}

CDialog::CDialog(UINT template_id) : m_templateId(template_id) {}

// DoModal clears m_hWnd once it has destroyed the window, so this acts only when a handle is still
// set.
CDialog::~CDialog() {
    if (m_hWnd != nullptr) {
        DestroyWindow(m_hWnd);
    }
}

const MessageMap& CDialog::ClassMessageMap() {
    static constexpr MessageMapEntry entries[] = {
        OnCommand<&CDialog::OnOK>(BN_CLICKED, IDOK),
        OnCommand<&CDialog::OnCancel>(BN_CLICKED, IDCANCEL),
    };
    // The null base ends the search in FindHandler.
    static constexpr MessageMap map{nullptr, entries};
    return map;
}

const MessageMap& CDialog::GetMessageMap() const {
    return ClassMessageMap();
}

void CDialog::DoDataExchange(DataExchange&) {}

bool CDialog::PreTranslateMessage(MSG& message) {
    // True means the message has already been translated and dispatched, so the loop must not
    // dispatch it a second time.
    return IsDialogMessageA(m_hWnd, &message) != FALSE;
}

bool CDialog::OnInitDialog() {
    DataExchange exchange(m_hWnd);
    DoDataExchange(exchange);
    return true;
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

bool CDialog::HandleNotification(UINT code, HWND control) {
    // Rebuilds the wParam the control would have sent, so that FindHandler and the handler see an
    // ordinary WM_COMMAND.
    const WPARAM wParam =
        MAKEWPARAM(static_cast<WORD>(CWindow(control).ControlId()), static_cast<WORD>(code));
    const MessageMapEntry* entry = FindHandler(GetMessageMap(), WM_COMMAND, wParam);
    if (entry == nullptr) {
        return false;
    }
    entry->handler(*this, WM_COMMAND, wParam, reinterpret_cast<LPARAM>(control));
    return true;
}

void CDialog::DefaultSystemCommand(UINT command, LPARAM parameter) const {
    DefWindowProcA(m_hWnd, WM_SYSCOMMAND, command, parameter);
}

HBRUSH CDialog::DefaultControlColour(UINT kind, HDC dc, HWND control) const {
    return reinterpret_cast<HBRUSH>(
        DefWindowProcA(m_hWnd, kind, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
}

void CDialog::EndDialog(INT_PTR result) {
    m_result = result;
    m_ending = true;
    // Wakes the loop should this come from a message sent while it waits in GetMessage.
    if (m_hWnd != nullptr) {
        PostMessageA(m_hWnd, WM_NULL, 0, 0);
    }
}

HWND CDialog::ChooseOwner() const {
    HWND owner = nullptr;
    if (CWinApp* application = CurrentApplication(); application != nullptr) {
        owner = application->MainWindow();
    }
    // The main window can be this very dialog, which cannot own itself; the dialog running around
    // it is taken instead.
    if ((owner == nullptr || owner == m_hWnd) && innermost_dialog != nullptr && innermost_dialog != this) {
        owner = innermost_dialog->Handle();
    }
    if (owner == m_hWnd || (owner != nullptr && !IsWindow(owner))) {
        return nullptr;
    }
    // Only a top-level window can be an owner, so a child window is replaced by its root.
    return owner != nullptr ? GetAncestor(owner, GA_ROOT) : nullptr;
}

INT_PTR CDialog::DoModal() {
    RegisterCommonControls();
    // Reset so that the same object can be run more than once.
    m_ending = false;
    m_result = -1;
    m_exception = nullptr;

    HWND owner = ChooseOwner();
    // Disabled before the dialog exists, so that the dialog and not the owner becomes active.
    const bool owner_disabled = owner != nullptr && EnableWindow(owner, FALSE) == FALSE;

    m_outer = innermost_dialog;
    innermost_dialog = this;
    HWND created = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_templateId), owner,
                                      &CDialog::DialogProcedure, reinterpret_cast<LPARAM>(this));
    // OnInitDialog has already run inside the creation call. If it ended the dialog, the window is
    // not shown here and the loop below is never entered.
    if (created != nullptr && !m_ending && !IsWindowVisible(created)) {
        ShowWindow(created, SW_SHOWNORMAL);
    }

    while (created != nullptr && !m_ending) {
        MSG message{};
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));
            m_result = -1;
            break;
        }
        if (got == -1) {
            m_result = -1;
            break;
        }
        bool handled = false;
        // An exception from PreTranslateMessage takes the same route as one from a handler: stored
        // now, thrown again after the cleanup.
        try {
            handled = PreTranslateMessage(message);
        } catch (...) {
            m_exception = std::current_exception();
            break;
        }
        if (!handled) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    innermost_dialog = m_outer;
    // An owner that was already disabled, for instance by an outer run, stays disabled.
    if (owner_disabled) {
        EnableWindow(owner, TRUE);
    }
    if (m_hWnd != nullptr) {
        // Activation is handed over only if the dialog still has it, so it is not taken from
        // another window of this thread.
        if (owner != nullptr && GetActiveWindow() == m_hWnd) {
            SetActiveWindow(owner);
        }
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
    // Thrown last, when the owner is enabled, the window destroyed and the innermost dialog
    // restored.
    if (m_exception) {
        std::rethrow_exception(std::exchange(m_exception, nullptr));
    }
    return created != nullptr ? m_result : -1;
}

void CDialog::CenterWindow() const {
    RECT area{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    RECT over = area;
    HWND owner = GetWindow(m_hWnd, GW_OWNER);
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
        GetWindowRect(owner, &over);
    }
    const RECT own = WindowRect();
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    // With an owner from 100 to 900 and a dialog 300 wide, x is 100 + (800 - 300) / 2 = 350.
    int x = over.left + ((over.right - over.left) - width) / 2;
    int y = over.top + ((over.bottom - over.top) - height) / 2;
    // Kept on the work area, top-left first, when it does not fit.
    x = std::max(std::min(x, static_cast<int>(area.right) - width), static_cast<int>(area.left));
    // On a work area from 0 to 1040 a dialog 1100 high gets at most -60 from the inner min, and
    // the outer max lifts it to 0, so its top edge stays visible.
    y = std::max(std::min(y, static_cast<int>(area.bottom) - height), static_cast<int>(area.top));
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK CDialog::DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialog* dialog = nullptr;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialog*>(lParam);
        dialog->m_hWnd = window;
        SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
    } else {
        dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    }
    // Messages sent before WM_INITDIALOG find no object yet and get default processing. Once an
    // exception is stored, no further handler runs.
    if (dialog == nullptr || dialog->m_exception) {
        return FALSE;
    }
    try {
        return dialog->OnMessage(message, wParam, lParam);
    } catch (...) {
        dialog->m_exception = std::current_exception();
        dialog->EndDialog(-1);
        return FALSE;
    }
}

INT_PTR CDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        const bool focus_first = OnInitDialog();
        // Centred after OnInitDialog, so a size set there is taken into account.
        CenterWindow();
        return focus_first ? TRUE : FALSE;
    }
    const MessageMapEntry* entry = FindHandler(GetMessageMap(), message, wParam);
    if (entry == nullptr) {
        return FALSE;
    }
    const MessageResult result = entry->handler(*this, message, wParam, lParam);
    if (!result.handled) {
        return FALSE;
    }
    if (ReturnsResultDirectly(message)) {
        return static_cast<INT_PTR>(result.value);
    }
    // For other messages TRUE only says that the message was handled; the result itself is read
    // from DWLP_MSGRESULT.
    SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result.value);
    return TRUE;
}

}  // namespace torvik::ui::framework

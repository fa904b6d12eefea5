// A dialog built from a template in the program's resources, run modally by our own loop.
//
// Why our own loop: the platform's DialogBox runs a loop we cannot see into, so a dialog could not look
// at a key message before the dialog manager acts on it (the main window's Enter-key dispatch must).
// So the dialog is created modeless from its template, its owner disabled, and the loop below runs
// GetMessage -> PreTranslateMessage (whose default is IsDialogMessage: Tab, arrows, Space, Enter,
// Escape) -> TranslateMessage/DispatchMessage until EndDialog, after which the owner is enabled again
// before the dialog goes, so that activation returns to it. A WM_QUIT ends the run and is posted again
// for the loop outside.
//
// One static dialog procedure finds the object (stored at WM_INITDIALOG) and hands the message to
// OnMessage: WM_INITDIALOG -> OnInitDialog; IDOK/IDCANCEL -> OnOK/OnCancel; the rest through the class's
// message map. An exception never crosses the platform's callback: it ends the modal run and DoModal
// throws it again.
#pragma once

#include <exception>

#include "ui/framework/message_map.h"
#include "ui/framework/window.h"

namespace torvik::ui::framework {

// Control binding for DoDataExchange.
class DataExchange {
  public:
    explicit DataExchange(HWND dialog) : m_dialog(dialog) {}
    HWND Dialog() const { return m_dialog; }

  private:
    HWND m_dialog;
};

// Binds `control` to the dialog's control `control_id`; throws when the template has no such control.
void BindControl(DataExchange& exchange, int control_id, CWindow& control);

class CDialog : public CWindow {
  public:
    // The owner is the application's main window, or else the dialog whose modal run is innermost on this
    // thread.
    explicit CDialog(UINT template_id);
    ~CDialog() override;

    // Runs the dialog; returns the code given to EndDialog (IDOK, IDCANCEL, ...), or -1 when the dialog
    // could not be created or the run ended on WM_QUIT.
    INT_PTR DoModal();
    void EndDialog(INT_PTR result);

    // Centres the window over its owner, or on the work area when it has none visible.
    void CenterWindow() const;

    static const MessageMap& ClassMessageMap();

  protected:
    virtual const MessageMap& GetMessageMap() const;
    // Binds the control members; run at every start of the dialog (a dialog run again has new controls).
    virtual void DoDataExchange(DataExchange& exchange);
    // Sees every message of the modal loop before it is dispatched; true when it was handled.
    virtual bool PreTranslateMessage(MSG& message);
    // True lets the dialog manager give the focus to the first tab stop.
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    // Hands notification `code` of `control` to the handler the message map has for it, as if the control
    // had sent it; false when the map has none.
    bool HandleNotification(UINT code, HWND control);

    // What DefDlgProc does with a system command that the dialog leaves alone.
    void DefaultSystemCommand(UINT command, LPARAM parameter) const;
    // The default answer to a control-colour request (`kind` is the message): the system's colours set on
    // `dc`, and the brush to fill with.
    HBRUSH DefaultControlColour(UINT kind, HDC dc, HWND control) const;

  private:
    static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    HWND ChooseOwner() const;

    UINT m_templateId;
    bool m_ending = false;
    INT_PTR m_result = -1;
    std::exception_ptr m_exception;
    CDialog* m_outer = nullptr;  // the dialog whose run was innermost when this one started
};

}  // namespace torvik::ui::framework

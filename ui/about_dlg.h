// The About box: template 100; OK, Enter, Escape and the close box end it (the dialog's default handling).
#pragma once

#include "res/resource.h"
#include "ui/framework/dialog.h"

namespace torvik::ui {

class CAboutDlg : public framework::CDialog {
  public:
    enum { IDD = IDD_ABOUTBOX };

    CAboutDlg() : CDialog(IDD) {}
};

}  // namespace torvik::ui

// The wait cursor for as long as the object lives; the cursor before it comes back afterwards. It holds
// while nothing dispatches mouse input (which would ask the windows for their cursors again).
#pragma once

#include "ui/framework/win32.h"

namespace torvik::ui::framework {

class CWaitCursor {
  public:
    CWaitCursor() : m_previous(SetCursor(LoadCursor(nullptr, IDC_WAIT))) {}
    ~CWaitCursor() { SetCursor(m_previous); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

  private:
    HCURSOR m_previous;
};

}  // namespace torvik::ui::framework

// A line of grey text that a list box draws in its own empty client area, such as "No device found ..." in
// the device list after a search that found nothing. It is no item of the list: the list stays empty for
// every message and every reader, and the text goes as soon as an item is added or the hint is hidden.
#pragma once

#include <string>

#include "ui/framework/win32.h"

namespace torvik::ui {

class EmptyListHint {
  public:
    EmptyListHint() = default;
    ~EmptyListHint();
    EmptyListHint(const EmptyListHint&) = delete;
    EmptyListHint& operator=(const EmptyListHint&) = delete;

    // Takes over the painting of `list_box` while it is empty and the hint is shown; until the list box is
    // destroyed or Attach is called again.
    void Attach(HWND list_box, std::string text);
    void Show(bool shown);
    bool Shown() const { return m_shown; }

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Detach();
    void Paint();

    HWND m_listBox = nullptr;
    WNDPROC m_listBoxProcedure = nullptr;
    std::string m_text;
    bool m_shown = false;
};

}  // namespace torvik::ui

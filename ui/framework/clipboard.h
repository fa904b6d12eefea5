// The clipboard, for the text a command copies.
#pragma once

#include <string>

#include "ui/framework/win32.h"

namespace torvik::ui::framework {

// Puts `text` (single-byte, each byte one character) on the clipboard as Unicode text, replacing what
// was there; `owner` owns the clipboard afterwards. False when the clipboard could not be had (another
// program holds it open) or the text could not be stored: nothing was copied then.
bool CopyTextToClipboard(HWND owner, const std::string& text);

}  // namespace torvik::ui::framework

/*
 * Copies a text into movable global memory as wide characters and hands that memory to the
 * clipboard, freeing it itself on each path where the clipboard did not take it.
 */
#include "ui/framework/clipboard.h"

namespace torvik::ui::framework {

bool CopyTextToClipboard(HWND owner, const std::string& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr) {
        return false;
    }
    auto* characters = static_cast<wchar_t*>(GlobalLock(memory));
    if (characters == nullptr) {
        GlobalFree(memory);
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Widened through unsigned char, since a signed char would be sign-extended: byte 0xE9
        // must become 0x00E9, not 0xFFE9.
        characters[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    }
    characters[text.size()] = L'\0';
    GlobalUnlock(memory);

    if (OpenClipboard(owner) == FALSE) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    // Once it is set, the clipboard owns the memory.
    const bool stored = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    if (!stored) {
        GlobalFree(memory);
    }
    return stored;
}

}  // namespace torvik::ui::framework

#include "ui/responsive_waiting.h"

#include <algorithm>

#include "ui/framework/win32.h"

namespace torvik::ui {

int ResponsiveWaiting::DispatchPendingPaint() {
    int dispatched = 0;
    MSG message{};
    while (dispatched < PAINT_MESSAGES_PER_ROUND &&
           PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT) != FALSE) {
        // PM_QS_PAINT can still hand over WM_QUIT; it belongs to the loop outside.
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        DispatchMessageA(&message);
        ++dispatched;
    }
    return dispatched;
}

void ResponsiveWaiting::Pause(unsigned milliseconds) {
    unsigned left = milliseconds;
    do {
        DispatchPendingPaint();
        const unsigned slice = std::min(left, SLICE_MS);
        m_wrapped.Pause(slice);
        left -= slice;
    } while (left > 0);
    DispatchPendingPaint();
}

bool ResponsiveWaiting::WaitAnyReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds) {
    unsigned left = milliseconds;
    bool readable = false;
    do {
        DispatchPendingPaint();
        const unsigned slice = std::min(left, SLICE_MS);
        readable = m_wrapped.WaitAnyReadable(sockets, slice);
        left -= slice;
    } while (!readable && left > 0);
    DispatchPendingPaint();
    return readable;
}

}  // namespace torvik::ui

#include "ui/responsive_waiting.h"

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
    Wait({}, milliseconds);
}

bool ResponsiveWaiting::WaitAnyReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds) {
    return Wait(sockets, milliseconds);
}

bool ResponsiveWaiting::Wait(std::span<const net::SocketHandle> sockets, unsigned milliseconds) {
    const std::uint64_t deadline = m_inner.NowMilliseconds() + milliseconds;
    // What fell due before the wait would not wake it.
    DispatchPendingPaint();
    for (;;) {
        const std::uint64_t now = m_inner.NowMilliseconds();
        const unsigned left = now >= deadline ? 0u : static_cast<unsigned>(deadline - now);
        const platform::WaitEnd end = m_inner.WaitForSocketsOrMessages(sockets, left, WAKE_MASK);
        if (end != platform::WaitEnd::Messages) {
            return end == platform::WaitEnd::Readable;
        }
        DispatchPendingPaint();
        // Nothing was readable at the end of the time, however many messages came meanwhile.
        if (left == 0) {
            return false;
        }
    }
}

}  // namespace torvik::ui

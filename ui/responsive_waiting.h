// The Waiting port as the window uses it. A scan or a query runs inside a message handler, so nothing
// retrieves the window's messages while it waits: the window would stop painting and, after 5 s without
// the thread retrieving a message, be shown as "Not Responding". Each wait here also ends when the
// thread has a window to paint or a message sent from another thread; those are handled (PeekMessage
// with PM_QS_PAINT, which also runs the sent messages) and the wait goes on for the rest of its time.
// So an invalidated area is repainted at once, a wait still reports nothing readable only after its full
// time, and input stays in the queue, to be handled after the handler returns.
#pragma once

#include <span>

#include "net/ports.h"
#include "platform/win32/waiting.h"
#include "ui/framework/win32.h"

namespace torvik::ui {

class ResponsiveWaiting : public net::Waiting {
  public:
    // What ends a wait early besides a datagram.
    static constexpr unsigned WAKE_MASK = QS_PAINT | QS_SENDMESSAGE;
    // A window whose paint handler does not validate would come back at once; this bounds one round.
    static constexpr int PAINT_MESSAGES_PER_ROUND = 64;

    explicit ResponsiveWaiting(platform::MessageQueueWaiting& inner) : m_inner(inner) {}

    void Pause(unsigned milliseconds) override;
    bool WaitAnyReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds) override;
    std::uint64_t NowMilliseconds() override { return m_inner.NowMilliseconds(); }

    // Dispatches the paint messages due on this thread, and runs the messages sent to it; how many paint
    // messages it dispatched.
    static int DispatchPendingPaint();

  private:
    // True when a datagram is waiting; false after the full time.
    bool Wait(std::span<const net::SocketHandle> sockets, unsigned milliseconds);

    platform::MessageQueueWaiting& m_inner;
};

}  // namespace torvik::ui

// The Waiting port as the window uses it. A scan or a query runs inside a message handler, so nothing
// retrieves the window's messages while it waits: the window would stop painting and, after 5 s without
// the thread retrieving a message, be shown as "Not Responding". This wrapper waits through the wrapped
// port in slices of at most SLICE_MS and, around each slice, dispatches the paint messages that are due
// (PeekMessage with PM_QS_PAINT, which also counts as retrieving messages and runs messages sent from
// other threads). Input stays in the queue, to be handled after the handler returns.
#pragma once

#include "net/ports.h"

namespace torvik::ui {

class ResponsiveWaiting : public net::Waiting {
  public:
    // The engine's waits are IDLE_PAUSE_MS long, so it sees the very calls it makes.
    static constexpr unsigned SLICE_MS = 100;
    // A window whose paint handler does not validate would come back at once; this bounds one round.
    static constexpr int PAINT_MESSAGES_PER_ROUND = 64;

    explicit ResponsiveWaiting(net::Waiting& wrapped) : m_wrapped(wrapped) {}

    void Pause(unsigned milliseconds) override;
    bool WaitAnyReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds) override;
    std::uint64_t NowMilliseconds() override { return m_wrapped.NowMilliseconds(); }

    // Dispatches the paint messages due on this thread; how many it dispatched.
    static int DispatchPendingPaint();

  private:
    net::Waiting& m_wrapped;
};

}  // namespace torvik::ui

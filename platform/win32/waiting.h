// The Waiting port on Windows, with the form of its waits that a window's thread needs: one that also
// ends when the thread's message queue gets messages of given kinds (a window to paint, a message sent
// from another thread), so that the window can handle them and wait on.
#pragma once

#include <span>

#include "net/ports.h"

namespace torvik::platform {

enum class WaitEnd { TimedOut, Readable, Messages };

class MessageQueueWaiting : public net::Waiting {
  public:
    // Waits at most `milliseconds` for a datagram on any of `sockets` (with none, for the time alone), or
    // until the calling thread's queue gets a new message of a kind in `wake_mask` (QS_ flags; messages
    // that were there when the thread last looked do not count). Readable before Messages when both
    // hold; TimedOut only after the full time.
    virtual WaitEnd WaitForSocketsOrMessages(std::span<const net::SocketHandle> sockets,
                                             unsigned milliseconds, unsigned wake_mask) = 0;
};

// The system's, for a window's thread; its Pause and WaitAnyReadable are SystemWaiting()'s.
MessageQueueWaiting& SystemMessageQueueWaiting();

}  // namespace torvik::platform

// The waits of a window's thread: a wait that also ends for messages (MsgWaitForMultipleObjectsEx over
// the sockets' readable event). Apart from waiting.cpp so that a program without windows does not bring
// in the window manager's DLL.
#include <winsock2.h>

#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/waiting.h"

namespace torvik::platform {
namespace {

// One event that any of the sockets sets when a datagram is waiting (WSAEventSelect), for the length of
// one wait. A datagram already waiting sets it at once. The association ends with the object; the
// sockets stay non-blocking (as they were opened).
class ReadableEvent {
  public:
    explicit ReadableEvent(std::span<const net::SocketHandle> sockets) : m_sockets(sockets) {
        if (m_sockets.empty() || (m_event = ::WSACreateEvent()) == WSA_INVALID_EVENT) {
            return;
        }
        for (const net::SocketHandle socket : m_sockets) {
            if (::WSAEventSelect(static_cast<SOCKET>(socket), m_event, FD_READ) == SOCKET_ERROR) {
                m_failed = true;
            }
        }
    }
    ~ReadableEvent() {
        if (m_event == WSA_INVALID_EVENT) {
            return;
        }
        for (const net::SocketHandle socket : m_sockets) {
            ::WSAEventSelect(static_cast<SOCKET>(socket), nullptr, 0);
        }
        ::WSACloseEvent(m_event);
    }
    ReadableEvent(const ReadableEvent&) = delete;
    ReadableEvent& operator=(const ReadableEvent&) = delete;

    // No sockets to wait for, or none that can tell: the wait is for the time and the messages alone.
    bool Usable() const { return m_event != WSA_INVALID_EVENT && !m_failed; }
    HANDLE Handle() const { return m_event; }

  private:
    std::span<const net::SocketHandle> m_sockets;
    WSAEVENT m_event = WSA_INVALID_EVENT;
    bool m_failed = false;
};

class Win32MessageQueueWaiting final : public MessageQueueWaiting {
  public:
    void Pause(unsigned milliseconds) override { SystemWaiting().Pause(milliseconds); }
    bool WaitAnyReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds) override {
        return SystemWaiting().WaitAnyReadable(sockets, milliseconds);
    }
    std::uint64_t NowMilliseconds() override { return SystemWaiting().NowMilliseconds(); }

    WaitEnd WaitForSocketsOrMessages(std::span<const net::SocketHandle> sockets, unsigned milliseconds,
                                     unsigned wake_mask) override {
        const std::uint64_t deadline = ::GetTickCount64() + milliseconds;
        const ReadableEvent readable(sockets);
        const DWORD handle_count = readable.Usable() ? 1 : 0;
        const HANDLE handle = readable.Handle();
        for (;;) {
            const std::uint64_t left = TimeLeft(deadline);
            const DWORD result = ::MsgWaitForMultipleObjectsEx(
                handle_count, handle_count > 0 ? &handle : nullptr, static_cast<DWORD>(left), wake_mask, 0);
            if (result == WAIT_OBJECT_0 && handle_count > 0) {
                return WaitEnd::Readable;
            }
            if (result == WAIT_OBJECT_0 + handle_count) {
                return WaitEnd::Messages;
            }
            if (result == WAIT_TIMEOUT) {
                // The wait may end a little before its time by the clock's coarser tick; sit out the rest.
                if (::GetTickCount64() >= deadline) {
                    return WaitEnd::TimedOut;
                }
                continue;
            }
            // The wait itself failed: sit out the rest rather than let the caller spin.
            if (left > 0) {
                ::Sleep(static_cast<DWORD>(left));
            }
            return WaitEnd::TimedOut;
        }
    }

  private:
    static std::uint64_t TimeLeft(std::uint64_t deadline) {
        const std::uint64_t now = ::GetTickCount64();
        return now >= deadline ? 0 : deadline - now;
    }
};

}  // namespace

MessageQueueWaiting& SystemMessageQueueWaiting() {
    static Win32MessageQueueWaiting waiting;
    return waiting;
}

}  // namespace torvik::platform

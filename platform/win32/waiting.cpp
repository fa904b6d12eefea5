// Pauses, waits and the clock. Every wait sleeps in the kernel, never spins.
#include <winsock2.h>

#include <windows.h>

#include <algorithm>

#include "platform/platform.h"

namespace torvik::platform {
namespace {

class Win32Waiting final : public net::Waiting {
  public:
    void Pause(unsigned milliseconds) override { ::Sleep(milliseconds); }

    bool WaitAnyReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds) override {
        const std::uint64_t deadline = ::GetTickCount64() + milliseconds;
        for (;;) {
            const std::uint64_t now = ::GetTickCount64();
            const std::uint64_t left = now >= deadline ? 0 : deadline - now;
            // fd_set holds FD_SETSIZE sockets; the engine waits on at most a handful.
            fd_set readable;
            FD_ZERO(&readable);
            for (const net::SocketHandle socket : sockets.first(std::min<std::size_t>(sockets.size(), FD_SETSIZE))) {
                FD_SET(static_cast<SOCKET>(socket), &readable);
            }
            timeval timeout{static_cast<long>(left / 1000u), static_cast<long>(left % 1000u) * 1000L};
            // The first argument is ignored by Windows.
            const int ready = ::select(0, &readable, nullptr, nullptr, &timeout);
            if (ready > 0) {
                return true;
            }
            if (ready == 0) {
                // select may end a little before its time by the clock's coarser tick; sit out the rest.
                if (::GetTickCount64() >= deadline) {
                    return false;
                }
                continue;
            }
            // Nothing can ever be read from these sockets: sit out the rest of the wait rather than let the
            // caller spin on them.
            if (left > 0) {
                ::Sleep(static_cast<DWORD>(left));
            }
            return false;
        }
    }

    std::uint64_t NowMilliseconds() override { return ::GetTickCount64(); }
};

}  // namespace

net::Waiting& SystemWaiting() {
    static Win32Waiting waiting;
    return waiting;
}

}  // namespace torvik::platform

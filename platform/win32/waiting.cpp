// Pauses, waits and the clock. Every wait sleeps in the kernel, never spins.
#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/platform.h"

namespace torvik::platform {
namespace {

class Win32Waiting final : public net::Waiting {
  public:
    void Pause(unsigned milliseconds) override { ::Sleep(milliseconds); }

    bool WaitAnyReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds) override {
        return Wait(sockets, milliseconds, nullptr);
    }

    bool WaitSomeReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds,
                          std::vector<bool>& readable) override {
        return Wait(sockets, milliseconds, &readable);
    }

    std::uint64_t NowMilliseconds() override { return ::GetTickCount64(); }

  private:
    static bool Wait(std::span<const net::SocketHandle> sockets, unsigned milliseconds,
                     std::vector<bool>* readable) {
        if (readable != nullptr) {
            readable->assign(sockets.size(), false);
        }
        const std::uint64_t deadline = ::GetTickCount64() + milliseconds;
        for (;;) {
            const std::uint64_t now = ::GetTickCount64();
            const std::uint64_t left = now >= deadline ? 0 : deadline - now;
            // fd_set holds FD_SETSIZE sockets (64); the engine waits on at most that many (a fleet's
            // queries).
            fd_set readable_set;
            FD_ZERO(&readable_set);
            for (const net::SocketHandle socket :
                 sockets.first(std::min<std::size_t>(sockets.size(), FD_SETSIZE))) {
                FD_SET(static_cast<SOCKET>(socket), &readable_set);
            }
            timeval timeout{static_cast<long>(left / 1000u), static_cast<long>(left % 1000u) * 1000L};
            // The first argument is ignored by Windows.
            const int ready = ::select(0, &readable_set, nullptr, nullptr, &timeout);
            if (ready > 0) {
                if (readable != nullptr) {
                    for (std::size_t i = 0; i < sockets.size() && i < FD_SETSIZE; ++i) {
                        (*readable)[i] = FD_ISSET(static_cast<SOCKET>(sockets[i]), &readable_set) != 0;
                    }
                }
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
};

}  // namespace

net::Waiting& SystemWaiting() {
    static Win32Waiting waiting;
    return waiting;
}

}  // namespace torvik::platform

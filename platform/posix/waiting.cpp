// Pauses, waits and the clock. Every wait sleeps in the kernel (never spins) and keeps to its length
// when a signal interrupts it.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/platform.h"

namespace torvik::platform {
namespace {

std::uint64_t MonotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void SleepMilliseconds(unsigned milliseconds) {
    timespec remaining{static_cast<time_t>(milliseconds / 1000u),
                       static_cast<long>(milliseconds % 1000u) * 1000000L};
    while (::nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
    }
}

class PosixWaiting final : public net::Waiting {
  public:
    void Pause(unsigned milliseconds) override { SleepMilliseconds(milliseconds); }

    bool WaitAnyReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds) override {
        return Wait(sockets, milliseconds, nullptr);
    }

    bool WaitSomeReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds,
                          std::vector<bool>& readable) override {
        return Wait(sockets, milliseconds, &readable);
    }

    std::uint64_t NowMilliseconds() override { return MonotonicMilliseconds(); }

  private:
    static bool Wait(std::span<const net::SocketHandle> sockets, unsigned milliseconds,
                     std::vector<bool>* readable) {
        if (readable != nullptr) {
            readable->assign(sockets.size(), false);
        }
        std::vector<pollfd> entries;
        entries.reserve(sockets.size());
        for (const net::SocketHandle socket : sockets) {
            entries.push_back({static_cast<int>(socket), POLLIN, 0});
        }
        const std::uint64_t deadline = MonotonicMilliseconds() + milliseconds;
        for (;;) {
            const std::uint64_t now = MonotonicMilliseconds();
            const int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
            const int ready = ::poll(entries.data(), entries.size(), left);
            if (ready == -1 && errno == EINTR) {
                continue;
            }
            if (ready == 0) {
                return false;
            }
            // A pending socket error also ends the wait: the next read consumes it.
            const auto can_read = [](const pollfd& entry) {
                return (entry.revents & (POLLIN | POLLERR)) != 0;
            };
            if (ready > 0 && std::any_of(entries.begin(), entries.end(), can_read)) {
                if (readable != nullptr) {
                    for (std::size_t i = 0; i < entries.size(); ++i) {
                        (*readable)[i] = can_read(entries[i]);
                    }
                }
                return true;
            }
            // Nothing can ever be read from these sockets (or poll itself failed): sit out the rest of the
            // wait rather than let the caller spin on it.
            if (left > 0) {
                SleepMilliseconds(static_cast<unsigned>(left));
            }
            return false;
        }
    }
};

}  // namespace

net::Waiting& SystemWaiting() {
    static PosixWaiting waiting;
    return waiting;
}

}  // namespace torvik::platform

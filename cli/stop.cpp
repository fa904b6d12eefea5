#include "cli/stop.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace torvik::cli {
namespace {

// Written from a signal handler (POSIX) or the console's handler thread (Windows).
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");

// Long enough to cost nothing while sleeping, short enough that a stop feels immediate.
constexpr std::chrono::milliseconds STOP_CHECK_SLICE{100};

}  // namespace

void RequestStop() {
    stop_requested.store(true);
}

bool StopRequested() {
    return stop_requested.load();
}

void ClearStopRequest() {
    stop_requested.store(false);
}

bool PauseUnlessStopped(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (!StopRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            return true;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(STOP_CHECK_SLICE, end - now));
    }
    return false;
}

void StoppableWaiting::Pause(unsigned milliseconds) {
    // Sliced like PauseUnlessStopped, so that the scan's second of listening also ends on a stop.
    unsigned left = milliseconds;
    while (left > 0 && !StopRequested()) {
        const unsigned slice = std::min<unsigned>(left, STOP_CHECK_SLICE.count());
        waiting_.Pause(slice);
        left -= slice;
    }
}

bool StoppableWaiting::WaitAnyReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds) {
    if (StopRequested()) {
        return false;
    }
    return waiting_.WaitAnyReadable(sockets, milliseconds);
}

bool StoppableWaiting::WaitSomeReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds,
                                        std::vector<bool>& readable) {
    if (StopRequested()) {
        readable.assign(sockets.size(), false);
        return false;
    }
    return waiting_.WaitSomeReadable(sockets, milliseconds, readable);
}

}  // namespace torvik::cli

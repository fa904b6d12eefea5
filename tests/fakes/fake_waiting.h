// A fake clock and a fake Waiting port: pauses and waits take no real time, they advance the clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "net/ports.h"
#include "tests/fakes/journal.h"

namespace torvik::fakes {

// Microsecond resolution, so a flood of reads can cost a fraction of a millisecond each.
struct FakeClock {
    std::uint64_t now_us = 0;
    void AdvanceMilliseconds(std::uint64_t milliseconds) { now_us += milliseconds * 1000; }
    std::uint64_t NowMilliseconds() const { return now_us / 1000; }
};

// What one WaitReadable call answers: readable after `elapsed_ms`, or a full wait with nothing.
struct WaitAnswer {
    bool readable = false;
    unsigned elapsed_ms = 0;  // only for readable answers; a full wait takes the time asked for
};

// Journal lines: "Pause <ms>", "WaitReadable <socket>[,<socket>...] <ms> -> true|false".
class FakeWaiting : public net::Waiting {
  public:
    FakeWaiting(Journal& journal, FakeClock& clock) : journal_(journal), clock_(clock) {}

    // Answers for the next WaitReadable calls, in order; once they are used up every wait runs its full
    // time with nothing readable, unless `always` is set.
    std::deque<WaitAnswer> script;
    // Never runs dry: every wait not scripted gives this answer (for flood tests).
    std::optional<WaitAnswer> always;
    // When set, an unscripted wait ends as the first datagram queued on its sockets becomes readable (the
    // clock moved on to then), or runs its full time when none does within it. Gives the clock microseconds
    // of that arrival, or nothing.
    std::function<std::optional<std::uint64_t>(std::span<const net::SocketHandle>)> arrivals;

    int pauses = 0;
    int waits = 0;
    int full_waits = 0;

    void Pause(unsigned milliseconds) override;
    bool WaitAnyReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds) override;
    // With `arrivals` set, names the sockets whose datagram has arrived; otherwise every one after a wait
    // that ended early.
    bool WaitSomeReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds,
                          std::vector<bool>& readable) override;
    std::uint64_t NowMilliseconds() override { return clock_.NowMilliseconds(); }

  private:
    Journal& journal_;
    FakeClock& clock_;
};

}  // namespace torvik::fakes

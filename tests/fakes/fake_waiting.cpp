#include "tests/fakes/fake_waiting.h"

#include <algorithm>
#include <string>

namespace torvik::fakes {

void FakeWaiting::Pause(unsigned milliseconds) {
    ++pauses;
    clock_.AdvanceMilliseconds(milliseconds);
    journal_.Add("Pause " + std::to_string(milliseconds));
}

bool FakeWaiting::WaitAnyReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds) {
    ++waits;
    WaitAnswer answer;
    if (!script.empty()) {
        answer = script.front();
        script.pop_front();
    } else if (always) {
        answer = *always;
    } else if (arrivals) {
        const std::optional<std::uint64_t> arrival = arrivals(sockets);
        if (arrival && *arrival <= clock_.now_us + std::uint64_t{milliseconds} * 1000) {
            answer.readable = true;
            clock_.now_us = std::max(clock_.now_us, *arrival);
        }
    }
    if (answer.readable) {
        clock_.AdvanceMilliseconds(answer.elapsed_ms);
    } else {
        ++full_waits;
        clock_.AdvanceMilliseconds(milliseconds);
    }
    std::string names;
    for (const net::SocketHandle socket : sockets) {
        names += (names.empty() ? "" : ",") + std::to_string(socket);
    }
    journal_.Add("WaitReadable " + names + " " + std::to_string(milliseconds) + " -> " +
                 (answer.readable ? "true" : "false"));
    return answer.readable;
}

bool FakeWaiting::WaitSomeReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds,
                                   std::vector<bool>& readable) {
    const bool any = WaitAnyReadable(sockets, milliseconds);
    readable.assign(sockets.size(), any);
    if (any && arrivals) {
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            const std::optional<std::uint64_t> arrival = arrivals(sockets.subspan(i, 1));
            readable[i] = arrival && *arrival <= clock_.now_us;
        }
    }
    return any;
}

}  // namespace torvik::fakes

// What the simulator has yet to send: datagrams planned for a time, and the floods running. Both are capped,
// so a stream of requests cannot grow the simulator's memory without limit; what does not fit is dropped and
// counted, as a full queue on a real device would lose it.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <queue>
#include <vector>

#include "sim/device.h"
#include "sim/replies.h"

namespace torvik::sim {

struct OutboxLimits {
    // Four searches answered by 65,536 devices each (a scan sends two requests to one subnet), whatever
    // their delay or pacing: about 36 MiB of search replies with their bookkeeping.
    std::size_t datagrams = 262144;
    // The same bound in bytes for larger replies (a page reply is up to 1 KiB): the queue stays under about
    // 52 MiB whatever it holds.
    std::size_t bytes = std::size_t{32} << 20;
    // Floods running at once: one for each of the 256 pages a query can ask for. A flood builds each
    // datagram as it sends it, so a running flood costs a few dozen bytes.
    std::size_t floods = 256;
};

struct Outgoing {
    std::uint64_t due_us = 0;
    std::uint64_t sequence = 0;  // keeps datagrams due at the same time in the order they were planned
    sockaddr_in to{};
    Datagram bytes;
    bool operator>(const Outgoing& other) const {
        return due_us != other.due_us ? due_us > other.due_us : sequence > other.sequence;
    }
};

struct Flood {
    sockaddr_in to{};
    FloodKind kind = FloodKind::Junk;
    unsigned count = 0;
    unsigned sent = 0;
    std::uint64_t start_us = 0;
    std::uint64_t end_us = 0;
    double interval_us = 0;
    std::uint64_t NextDue() const { return start_us + static_cast<std::uint64_t>(interval_us * sent); }
    bool Finished(std::uint64_t now) const { return sent >= count || now >= end_us; }
};

// Counted since the simulator started.
struct Drops {
    std::uint64_t datagrams = 0;
    std::uint64_t floods = 0;
    bool operator==(const Drops&) const = default;
};

class Outbox {
  public:
    explicit Outbox(OutboxLimits limits = {}) : limits_(limits) {}

    // Queues `bytes` for `to` at `due_us`; false (and counted) when the queue is full.
    bool Plan(std::uint64_t due_us, const sockaddr_in& to, Datagram bytes);
    bool Empty() const { return queue_.empty(); }
    const Outgoing& Next() const { return queue_.top(); }  // the earliest due; only when not Empty
    void PopNext();

    // Starts `plan` towards `to`; false (and counted) when as many floods as allowed are running.
    bool StartFlood(const FloodPlan& plan, const sockaddr_in& to, std::uint64_t now_us);
    std::list<Flood>& Floods() { return floods_; }
    const std::list<Flood>& Floods() const { return floods_; }

    Drops Dropped() const { return dropped_; }
    const OutboxLimits& Limits() const { return limits_; }

  private:
    OutboxLimits limits_;
    std::priority_queue<Outgoing, std::vector<Outgoing>, std::greater<>> queue_;
    std::size_t queued_bytes_ = 0;
    std::uint64_t next_sequence_ = 0;
    std::list<Flood> floods_;
    Drops dropped_;
};

}  // namespace torvik::sim

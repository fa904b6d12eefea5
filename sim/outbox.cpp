/*
 * Queues datagrams and registers floods within fixed limits, counting what it turns away.
 */
#include "sim/outbox.h"

#include <utility>

namespace torvik::sim {

bool Outbox::Plan(std::uint64_t due_us, const sockaddr_in& to, Datagram bytes) {
    // Subtracting avoids overflow in the sum; it relies on queued_bytes_ never exceeding the
    // limit, which this test ensures.
    if (queue_.size() >= limits_.datagrams || bytes.size() > limits_.bytes - queued_bytes_) {
        ++dropped_.datagrams;
        return false;
    }
    // Counted before the move below empties `bytes`.
    queued_bytes_ += bytes.size();
    queue_.push(Outgoing{due_us, next_sequence_++, to, std::move(bytes)});
    return true;
}

void Outbox::PopNext() {
    // Must precede pop, which destroys the datagram; the queue must not be empty.
    queued_bytes_ -= queue_.top().bytes.size();
    queue_.pop();
}

bool Outbox::StartFlood(const FloodPlan& plan, const sockaddr_in& to, std::uint64_t now_us) {
    if (floods_.size() >= limits_.floods) {
        ++dropped_.floods;
        return false;
    }
    Flood flood;
    flood.to = to;
    flood.kind = plan.kind;
    flood.count = plan.count;
    flood.start_us = now_us;
    flood.end_us = now_us + std::uint64_t{plan.duration_ms} * 1000u;
    flood.interval_us = 1e6 / plan.rate_per_second;
    floods_.push_back(flood);
    return true;
}

}  // namespace torvik::sim

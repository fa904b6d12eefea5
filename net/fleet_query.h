// The detail queries of every listed device, run side by side so that a round of a fleet lasts about as
// long as its slowest device rather than the sum of its silent ones.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "net/engine.h"
#include "protocol/device_list.h"

namespace torvik::net {

// Queries in flight at once: each has its own socket and at most one request awaiting its reply, so this is
// also the bound on requests outstanding, and on the broadcasts that one round keeps in the air. The most is
// what one wait can watch on every platform (a Windows fd_set holds 64 sockets).
inline constexpr unsigned DEFAULT_QUERIES_IN_FLIGHT = 32;
inline constexpr unsigned MAX_QUERIES_IN_FLIGHT = 64;

struct FleetOptions {
    unsigned in_flight = DEFAULT_QUERIES_IN_FLIGHT;  // 1 to MAX_QUERIES_IN_FLIGHT
    // Asked after every wait; once it answers true, no query starts and every query in flight ends at once,
    // its awaited request unanswered.
    std::function<bool()> stop_requested;
    // Told of each query as it ends (in the order they end), for a front end that shows progress.
    std::function<void(std::size_t index, const DeviceDetails& details)> query_ended;
};

// The detail query of every device of `devices`, in list order, at most `options.in_flight` at a time. Each
// is exactly what QueryDevice does for that device alone: its requests, the waits for each reply (an empty
// read counted only after a full IDLE_PAUSE_MS in which nothing arrived on that query's socket,
// QUERY_IDLE_LIMIT of them, QUERY_WAIT_LIMIT_MS at most) and the paging bounds. One value per listed device,
// in list order; a device whose query never started (the socket layer or its socket failed, or a stop came
// first) has its listed record and an outcome that did not start. A failure is shown through `ports.messages`
// once per text, however many queries it hits.
std::vector<DeviceDetails> QueryDevices(const NetPorts& ports, const BroadcastTable& broadcast_table,
                                        const protocol::DeviceList& devices,
                                        const FleetOptions& options = {});

}  // namespace torvik::net

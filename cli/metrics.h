// One monitoring round (a scan, then the detail query of every device found) and its Prometheus text
// exposition (format 0.0.4), shared by `metrics` (one round on standard output) and `exporter` (rounds in
// the background, served over HTTP).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/session.h"
#include "net/fleet_query.h"

namespace torvik::cli {

// What a round learnt of one device. Texts are the device's bytes (Latin-1), converted when printed.
struct DeviceSample {
    std::string mac;  // lower case with colons
    std::string name;
    std::string ip_address;
    std::string firmware;
    std::string reached_via;  // "broadcast" or "unicast"
    // False for a device that an earlier round found and this one did not (the exporter keeps those).
    bool up = true;
    // The detail query got a reply to every request it sent.
    bool query_ok = false;
    unsigned entry_count = 0;
    std::vector<protocol::DiskEntry> disks;
};

struct MetricsRound {
    std::size_t devices_found = 0;  // by this round's scan
    double scan_duration_seconds = 0;
    std::vector<DeviceSample> devices;
};

// Empties the session's device list, scans, then queries every device found, `in_flight` at a time. Queries
// stop early when a stop is requested (the round is then incomplete and should be dropped).
MetricsRound RunMetricsRound(Session& session, unsigned in_flight = net::DEFAULT_QUERIES_IN_FLIGHT);

// Appends to `round`, with up = false, the devices of `earlier` (a round that already holds what came
// before it) that `round` did not find: a device that went away keeps being reported, at 0.
void KeepDevicesSeenBefore(const MetricsRound& earlier, MetricsRound& round);

// The metric families with their HELP and TYPE lines; with `last_round_timestamp` (Unix seconds) also
// torvik_last_round_timestamp_seconds. A device that is not up shows only its info and up series.
std::string FormatMetrics(const MetricsRound& round,
                          std::optional<double> last_round_timestamp = std::nullopt);

// A label value as the text format wants it: UTF-8 with backslash, double quote and line feed escaped.
std::string EscapeLabelValue(const std::string& utf8);

}  // namespace torvik::cli

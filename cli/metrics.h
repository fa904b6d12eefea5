// One monitoring round (a scan, then the detail query of every device found) and its Prometheus text
// exposition (format 0.0.4), shared by `metrics` (one round on standard output) and `exporter` (rounds in
// the background, served over HTTP).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/session.h"
#include "net/engine.h"
#include "net/fleet_query.h"

namespace torvik::cli {

// What a round learnt of one device. Texts are the device's bytes (Latin-1), converted when printed.
struct DeviceSample {
    std::string mac;  // lower case with colons
    std::string name;
    std::string ip_address;
    std::string firmware;
    std::string reached_via;  // "broadcast" or "unicast"
    std::uint16_t http_port = 80;
    // Where the launchers open it: the address its reply came from when a request to that address found
    // it, else the address it reports. Device text like the rest: whoever links to it checks it first.
    std::string open_address;
    // False for a device that an earlier round found and this one did not (the exporter keeps those).
    bool up = true;
    // When a round last found the device, on the engine's clock (milliseconds): what the exporter forgets by.
    std::uint64_t last_seen_ms = 0;
    // The detail query got a reply to every request it sent.
    bool query_ok = false;
    unsigned entry_count = 0;
    std::vector<protocol::DiskEntry> disks;
};

struct MetricsRound {
    // The scan could send its requests (Session::Scan). When it could not, it found nothing to go by.
    bool scan_succeeded = false;
    std::size_t devices_found = 0;  // by this round's scan
    double scan_duration_seconds = 0;
    std::vector<DeviceSample> devices;
};

// Empties the session's device list, scans, then queries every device found, `in_flight` at a time. Queries
// stop early when a stop is requested (the round is then incomplete and should be dropped).
MetricsRound RunMetricsRound(Session& session, unsigned in_flight = net::DEFAULT_QUERIES_IN_FLIGHT);

// How long the exporter keeps reporting devices that its rounds no longer find, and how many it keeps.
struct DeviceMemory {
    std::uint64_t forget_after_ms = 3600 * 1000;
    std::size_t capacity = net::SCAN_DEVICE_LIMIT;  // devices in all, those found by the round included
};

// Stamps the devices `round` found as seen at `now_ms`, and appends to it, with up = false, the devices of
// `earlier` (a round that already holds what came before it) that `round` did not find: a device that went
// away keeps being reported, at 0, until it was last seen `forget_after_ms` or longer before `now_ms`. At
// most `capacity` devices in all: the least recently seen are dropped first. Its series then disappear.
void KeepDevicesSeenBefore(const MetricsRound& earlier, MetricsRound& round, std::uint64_t now_ms,
                           const DeviceMemory& memory = {});

// The exporter's rounds as they are served. A round whose scan failed changes nothing but
// torvik_scan_success: the device series keep the values of the latest completed round, and
// torvik_last_round_timestamp_seconds says when that one ended.
class ExporterRounds {
  public:
    // When a round ended, on the engine's clock (what the devices' last_seen_ms are on) and on the wall
    // clock.
    struct End {
        std::uint64_t engine_ms = 0;
        double unix_seconds = 0;
    };

    explicit ExporterRounds(DeviceMemory memory) : memory_(memory) {}
    // The exposition to serve after `round`, which ended at `now_ms` on the engine's clock and at
    // `unix_seconds` on the wall clock.
    std::string Add(MetricsRound round, std::uint64_t now_ms, double unix_seconds);

    // The latest completed round, with the devices remembered from earlier ones; its scan_succeeded says
    // whether the latest round, completed or not, could scan.
    const MetricsRound& shown() const { return shown_; }
    // When the shown round ended; none before a round completed.
    std::optional<End> completed() const { return completed_; }
    // When the latest round ended, completed or not; none before the first.
    std::optional<End> latest() const { return latest_; }
    // Unix seconds of a device of shown() last seen at `last_seen_ms`, by the clocks of completed() (which
    // there is whenever shown() lists a device).
    double LastSeenUnixSeconds(std::uint64_t last_seen_ms) const;

  private:
    DeviceMemory memory_;
    MetricsRound shown_;
    std::optional<End> completed_;
    std::optional<End> latest_;
};

// The metric families with their HELP and TYPE lines, torvik_scan_success first; with
// `last_round_timestamp` (Unix seconds) also torvik_last_round_timestamp_seconds, last. A device that is not
// up shows only its info and up series.
std::string FormatMetrics(const MetricsRound& round,
                          std::optional<double> last_round_timestamp = std::nullopt);

// A label value as the text format wants it: UTF-8 with backslash, double quote and line feed escaped.
std::string EscapeLabelValue(const std::string& utf8);

}  // namespace torvik::cli

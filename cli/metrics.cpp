#include "cli/metrics.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "cli/device_text.h"
#include "cli/fleet.h"
#include "net/engine.h"

namespace torvik::cli {
namespace {

constexpr std::uint64_t BYTES_PER_MB = 1024 * 1024;

// The shortest text that reads back as the same double ("0.37", "1", "1734352000.25").
std::string FormatDouble(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Builds one family at a time: its HELP and TYPE lines, then its samples.
class Exposition {
  public:
    void Family(const char* name, const char* help) {
        name_ = name;
        text_ += std::string("# HELP ") + name + ' ' + help + '\n';
        text_ += std::string("# TYPE ") + name + " gauge\n";
    }
    // `labels`: name and raw device bytes (Latin-1) of each label, in order.
    void Sample(const std::vector<std::pair<const char*, std::string>>& labels, const std::string& value) {
        text_ += name_;
        if (!labels.empty()) {
            text_ += '{';
            for (std::size_t i = 0; i < labels.size(); ++i) {
                text_ += i == 0 ? "" : ",";
                text_ += labels[i].first;
                text_ += "=\"" + EscapeLabelValue(Latin1ToUtf8(labels[i].second)) + '"';
            }
            text_ += '}';
        }
        text_ += ' ' + value + '\n';
    }
    std::string Take() { return std::move(text_); }

  private:
    std::string name_;
    std::string text_;
};

}  // namespace

MetricsRound RunMetricsRound(Session& session, unsigned in_flight) {
    net::Waiting& clock = session.ports().waiting;
    protocol::DeviceList& devices = session.devices();
    MetricsRound round;

    const std::uint64_t scan_started = clock.NowMilliseconds();
    round.scan_succeeded = session.Scan();
    round.scan_duration_seconds = static_cast<double>(clock.NowMilliseconds() - scan_started) / 1000.0;
    round.devices_found = devices.Count();

    std::vector<net::DeviceDetails> queried = QueryEveryDevice(session, in_flight);
    for (std::size_t i = 0; i < devices.Count(); ++i) {
        const long index = static_cast<long>(i);
        net::DeviceDetails& details = queried[i];
        // The record as the query found it: firmware and address from its replies where they came.
        const protocol::DEVICE_INFO& record = *details.record;
        DeviceSample sample;
        sample.mac = protocol::FormatMac(protocol::MacOf(record));
        sample.name = protocol::FieldText(record.name);
        sample.ip_address = protocol::FieldText(record.ip_address);
        sample.firmware = protocol::FieldText(record.firmware_version);
        const protocol::DeviceReach reach = devices.ReachAt(index);
        sample.reached_via = protocol::ReachedViaName(reach.via);
        sample.http_port = record.http_port;
        sample.open_address = reach.via == protocol::DeviceReach::Via::Unicast
                                  ? net::FormatDottedQuad(reach.reply_from)
                                  : sample.ip_address;
        sample.query_ok = details.outcome.Complete();
        sample.entry_count = record.entry_count;
        sample.disks = std::move(details.disks);
        round.devices.push_back(std::move(sample));
    }
    return round;
}

void KeepDevicesSeenBefore(const MetricsRound& earlier, MetricsRound& round, std::uint64_t now_ms,
                           const DeviceMemory& memory) {
    std::unordered_set<std::string> found;
    found.reserve(round.devices.size());
    for (DeviceSample& device : round.devices) {
        device.last_seen_ms = now_ms;
        found.insert(device.mac);
    }
    std::vector<const DeviceSample*> kept;
    for (const DeviceSample& device : earlier.devices) {
        if (!found.contains(device.mac) && now_ms - device.last_seen_ms < memory.forget_after_ms) {
            kept.push_back(&device);
        }
    }
    const std::size_t room =
        memory.capacity > round.devices.size() ? memory.capacity - round.devices.size() : 0;
    if (kept.size() > room) {
        // The most recently seen stay, in the order they had.
        std::vector<const DeviceSample*> recent = kept;
        std::stable_sort(recent.begin(), recent.end(), [](const DeviceSample* a, const DeviceSample* b) {
            return a->last_seen_ms > b->last_seen_ms;
        });
        recent.resize(room);
        const std::unordered_set<const DeviceSample*> staying(recent.begin(), recent.end());
        std::erase_if(kept, [&](const DeviceSample* device) { return !staying.contains(device); });
    }
    round.devices.reserve(round.devices.size() + kept.size());
    for (const DeviceSample* device : kept) {
        DeviceSample gone = *device;
        gone.up = false;
        gone.query_ok = false;
        gone.disks.clear();
        round.devices.push_back(std::move(gone));
    }
}

std::string ExporterRounds::Add(MetricsRound round, std::uint64_t now_ms, double unix_seconds) {
    latest_ = End{now_ms, unix_seconds};
    if (round.scan_succeeded) {
        KeepDevicesSeenBefore(shown_, round, now_ms, memory_);
        shown_ = std::move(round);
        completed_ = latest_;
    } else {
        // A scan that could not send says nothing of the devices: nothing is marked down on its word.
        shown_.scan_succeeded = false;
    }
    return FormatMetrics(shown_, completed_ ? std::optional(completed_->unix_seconds) : std::nullopt);
}

double ExporterRounds::LastSeenUnixSeconds(std::uint64_t last_seen_ms) const {
    if (!completed_) {
        return 0;
    }
    // Seen at or before the round's end: the engine's clock is steady, the wall clock may be set meanwhile.
    const std::uint64_t before_ms =
        completed_->engine_ms >= last_seen_ms ? completed_->engine_ms - last_seen_ms : 0;
    return completed_->unix_seconds - static_cast<double>(before_ms) / 1000.0;
}

std::string FormatMetrics(const MetricsRound& round, std::optional<double> last_round_timestamp) {
    Exposition out;
    out.Family("torvik_scan_success",
               "1 when the latest scan could send its requests, 0 when the network failed (the other series "
               "are then those of the latest completed round).");
    out.Sample({}, round.scan_succeeded ? "1" : "0");
    out.Family("torvik_scan_devices", "Devices found by the latest completed scan.");
    out.Sample({}, std::to_string(round.devices_found));
    out.Family("torvik_scan_duration_seconds", "How long the latest completed scan took.");
    out.Sample({}, FormatDouble(round.scan_duration_seconds));

    out.Family("torvik_device_info",
               "A device's name, IP address and firmware as it reported them, and how the scan reached it.");
    for (const DeviceSample& device : round.devices) {
        out.Sample({{"mac", device.mac},
                    {"name", device.name},
                    {"ip", device.ip_address},
                    {"firmware", device.firmware},
                    {"reached_via", device.reached_via}},
                   "1");
    }
    out.Family("torvik_device_up",
               "1 when the latest completed scan found the device, 0 when only an earlier one did.");
    for (const DeviceSample& device : round.devices) {
        out.Sample({{"mac", device.mac}}, device.up ? "1" : "0");
    }
    out.Family("torvik_device_query_ok", "1 when the device answered every request of its detail query.");
    for (const DeviceSample& device : round.devices) {
        if (device.up) {
            out.Sample({{"mac", device.mac}}, device.query_ok ? "1" : "0");
        }
    }
    out.Family("torvik_device_entries", "The entry count the device reported.");
    for (const DeviceSample& device : round.devices) {
        if (device.up) {
            out.Sample({{"mac", device.mac}}, std::to_string(device.entry_count));
        }
    }

    // A series may appear only once per exposition: a device that lists the same disk twice is shown
    // with the first of them.
    std::vector<std::pair<const DeviceSample*, const protocol::DiskEntry*>> disks;
    std::set<std::tuple<std::string, std::string, std::string, std::string>> listed;
    for (const DeviceSample& device : round.devices) {
        for (const protocol::DiskEntry& disk : device.disks) {
            if (device.up &&
                listed.emplace(device.mac, disk.share_name, disk.device_id, disk.fs_type).second) {
                disks.emplace_back(&device, &disk);
            }
        }
    }
    const auto disk_labels = [](const DeviceSample& device, const protocol::DiskEntry& disk) {
        return std::vector<std::pair<const char*, std::string>>{{"mac", device.mac},
                                                                {"share", disk.share_name},
                                                                {"device_id", disk.device_id},
                                                                {"fs_type", disk.fs_type}};
    };
    out.Family("torvik_disk_size_bytes", "A share's total size as the device reported it.");
    for (const auto& [device, disk] : disks) {
        out.Sample(disk_labels(*device, *disk),
                   std::to_string(std::uint64_t{disk->total_size_mb} * BYTES_PER_MB));
    }
    out.Family("torvik_disk_free_ratio",
               "A share's free space as a fraction of its size, as the device reported it.");
    for (const auto& [device, disk] : disks) {
        out.Sample(disk_labels(*device, *disk), FormatDouble(disk->free_percent / 100.0));
    }

    if (last_round_timestamp) {
        out.Family("torvik_last_round_timestamp_seconds",
                   "When the latest completed round of scan and queries ended (Unix time).");
        out.Sample({}, FormatDouble(*last_round_timestamp));
    }
    return out.Take();
}

std::string EscapeLabelValue(const std::string& utf8) {
    std::string escaped;
    escaped.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '"':
                escaped += "\\\"";
                break;
            case '\n':
                escaped += "\\n";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace torvik::cli

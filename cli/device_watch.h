// What `watch` compares from one scan to the next, and the events it reports: a device appeared (first
// seen), changed (name, address, port, slot or reach), or is gone (missing from several scans in a row).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/device_list.h"

namespace torvik::cli {

// One device of a scan. Texts are the device's bytes (Latin-1).
struct WatchedDevice {
    std::string mac;  // lower case with colons: what a device is known by
    std::string name;
    std::string ip_address;
    unsigned http_port = 0;
    unsigned interface_slot = 0;
    std::string reached_via;      // "broadcast" or "unicast"
    nlohmann::ordered_json json;  // as scan --json prints it
};

// The devices of the list, in list order.
std::vector<WatchedDevice> WatchedDevices(const protocol::DeviceList& devices);

// A compared field's value: device text (Latin-1) or a number.
using FieldValue = std::variant<std::string, unsigned>;

struct FieldChange {
    std::string field;  // as in scan --json: name, ip_address, http_port, interface_slot; or reached_via
    FieldValue from;
    FieldValue to;
};

struct WatchEvent {
    enum class Kind { Appeared, Changed, Gone };
    Kind kind = Kind::Appeared;
    WatchedDevice device;              // for Gone: as it was last seen
    std::vector<FieldChange> changes;  // Changed only, in field order
};

class DeviceWatch {
  public:
    // A device is gone once `gone_after` scans in a row (at least 1) did not find it.
    explicit DeviceWatch(int gone_after) : gone_after_(gone_after) {}

    // The events between the scans so far and this one: appeared and changed in the scan's order, then
    // gone in the order the devices first appeared. A device that comes back before it is gone, unchanged,
    // makes no event. Linear in the devices known and found.
    std::vector<WatchEvent> Update(const std::vector<WatchedDevice>& scan);

  private:
    struct Known {
        WatchedDevice device;
        int missed = 0;  // scans in a row that did not find it
    };
    int gone_after_;
    std::vector<Known> known_;                            // in the order they appeared
    std::unordered_map<std::string, std::size_t> index_;  // MAC -> its place in known_
};

// "2025-01-31T09:05:07Z": ISO 8601, UTC, whole seconds.
std::string FormatUtcTime(std::chrono::system_clock::time_point time);

// One line for a person, without its line feed: time, event, MAC, name and what it is about, device text
// escaped for the terminal.
std::string WatchEventText(const WatchEvent& event, std::chrono::system_clock::time_point time);
// {"schema_version", "time", "event", "device", "changes"}; device text as Latin-1 code points.
nlohmann::ordered_json WatchEventJson(const WatchEvent& event, std::chrono::system_clock::time_point time);

}  // namespace torvik::cli

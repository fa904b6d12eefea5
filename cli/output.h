// What the commands print: the device list and a device's details, as terminal text or as JSON.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/device_book.h"
#include "net/details_view.h"
#include "net/engine.h"
#include "protocol/device_list.h"

namespace torvik::cli {

// The "schema_version" of every JSON document the command line prints (docs/json.md describes each field):
// raised when a field changes its meaning or goes away; a new field does not raise it.
inline constexpr int JSON_SCHEMA_VERSION = 1;

// Columns padded to their widest cell (device text escaped before it gets here), two spaces apart.
std::string FormatTable(const std::vector<std::string>& headers,
                        const std::vector<std::vector<std::string>>& rows);

// One line per device in list order: index, name, MAC, IP address, HTTP port, interface slot.
void PrintDeviceList(std::ostream& out, const protocol::DeviceList& devices);
// One listed device as `scan --json` shows it, with how it was reached ("reached_via", "reply_from"); a
// unicast device's interface_slot is null.
nlohmann::ordered_json DeviceJson(const protocol::DeviceList& devices, std::size_t index);
// {"schema_version", "devices": [...], "broadcast_table": [five dotted quads], "destinations": [where each
// slot's request went]}; device text as Latin-1.
nlohmann::ordered_json DeviceListJson(const protocol::DeviceList& devices,
                                      const net::BroadcastTable& broadcast_table);
// The same printed as PrintJson prints it, and `more` (keys after the destinations) with it, one device at a
// time: a list of 65,536 devices never stands in memory as one document.
void PrintDeviceListJson(std::ostream& out, const protocol::DeviceList& devices,
                         const net::BroadcastTable& broadcast_table,
                         const nlohmann::ordered_json& more = nlohmann::ordered_json::object());
// The same document with `count` devices, each as `device_json(index)` gives it (scan --details: each
// device's details).
void PrintDevicesJson(std::ostream& out, std::size_t count,
                      const std::function<nlohmann::ordered_json(std::size_t index)>& device_json,
                      const net::BroadcastTable& broadcast_table, const nlohmann::ordered_json& more);

// One line per remembered device, in the book's order: name, MAC, last address, last seen.
void PrintRememberedDevices(std::ostream& out, const std::vector<config::RememberedDevice>& devices);
// One remembered device as `devices --json` shows it: name, mac, ip_address, http_port, reached_via,
// reply_from, first_seen, last_seen; device text as Latin-1.
nlohmann::ordered_json RememberedDeviceJson(const config::RememberedDevice& device);

// A request of the detail query as programs name it: "basic_info", "network_info", "entry_count",
// "entry_page", "disk_info".
const char* RequestName(std::uint16_t command);
// What a request of the detail query asked for, as people read it: "the basic information", "entry page 2".
std::string RequestText(const net::UnansweredRequest& request);
// A size the device gave in MB (1,048,576 bytes) in the largest unit that keeps it at 1 or more: "512 MB",
// "3.9 GB", "1.0 TB".
std::string FormatMegabytes(std::uint64_t megabytes);

// The device's name and how it was reached, the information pane, the network configuration, the entry
// count and the disk table; what a request left unanswered would have filled says so.
void PrintDetails(std::ostream& out, const net::DeviceDetails& details);
// Whether the query got every answer and which requests it did not, then the queried record with its
// reach, its entries as hex and the disk table; device text as Latin-1.
nlohmann::ordered_json DetailsJson(const net::DeviceDetails& details);
// JSON as the commands print it, keys in the order they were built: indented, every non-ASCII character
// escaped, so that no byte a terminal could act on is printed raw.
void PrintJson(std::ostream& out, const nlohmann::ordered_json& document);

}  // namespace torvik::cli

// What the commands print: the device list and a device's details, as terminal text or as JSON.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/details_view.h"
#include "net/engine.h"
#include "protocol/device_list.h"

namespace torvik::cli {

// Columns padded to their widest cell (device text escaped before it gets here), two spaces apart.
std::string FormatTable(const std::vector<std::string>& headers,
                        const std::vector<std::vector<std::string>>& rows);

// One line per device in list order: index, name, MAC, IP address, HTTP port, interface slot.
void PrintDeviceList(std::ostream& out, const protocol::DeviceList& devices);
// One listed device as `scan --json` shows it; `with_reach` adds how it was reached ("reached_via",
// "reply_from"; a unicast device's interface_slot is null).
nlohmann::ordered_json DeviceJson(const protocol::DeviceList& devices, std::size_t index,
                                  bool with_reach = false);
// {"devices":[...],"broadcast_table":[five dotted quads]}; device text as Latin-1.
nlohmann::ordered_json DeviceListJson(const protocol::DeviceList& devices,
                                      const net::BroadcastTable& broadcast_table, bool with_reach = false);
// The same printed as PrintJson prints it, and `more` (keys after the broadcast table) with it, one device at
// a time: a list of 65,536 devices never stands in memory as one document.
void PrintDeviceListJson(std::ostream& out, const protocol::DeviceList& devices,
                         const net::BroadcastTable& broadcast_table, bool with_reach,
                         const nlohmann::ordered_json& more = nlohmann::ordered_json::object());

// The information pane, the entry count and the disk table, as the window would show them.
void PrintDetails(std::ostream& out, const net::DeviceDetails& details);
// The queried record, its entries as hex and the disk table; device text as Latin-1.
nlohmann::ordered_json DetailsJson(const net::DeviceDetails& details);
// A queried device as `info --json` prints it: DetailsJson, and with `with_reach` how the listed device at
// `index` was reached (interface_slot, reached_via, reply_from as DeviceJson gives them).
nlohmann::ordered_json InfoJson(const protocol::DeviceList& devices, std::size_t index,
                                const net::DeviceDetails& details, bool with_reach);

// `value` as PrintJson writes it at nesting `depth` (of a document printed a piece at a time): every line
// after the first indented two spaces a level.
std::string DumpedAt(const nlohmann::ordered_json& value, int depth);

// JSON as the commands print it, keys in the order they were built: indented, every non-ASCII character
// escaped, so that no byte a terminal could act on is printed raw.
void PrintJson(std::ostream& out, const nlohmann::ordered_json& document);

}  // namespace torvik::cli

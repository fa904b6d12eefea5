// scan --details: every device a scan listed with what its detail query found, in list order, as text for a
// person, as JSON (each device as `info --json` gives it) or as CSV for a spreadsheet (one line per disk).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/engine.h"
#include "protocol/device_list.h"

namespace torvik::cli {

// `details` holds one value per listed device, in list order.
struct Inventory {
    const protocol::DeviceList& devices;
    const std::vector<net::DeviceDetails>& details;
};

// A block per device: what the scan and the query found, how the query went, and the disk table.
void PrintInventory(std::ostream& out, const Inventory& inventory);
// The document of `scan --json` (schema_version, devices, broadcast_table, destinations, then `more`), each
// device as `info --json` gives it but for its schema_version, printed one device at a time.
void PrintInventoryJson(std::ostream& out, const Inventory& inventory,
                        const net::BroadcastTable& broadcast_table,
                        const nlohmann::ordered_json& more = nlohmann::ordered_json::object());
// RFC 4180: a header line, then one line per disk with its device's fields (a device without disks gets
// one line with the disk fields empty); fields quoted where they must be, lines ending in CR LF, device
// text as UTF-8.
void PrintInventoryCsv(std::ostream& out, const Inventory& inventory);

// A field as RFC 4180 writes it: as it is, or quoted with its quotes doubled when it holds a comma, a
// quote, a CR or an LF.
std::string CsvField(const std::string& text);

}  // namespace torvik::cli

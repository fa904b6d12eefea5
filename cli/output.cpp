#include "cli/output.h"

#include <algorithm>

#include "cli/device_text.h"

namespace torvik::cli {
namespace {

using protocol::FieldText;
using protocol::FormatMac;
using protocol::MacOf;

// The pane as the window lays it out: label, then the field that shows its value.
struct PaneLine {
    const char* label;
    net::PaneField field;
};
constexpr PaneLine PANE_LINES[] = {
    {"Firmware Version:", net::PaneField::Firmware}, {"Description:", net::PaneField::Description},
    {"MAC Address:", net::PaneField::Mac},           {"IP Address:", net::PaneField::IpAddress},
    {"Protocol:", net::PaneField::Protocol},
};

// What the window's pane would show after the query: nothing at all when the query could not start.
std::string PaneTextOf(const net::DeviceDetails& details, net::PaneField field) {
    return details.outcome.started ? net::PaneText(field, *details.record) : std::string();
}

const std::vector<std::string> DISK_HEADERS = {"Share Name", "Device ID", "FS Type", "Total Size (MB)",
                                               "Free Space"};

std::string PaddedTo(const std::string& text, std::size_t width) {
    return text + std::string(width - std::min(width, DisplayWidth(text)), ' ');
}

}  // namespace

std::string FormatTable(const std::vector<std::string>& headers,
                        const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths(headers.size());
    for (std::size_t column = 0; column < headers.size(); ++column) {
        widths[column] = DisplayWidth(headers[column]);
        for (const auto& row : rows) {
            widths[column] = std::max(widths[column], DisplayWidth(row[column]));
        }
    }
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t column = 0; column < cells.size(); ++column) {
            const bool last = column + 1 == cells.size();
            text += last ? cells[column] : PaddedTo(cells[column], widths[column]) + "  ";
        }
        return text + "\n";
    };
    std::string table = line(headers);
    for (const auto& row : rows) {
        table += line(row);
    }
    return table;
}

void PrintDeviceList(std::ostream& out, const protocol::DeviceList& devices) {
    if (devices.Count() == 0) {
        out << "No device found.\n";
        return;
    }
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < devices.Count(); ++i) {
        const protocol::DEVICE_INFO& record = *devices.RecordAt(static_cast<long>(i));
        const bool unicast = devices.ReachAt(static_cast<long>(i)).via == protocol::DeviceReach::Via::Unicast;
        rows.push_back({std::to_string(i), EscapeForTerminal(FieldText(record.name)),
                        FormatMac(MacOf(record)), EscapeForTerminal(FieldText(record.ip_address)),
                        std::to_string(record.http_port),
                        unicast ? std::string("-") : std::to_string(record.interface_slot)});
    }
    out << FormatTable({"Index", "Name", "MAC Address", "IP Address", "HTTP Port", "Slot"}, rows);
}

nlohmann::ordered_json DeviceJson(const protocol::DeviceList& devices, std::size_t index, bool with_reach) {
    const protocol::DEVICE_INFO& record = *devices.RecordAt(static_cast<long>(index));
    const protocol::DeviceReach reach = devices.ReachAt(static_cast<long>(index));
    const bool unicast = reach.via == protocol::DeviceReach::Via::Unicast;
    nlohmann::ordered_json device = {{"index", index},
                                     {"name", Latin1ToUtf8(FieldText(record.name))},
                                     {"mac", FormatMac(MacOf(record))},
                                     {"ip_address", Latin1ToUtf8(FieldText(record.ip_address))},
                                     {"http_port", unsigned{record.http_port}},
                                     {"interface_slot", unsigned{record.interface_slot}}};
    if (with_reach) {
        if (unicast) {
            device["interface_slot"] = nullptr;
        }
        device["reached_via"] = protocol::ReachedViaName(reach.via);
        device["reply_from"] = net::FormatDottedQuad(reach.reply_from);
    }
    return device;
}

nlohmann::ordered_json BroadcastTableJson(const net::BroadcastTable& broadcast_table) {
    nlohmann::ordered_json table = nlohmann::ordered_json::array();
    for (const std::uint32_t address : broadcast_table) {
        table.push_back(net::FormatDottedQuad(address));
    }
    return table;
}

nlohmann::ordered_json DeviceListJson(const protocol::DeviceList& devices,
                                      const net::BroadcastTable& broadcast_table, bool with_reach) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < devices.Count(); ++i) {
        list.push_back(DeviceJson(devices, i, with_reach));
    }
    return {{"devices", std::move(list)}, {"broadcast_table", BroadcastTableJson(broadcast_table)}};
}

void PrintDetails(std::ostream& out, const net::DeviceDetails& details) {
    for (const PaneLine& line : PANE_LINES) {
        out << line.label << ' ' << EscapeForTerminal(PaneTextOf(details, line.field)) << '\n';
    }
    out << "Entry Count: " << details.record->entry_count << "\n\n";
    std::vector<std::vector<std::string>> rows;
    for (const protocol::DiskEntry& disk : details.disks) {
        rows.push_back({EscapeForTerminal(disk.share_name), EscapeForTerminal(disk.device_id),
                        EscapeForTerminal(disk.fs_type), protocol::FormatTotalSize(disk.total_size_mb),
                        protocol::FormatFreeSpace(disk.free_percent)});
    }
    out << FormatTable(DISK_HEADERS, rows);
}

nlohmann::ordered_json DetailsJson(const net::DeviceDetails& details) {
    const protocol::DEVICE_INFO& record = *details.record;
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    if (record.entries != nullptr) {
        for (const auto& entry : *record.entries) {
            entries.push_back(ToHex(entry->bytes, sizeof entry->bytes));
        }
    }
    nlohmann::ordered_json disks = nlohmann::ordered_json::array();
    for (const protocol::DiskEntry& row : details.disks) {
        disks.push_back({{"share_name", Latin1ToUtf8(row.share_name)},
                         {"device_id", Latin1ToUtf8(row.device_id)},
                         {"fs_type", Latin1ToUtf8(row.fs_type)},
                         {"total_size_mb", row.total_size_mb},
                         {"free_percent", row.free_percent}});
    }
    const auto text = [](const std::string& bytes) { return Latin1ToUtf8(bytes); };
    // Copies: a field of the packed record cannot be bound to a reference.
    return {{"name", text(FieldText(record.name))},
            {"mac", FormatMac(MacOf(record))},
            {"ip_address", text(FieldText(record.ip_address))},
            {"http_port", unsigned{record.http_port}},
            {"interface_slot", unsigned{record.interface_slot}},
            {"signature", text(FieldText(record.signature))},
            {"firmware_version", text(FieldText(record.firmware_version))},
            {"description", text(FieldText(record.description))},
            {"ip_mode", unsigned{record.ip_mode}},
            {"protocol", text(PaneTextOf(details, net::PaneField::Protocol))},
            {"subnet_mask", text(FieldText(record.subnet_mask))},
            {"gateway", text(FieldText(record.gateway))},
            {"dns_primary", text(FieldText(record.dns_primary))},
            {"dns_secondary", text(FieldText(record.dns_secondary))},
            {"info_flag", unsigned{record.info_flag}},
            {"info_text8", text(FieldText(record.info_text8))},
            {"info_text6", text(FieldText(record.info_text6))},
            {"info_code", unsigned{record.info_code}},
            {"entry_count", unsigned{record.entry_count}},
            {"entries", std::move(entries)},
            {"disks", std::move(disks)}};
}

nlohmann::ordered_json InfoJson(const protocol::DeviceList& devices, std::size_t index,
                                const net::DeviceDetails& details, bool with_reach) {
    nlohmann::ordered_json info = DetailsJson(details);
    if (with_reach) {
        const nlohmann::ordered_json device = DeviceJson(devices, index, true);
        for (const char* key : {"interface_slot", "reached_via", "reply_from"}) {
            info[key] = device[key];
        }
    }
    return info;
}

std::string DumpedAt(const nlohmann::ordered_json& value, int depth) {
    const std::string text = value.dump(2, ' ', true);
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    std::string indented;
    indented.reserve(text.size());
    for (const char c : text) {
        indented += c;
        if (c == '\n') {
            indented += indent;
        }
    }
    return indented;
}

void PrintDeviceListJson(std::ostream& out, const protocol::DeviceList& devices,
                         const net::BroadcastTable& broadcast_table, bool with_reach,
                         const nlohmann::ordered_json& more) {
    out << "{\n  \"devices\": ";
    if (devices.Count() == 0) {
        out << "[]";
    } else {
        out << "[\n";
        for (std::size_t i = 0; i < devices.Count(); ++i) {
            out << "    " << DumpedAt(DeviceJson(devices, i, with_reach), 2)
                << (i + 1 < devices.Count() ? ",\n" : "\n");
        }
        out << "  ]";
    }
    nlohmann::ordered_json rest = {{"broadcast_table", BroadcastTableJson(broadcast_table)}};
    for (const auto& [key, value] : more.items()) {
        rest[key] = value;
    }
    for (const auto& [key, value] : rest.items()) {
        out << ",\n  " << nlohmann::ordered_json(key).dump() << ": " << DumpedAt(value, 1);
    }
    out << "\n}\n";
}

void PrintJson(std::ostream& out, const nlohmann::ordered_json& document) {
    out << document.dump(2, ' ', true) << '\n';
}

}  // namespace torvik::cli

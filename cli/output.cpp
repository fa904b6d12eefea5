#include "cli/output.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "cli/device_text.h"
#include "protocol/wire.h"

namespace torvik::cli {
namespace {

using protocol::FieldText;
using protocol::FormatMac;
using protocol::MacOf;

// What the window's pane would show after the query: nothing at all when the query could not start.
std::string PaneTextOf(const net::DeviceDetails& details, net::PaneField field) {
    return details.outcome.started ? net::PaneText(field, *details.record) : std::string();
}

const std::vector<std::string> DISK_HEADERS = {"Share Name",      "Device ID",  "FS Type",
                                               "Total Size (MB)", "Total Size", "Free Space"};

// What the text shows for a field that an unanswered request would have filled.
constexpr char NO_ANSWER[] = "(no answer)";

std::string PaddedTo(const std::string& text, std::size_t width) {
    return text + std::string(width - std::min(width, DisplayWidth(text)), ' ');
}

bool Unanswered(const net::DeviceDetails& details, std::uint16_t command) {
    return std::any_of(
        details.outcome.unanswered.begin(), details.outcome.unanswered.end(),
        [command](const net::UnansweredRequest& request) { return request.command == command; });
}

nlohmann::ordered_json UnicastSlotOr(const protocol::DeviceReach& reach, unsigned slot) {
    return reach.via == protocol::DeviceReach::Via::Unicast ? nlohmann::ordered_json(nullptr)
                                                            : nlohmann::ordered_json(slot);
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

nlohmann::ordered_json DeviceJson(const protocol::DeviceList& devices, std::size_t index) {
    const protocol::DEVICE_INFO& record = *devices.RecordAt(static_cast<long>(index));
    const protocol::DeviceReach reach = devices.ReachAt(static_cast<long>(index));
    return {{"index", index},
            {"name", Latin1ToUtf8(FieldText(record.name))},
            {"mac", FormatMac(MacOf(record))},
            {"ip_address", Latin1ToUtf8(FieldText(record.ip_address))},
            {"http_port", unsigned{record.http_port}},
            {"interface_slot", UnicastSlotOr(reach, record.interface_slot)},
            {"reached_via", protocol::ReachedViaName(reach.via)},
            {"reply_from", net::FormatDottedQuad(reach.reply_from)}};
}

nlohmann::ordered_json BroadcastTableJson(const net::BroadcastTable& broadcast_table) {
    nlohmann::ordered_json table = nlohmann::ordered_json::array();
    for (const std::uint32_t address : broadcast_table) {
        table.push_back(net::FormatDottedQuad(address));
    }
    return table;
}

// Where each slot's request went: slot 0 to the limited broadcast, whatever the table keeps for it.
nlohmann::ordered_json DestinationsJson(const net::BroadcastTable& broadcast_table) {
    nlohmann::ordered_json destinations = nlohmann::ordered_json::array();
    for (int slot = 0; slot < net::INTERFACE_SLOTS; ++slot) {
        destinations.push_back(net::FormatDottedQuad(net::DestinationForSlot(slot, broadcast_table)));
    }
    return destinations;
}

nlohmann::ordered_json DeviceListJson(const protocol::DeviceList& devices,
                                      const net::BroadcastTable& broadcast_table) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < devices.Count(); ++i) {
        list.push_back(DeviceJson(devices, i));
    }
    return {{"schema_version", JSON_SCHEMA_VERSION},
            {"devices", std::move(list)},
            {"broadcast_table", BroadcastTableJson(broadcast_table)},
            {"destinations", DestinationsJson(broadcast_table)}};
}

const char* RequestName(std::uint16_t command) {
    switch (command) {
        case protocol::CMD_BASIC_INFO:
            return "basic_info";
        case protocol::CMD_NETWORK_INFO:
            return "network_info";
        case protocol::CMD_ENTRY_COUNT:
            return "entry_count";
        case protocol::CMD_ENTRY_PAGE:
            return "entry_page";
        case protocol::CMD_DISK_INFO:
            return "disk_info";
    }
    return "unknown";
}

std::string RequestText(const net::UnansweredRequest& request) {
    switch (request.command) {
        case protocol::CMD_BASIC_INFO:
            return "the basic information";
        case protocol::CMD_NETWORK_INFO:
            return "the network configuration";
        case protocol::CMD_ENTRY_COUNT:
            return "the entry count";
        case protocol::CMD_ENTRY_PAGE:
            return "entry page " + std::to_string(request.page);
        case protocol::CMD_DISK_INFO:
            return "the disk table";
    }
    return "command " + std::to_string(request.command);
}

std::string FormatMegabytes(std::uint64_t megabytes) {
    constexpr const char* LARGER_UNITS[] = {"GB", "TB", "PB"};
    if (megabytes < 1024) {
        return std::to_string(megabytes) + " MB";
    }
    // Tenths of the unit, rounded; one decimal, as file managers show sizes. A size that rounds to 1024.0
    // of a unit is 1.0 of the next.
    std::uint64_t unit = 1024;
    std::size_t larger = 0;
    std::uint64_t tenths = (megabytes * 10 + unit / 2) / unit;
    while (larger + 1 < std::size(LARGER_UNITS) && tenths >= 10240) {
        unit *= 1024;
        ++larger;
        tenths = (megabytes * 10 + unit / 2) / unit;
    }
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + LARGER_UNITS[larger];
}

void PrintRememberedDevices(std::ostream& out, const std::vector<config::RememberedDevice>& devices) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(devices.size());
    for (const config::RememberedDevice& device : devices) {
        rows.push_back({EscapeForTerminal(device.name), FormatMac(device.mac),
                        EscapeForTerminal(device.ip_address), config::FormatUtcTime(device.last_seen)});
    }
    out << FormatTable({"Name", "MAC Address", "Last Address", "Last Seen"}, rows);
}

nlohmann::ordered_json RememberedDeviceJson(const config::RememberedDevice& device) {
    return {{"name", Latin1ToUtf8(device.name)},
            {"mac", FormatMac(device.mac)},
            {"ip_address", Latin1ToUtf8(device.ip_address)},
            {"http_port", unsigned{device.http_port}},
            {"reached_via", protocol::ReachedViaName(device.reach.via)},
            {"reply_from", net::FormatDottedQuad(device.reach.reply_from)},
            {"first_seen", config::FormatUtcTime(device.first_seen)},
            {"last_seen", config::FormatUtcTime(device.last_seen)}};
}

void PrintDetails(std::ostream& out, const net::DeviceDetails& details) {
    const protocol::DEVICE_INFO& record = *details.record;
    const bool started = details.outcome.started;
    const bool no_basic = Unanswered(details, protocol::CMD_BASIC_INFO);
    const bool no_network = Unanswered(details, protocol::CMD_NETWORK_INFO);
    const auto field = [](const std::string& bytes) { return EscapeForTerminal(bytes); };
    const auto line = [&out](const char* label, const std::string& value) {
        out << label << ' ' << value << '\n';
    };
    const auto pane = [&](net::PaneField pane_field) { return field(PaneTextOf(details, pane_field)); };

    const bool unicast = details.reach.via == protocol::DeviceReach::Via::Unicast;
    line("Name:", field(FieldText(record.name)));
    line("Firmware Version:", no_basic ? NO_ANSWER : pane(net::PaneField::Firmware));
    line("Description:", no_basic ? NO_ANSWER : pane(net::PaneField::Description));
    line("MAC Address:", pane(net::PaneField::Mac));
    line("IP Address:", pane(net::PaneField::IpAddress));
    line("HTTP Port:", std::to_string(record.http_port));
    line("Reached:", std::string(protocol::ReachedViaName(details.reach.via)) +
                         (unicast ? "" : " on slot " + std::to_string(record.interface_slot)) +
                         ", reply from " + net::FormatDottedQuad(details.reach.reply_from));
    std::string dns = field(FieldText(record.dns_primary));
    if (const std::string secondary = field(FieldText(record.dns_secondary)); !secondary.empty()) {
        dns += (dns.empty() ? "" : ", ") + secondary;
    }
    line("Protocol:", no_network ? NO_ANSWER : pane(net::PaneField::Protocol));
    line("Subnet Mask:", no_network ? NO_ANSWER : field(FieldText(record.subnet_mask)));
    line("Gateway:", no_network ? NO_ANSWER : field(FieldText(record.gateway)));
    line("DNS Servers:", no_network ? NO_ANSWER : dns);

    std::string entries = std::to_string(record.entry_count);
    if (started && Unanswered(details, protocol::CMD_ENTRY_COUNT)) {
        entries = NO_ANSWER;
    } else if (Unanswered(details, protocol::CMD_ENTRY_PAGE)) {
        const std::size_t read = record.entries != nullptr ? record.entries->size() : 0;
        entries += " (" + std::to_string(read) + " read: pages went unanswered)";
    }
    line("Entry Count:", entries);
    out << '\n';

    if (started && !details.disks_answered) {
        out << "Disk Table: " << NO_ANSWER << '\n';
        return;
    }
    std::vector<std::vector<std::string>> rows;
    for (const protocol::DiskEntry& disk : details.disks) {
        rows.push_back({field(disk.share_name), field(disk.device_id), field(disk.fs_type),
                        protocol::FormatTotalSize(disk.total_size_mb), FormatMegabytes(disk.total_size_mb),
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
    nlohmann::ordered_json unanswered = nlohmann::ordered_json::array();
    for (const net::UnansweredRequest& request : details.outcome.unanswered) {
        unanswered.push_back(
            {{"request", RequestName(request.command)},
             {"command", request.command},
             {"page", request.command == protocol::CMD_ENTRY_PAGE ? nlohmann::ordered_json(request.page)
                                                                  : nlohmann::ordered_json(nullptr)}});
    }
    const auto text = [](const std::string& bytes) { return Latin1ToUtf8(bytes); };
    // Copies: a field of the packed record cannot be bound to a reference.
    return {{"complete", details.outcome.Complete()},
            {"unanswered", std::move(unanswered)},
            {"name", text(FieldText(record.name))},
            {"mac", FormatMac(MacOf(record))},
            {"ip_address", text(FieldText(record.ip_address))},
            {"http_port", unsigned{record.http_port}},
            {"interface_slot", UnicastSlotOr(details.reach, record.interface_slot)},
            {"reached_via", protocol::ReachedViaName(details.reach.via)},
            {"reply_from", net::FormatDottedQuad(details.reach.reply_from)},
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

namespace {

// `value` as PrintJson writes it at nesting `depth`: every line after the first indented two spaces a level.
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

}  // namespace

void PrintDevicesJson(std::ostream& out, std::size_t count,
                      const std::function<nlohmann::ordered_json(std::size_t index)>& device_json,
                      const net::BroadcastTable& broadcast_table, const nlohmann::ordered_json& more) {
    out << "{\n  \"schema_version\": " << JSON_SCHEMA_VERSION << ",\n  \"devices\": ";
    if (count == 0) {
        out << "[]";
    } else {
        out << "[\n";
        for (std::size_t i = 0; i < count; ++i) {
            out << "    " << DumpedAt(device_json(i), 2) << (i + 1 < count ? ",\n" : "\n");
        }
        out << "  ]";
    }
    nlohmann::ordered_json rest = {{"broadcast_table", BroadcastTableJson(broadcast_table)},
                                   {"destinations", DestinationsJson(broadcast_table)}};
    for (const auto& [key, value] : more.items()) {
        rest[key] = value;
    }
    for (const auto& [key, value] : rest.items()) {
        out << ",\n  " << nlohmann::ordered_json(key).dump() << ": " << DumpedAt(value, 1);
    }
    out << "\n}\n";
}

void PrintDeviceListJson(std::ostream& out, const protocol::DeviceList& devices,
                         const net::BroadcastTable& broadcast_table, const nlohmann::ordered_json& more) {
    PrintDevicesJson(
        out, devices.Count(), [&devices](std::size_t index) { return DeviceJson(devices, index); },
        broadcast_table, more);
}

void PrintJson(std::ostream& out, const nlohmann::ordered_json& document) {
    out << document.dump(2, ' ', true) << '\n';
}

}  // namespace torvik::cli

#include "cli/inventory.h"

#include <cstdint>
#include <iterator>

#include "cli/device_text.h"
#include "cli/output.h"
#include "net/details_view.h"
#include "protocol/wire.h"

namespace torvik::cli {
namespace {

using protocol::FieldText;

// A request that went unanswered: "the disk table", "entry page 2" for people; "disk_info",
// "entry_page:2" for programs.
std::string NameOf(const net::UnansweredRequest& request, bool for_programs) {
    if (!for_programs) {
        return RequestText(request);
    }
    std::string name = RequestName(request.command);
    if (request.command == protocol::CMD_ENTRY_PAGE) {
        name += ":" + std::to_string(request.page);
    }
    return name;
}

std::string JoinedUnanswered(const net::QueryOutcome& outcome, bool for_programs) {
    std::string joined;
    for (const net::UnansweredRequest& request : outcome.unanswered) {
        joined += (joined.empty() ? "" : for_programs ? ";" : ", ") + NameOf(request, for_programs);
    }
    return joined;
}

std::string OutcomeText(const net::QueryOutcome& outcome) {
    if (!outcome.started) {
        return "not started";
    }
    if (outcome.Complete()) {
        return "complete, " + std::to_string(outcome.requests) + " requests answered";
    }
    return "incomplete, " + std::to_string(outcome.unanswered.size()) + " of " +
           std::to_string(outcome.requests) + " requests unanswered (" + JoinedUnanswered(outcome, false) +
           ")";
}

std::string ReachText(const protocol::DeviceList& devices, long index) {
    const protocol::DeviceReach reach = devices.ReachAt(index);
    if (reach.via == protocol::DeviceReach::Via::Unicast) {
        return "unicast, reply from " + net::FormatDottedQuad(reach.reply_from);
    }
    return "broadcast, slot " + std::to_string(devices.RecordAt(index)->interface_slot);
}

const std::vector<std::string> DISK_HEADERS = {"Share Name", "Device ID", "FS Type", "Total Size (MB)",
                                               "Free Space"};

void PrintDevice(std::ostream& out, const protocol::DeviceList& devices, std::size_t index,
                 const net::DeviceDetails& details) {
    const protocol::DEVICE_INFO& record = *details.record;
    const auto line = [&out](const char* label, const std::string& bytes) {
        out << "  " << label << ' ' << EscapeForTerminal(bytes) << '\n';
    };
    out << "Device " << index << ": " << EscapeForTerminal(FieldText(record.name)) << '\n';
    line("MAC Address:", protocol::FormatMac(protocol::MacOf(record)));
    line("IP Address:", FieldText(record.ip_address));
    line("HTTP Port:", std::to_string(record.http_port));
    line("Reached:", ReachText(devices, static_cast<long>(index)));
    line("Firmware Version:", FieldText(record.firmware_version));
    line("Description:", FieldText(record.description));
    line("Protocol:", net::PaneText(net::PaneField::Protocol, record));
    line("Subnet Mask:", FieldText(record.subnet_mask));
    line("Gateway:", FieldText(record.gateway));
    line("DNS Servers:", FieldText(record.dns_primary) +
                             (record.dns_secondary[0] != '\0' ? ", " + FieldText(record.dns_secondary) : ""));
    line("Entry Count:", std::to_string(record.entry_count));
    line("Query:", OutcomeText(details.outcome));
    if (details.disks.empty()) {
        out << (details.disks_answered ? "  Disks: none reported\n" : "  Disks: unknown (no reply)\n");
        return;
    }
    std::vector<std::vector<std::string>> rows;
    for (const protocol::DiskEntry& disk : details.disks) {
        rows.push_back({EscapeForTerminal(disk.share_name), EscapeForTerminal(disk.device_id),
                        EscapeForTerminal(disk.fs_type), protocol::FormatTotalSize(disk.total_size_mb),
                        protocol::FormatFreeSpace(disk.free_percent)});
    }
    const std::string table = FormatTable(DISK_HEADERS, rows);
    std::size_t start = 0;
    while (start < table.size()) {
        const std::size_t end = table.find('\n', start);
        out << "  " << table.substr(start, end - start + 1);
        start = end + 1;
    }
}

const char* const CSV_HEADERS[] = {
    "index",        "name",        "mac",           "ip_address",       "http_port",     "interface_slot",
    "reached_via",  "reply_from",  "signature",     "firmware_version", "description",   "info_flag",
    "info_text8",   "info_text6",  "info_code",     "ip_mode",          "protocol",      "subnet_mask",
    "gateway",      "dns_primary", "dns_secondary", "entry_count",      "query_started", "query_complete",
    "requests",     "unanswered",  "share_name",    "device_id",        "fs_type",       "total_size_mb",
    "free_percent",
};

void PrintCsvLine(std::ostream& out, const std::vector<std::string>& fields) {
    for (std::size_t k = 0; k < fields.size(); ++k) {
        out << (k == 0 ? "" : ",") << CsvField(fields[k]);
    }
    out << "\r\n";
}

}  // namespace

void PrintInventory(std::ostream& out, const Inventory& inventory) {
    if (inventory.devices.Count() == 0) {
        out << "No device found.\n";
        return;
    }
    for (std::size_t index = 0; index < inventory.devices.Count(); ++index) {
        out << (index == 0 ? "" : "\n");
        PrintDevice(out, inventory.devices, index, inventory.details[index]);
    }
}

void PrintInventoryJson(std::ostream& out, const Inventory& inventory,
                        const net::BroadcastTable& broadcast_table, const nlohmann::ordered_json& more) {
    PrintDevicesJson(
        out, inventory.devices.Count(),
        [&inventory](std::size_t index) { return DetailsJson(inventory.details[index]); }, broadcast_table,
        more);
}

void PrintInventoryCsv(std::ostream& out, const Inventory& inventory) {
    PrintCsvLine(out, std::vector<std::string>(std::begin(CSV_HEADERS), std::end(CSV_HEADERS)));
    for (std::size_t index = 0; index < inventory.devices.Count(); ++index) {
        const net::DeviceDetails& details = inventory.details[index];
        const protocol::DEVICE_INFO& record = *details.record;
        const protocol::DeviceReach reach = inventory.devices.ReachAt(static_cast<long>(index));
        const bool unicast = reach.via == protocol::DeviceReach::Via::Unicast;
        const auto text = [](const std::string& bytes) { return Latin1ToUtf8(bytes); };
        const std::vector<std::string> device = {
            std::to_string(index),
            text(FieldText(record.name)),
            protocol::FormatMac(protocol::MacOf(record)),
            text(FieldText(record.ip_address)),
            std::to_string(record.http_port),
            unicast ? "" : std::to_string(record.interface_slot),
            unicast ? "unicast" : "broadcast",
            net::FormatDottedQuad(reach.reply_from),
            text(FieldText(record.signature)),
            text(FieldText(record.firmware_version)),
            text(FieldText(record.description)),
            std::to_string(record.info_flag),
            text(FieldText(record.info_text8)),
            text(FieldText(record.info_text6)),
            std::to_string(record.info_code),
            std::to_string(record.ip_mode),
            details.outcome.started ? net::PaneText(net::PaneField::Protocol, record) : "",
            text(FieldText(record.subnet_mask)),
            text(FieldText(record.gateway)),
            text(FieldText(record.dns_primary)),
            text(FieldText(record.dns_secondary)),
            std::to_string(record.entry_count),
            details.outcome.started ? "true" : "false",
            details.outcome.Complete() ? "true" : "false",
            std::to_string(details.outcome.requests),
            JoinedUnanswered(details.outcome, true),
        };
        if (details.disks.empty()) {
            std::vector<std::string> line = device;
            line.resize(std::size(CSV_HEADERS));
            PrintCsvLine(out, line);
        }
        for (const protocol::DiskEntry& disk : details.disks) {
            std::vector<std::string> line = device;
            line.insert(line.end(), {text(disk.share_name), text(disk.device_id), text(disk.fs_type),
                                     std::to_string(disk.total_size_mb), std::to_string(disk.free_percent)});
            PrintCsvLine(out, line);
        }
    }
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

}  // namespace torvik::cli

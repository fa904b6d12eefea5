/*
 * Puts a scan report into words, first as entries of label, request and figures, then as plain
 * lines. DescribeScan builds the entries from the report alone and adds the settings file from the
 * context; ScanReportLines lays them out under the heading and appends the sentences of ScanHints.
 * An empty request or figures text is meaningful, because the layout depends on it.
 */
#include "net/scan_report_text.h"

namespace torvik::net {
namespace {

constexpr std::uint32_t LIMITED_BROADCAST = 0xFFFFFFFFu;

// Cuts to tenths without rounding: 1049 ms gives 1 and 49 / 100 = 0, so "1.0 s".
std::string Seconds(std::uint64_t milliseconds) {
    return std::to_string(milliseconds / 1000) + "." + std::to_string(milliseconds % 1000 / 100) + " s";
}

unsigned Rejected(const SlotReport& slot) {
    return slot.not_a_search_reply + slot.oversized + slot.over_device_limit;
}

// The request a slot sent: where, and what stood behind it.
std::string SlotRequestText(std::size_t slot, const SlotReport& s) {
    // Comes first because slot 0 may have an interface row that its request does not use; the
    // general form below would show that row as the sender.
    if (slot == 0 && s.destination == LIMITED_BROADCAST) {
        std::string text =
            "the limited broadcast 255.255.255.255, which leaves on the interface of the default route";
        if (s.interface) {
            text += " (row 0 of the address table, " + DescribeInterface(*s.interface) +
                    ", only gives broadcast_table[0])";
        }
        return text;
    }
    if (!s.interface && s.destination == 0) {
        return "no interface row: its request to 0.0.0.0 reaches no network";
    }
    return (s.interface ? DescribeInterface(*s.interface) : std::string("no interface row")) + " -> " +
           FormatDottedQuad(s.destination);
}

// Accepted is the sum of new devices and duplicates, as the scan raises it together with exactly
// one of them.
std::string CountsText(const ScanCounts& c) {
    return "datagrams " + std::to_string(c.datagrams) + ", search replies accepted " +
           std::to_string(c.accepted) + " (new devices " + std::to_string(c.new_devices) + ", duplicates " +
           std::to_string(c.duplicates) + ")";
}

std::string SlotFiguresText(const SlotReport& s) {
    std::string text;
    if (s.sent) {
        text = "sent; ";
    } else if (s.destination != 0) {
        text = "not sent (" + DescribeError(s.send_error, s.send_error_text) + "); ";
    }
    text += CountsText(s.counts);
    // The breakdown appears only when at least one of its three counters is not zero.
    if (Rejected(s) > 0) {
        text += "; rejected: not a search reply " + std::to_string(s.not_a_search_reply) + ", oversized " +
                std::to_string(s.oversized) + ", over the device limit " +
                std::to_string(s.over_device_limit);
    }
    return text;
}

}  // namespace

std::string WhyNotProbed(NotProbedRow::Why why) {
    return why == NotProbedRow::Why::NotChosen
               ? "not among the chosen interfaces"
               : "beyond the fifth row of the address table: only five slots are probed";
}

std::string ReportHeading(const ScanReport& report) {
    return std::string("What the scan did") +
           (report.AnyRequestSent() ? " (listened " + Seconds(report.listened_ms) + ")" : "") + ":";
}

std::vector<ReportEntry> DescribeScan(const ScanReport& report, const HintContext& context) {
    std::vector<ReportEntry> entries;
    for (std::size_t slot = 0; slot < report.slots.size(); ++slot) {
        const SlotReport& s = report.slots[slot];
        // Figures stay empty for a slot that asked no network and read nothing. If datagrams
        // arrived there all the same, they are shown.
        entries.push_back(
            {"slot " + std::to_string(slot), SlotRequestText(slot, s),
             s.destination != 0 || s.counts.datagrams > 0 ? SlotFiguresText(s) : std::string()});
    }
    // The request part stays empty, since the label already names the target. The number sent can
    // be below the number of addresses without any error, when the time limit of the scan ends
    // before all requests are out.
    for (const TargetReport& t : report.targets) {
        std::string figures =
            "requests sent " + std::to_string(t.sent) + " of " + std::to_string(t.addresses);
        if (t.send_errors > 0) {
            figures += " (not sent " + std::to_string(t.send_errors) + ": " +
                       DescribeError(t.send_error, t.send_error_text) + ")";
        }
        entries.push_back({"target " + t.target, {}, figures + "; " + CountsText(t.counts)});
    }
    // Datagrams from outside the targets belong to none of the entries above. With targets the
    // line is shown even at zero, so that the reader sees none were dropped.
    if (!report.targets.empty() || report.foreign_sender > 0) {
        entries.push_back(
            {"unicast", {}, "rejected: from outside the targets " + std::to_string(report.foreign_sender)});
    }
    for (const NotProbedRow& row : report.not_probed) {
        entries.push_back({"not probed", DescribeInterface(row.row) + ": " + WhyNotProbed(row.why), {}});
    }
    if (!context.settings_file.empty()) {
        entries.push_back({"settings file", context.settings_file, {}});
    }
    return entries;
}

std::vector<std::string> ScanReportLines(const ScanReport& report, const HintContext& context) {
    std::vector<std::string> lines = {ReportHeading(report)};
    for (const ReportEntry& entry : DescribeScan(report, context)) {
        // Without a request the figures follow the label on the same line, as for targets:
        // "unicast: rejected: from outside the targets 0".
        if (entry.request.empty()) {
            lines.push_back(entry.label + ": " + entry.figures);
            continue;
        }
        lines.push_back(entry.label + ": " + entry.request);
        if (!entry.figures.empty()) {
            lines.push_back("      " + entry.figures);
        }
    }
    const std::vector<std::string> hints = ScanHints(report, context);
    if (!hints.empty()) {
        // An empty line sets the hints apart; it is added only when there are hints, so the report
        // never ends in a bare heading.
        lines.emplace_back();
        lines.emplace_back(HINTS_HEADING);
        for (const std::string& hint : hints) {
            lines.push_back("- " + hint);
        }
    }
    return lines;
}

}  // namespace torvik::net

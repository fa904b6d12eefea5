#include "cli/explain.h"

#include "cli/device_text.h"

namespace torvik::cli {
namespace {

using net::FormatDottedQuad;

std::string WhyNotProbed(net::NotProbedRow::Why why) {
    return why == net::NotProbedRow::Why::NotChosen
               ? "not chosen with --interface"
               : "beyond the fifth row of the address table: only five slots are probed";
}

std::string SendError(int code) {
    return "the request could not be sent (error " + std::to_string(code) + ")";
}

nlohmann::ordered_json InterfaceJson(const net::Ipv4Interface& row) {
    return {{"name", row.name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(row.name)},
            {"address", FormatDottedQuad(row.address)},
            {"netmask", FormatDottedQuad(row.mask)}};
}

std::string InterfaceText(const net::Ipv4Interface& row) {
    return (row.name.empty() ? std::string("(unnamed)") : EscapeForTerminal(row.name)) + " " +
           FormatDottedQuad(row.address) + "/" + FormatDottedQuad(row.mask);
}

unsigned Rejected(const net::SlotReport& slot) {
    return slot.not_a_search_reply + slot.oversized + slot.over_device_limit;
}

}  // namespace

std::vector<std::string> ExplainHints(const net::ScanReport& report, std::size_t devices_found) {
    std::vector<std::string> hints;
    unsigned datagrams = 0;
    unsigned rejected = 0;
    bool any_subnet_broadcast = false;
    bool any_sent = false;
    for (std::size_t slot = 0; slot < report.slots.size(); ++slot) {
        const net::SlotReport& s = report.slots[slot];
        datagrams += s.counts.datagrams;
        rejected += Rejected(s);
        any_sent = any_sent || s.sent;
        any_subnet_broadcast = any_subnet_broadcast || (slot > 0 && s.interface && s.interface->broadcast);
    }
    for (const net::TargetReport& target : report.targets) {
        datagrams += target.counts.datagrams;
        any_sent = any_sent || target.sent > 0;
    }
    if (devices_found > 0 && report.not_probed.empty() && rejected == 0 && report.foreign_sender == 0) {
        return hints;
    }
    if (!any_sent) {
        hints.push_back(
            "No request could be sent: the network may be down or this program blocked from "
            "sending UDP broadcasts.");
    }
    if (!any_subnet_broadcast) {
        hints.push_back(
            "No probed interface has a broadcast address, so only the limited broadcast "
            "255.255.255.255 went out, on one interface; choose interfaces with --interface IF.");
    }
    if (datagrams == 0 && any_sent && devices_found == 0) {
        hints.push_back(
            "Nothing at all came back on any slot: a firewall may drop inbound UDP from port 1640 "
            "(allow replies from UDP port 1640), or no device is on the probed networks.");
    }
    if (!report.not_probed.empty()) {
        hints.push_back(std::to_string(report.not_probed.size()) +
                        " row(s) of the address table were not probed; a device behind one of them is found "
                        "with --interface IF (at most four).");
    }
    if (rejected > 0) {
        hints.push_back(std::to_string(rejected) +
                        " datagram(s) arrived but were rejected (not a search reply, oversized, or over the "
                        "device limit): another program may be using port 1640, or a device answers in a "
                        "form this program does not take.");
    }
    if (report.foreign_sender > 0) {
        hints.push_back(std::to_string(report.foreign_sender) +
                        " datagram(s) answered the unicast requests from an address outside every target "
                        "and were rejected: a device may answer from another of its addresses (target that "
                        "one), or another host answers in its place.");
    }
    if (devices_found == 0 && report.targets.empty()) {
        hints.push_back(
            "A device on another subnet, VLAN or behind a router or VPN is not reached by a "
            "broadcast: ask it directly with --target ADDRESS or --target NETWORK/PREFIX (if it "
            "answers requests sent to its own address).");
    }
    if (devices_found == 0 && !report.targets.empty()) {
        hints.push_back(
            "No target answered: a device may not answer requests sent to its own address, or a "
            "router or firewall between drops UDP port 1640.");
    }
    return hints;
}

nlohmann::ordered_json ExplainJson(const net::ScanReport& report, std::size_t devices_found) {
    nlohmann::ordered_json slots = nlohmann::ordered_json::array();
    for (std::size_t slot = 0; slot < report.slots.size(); ++slot) {
        const net::SlotReport& s = report.slots[slot];
        slots.push_back(
            {{"slot", slot},
             {"interface", s.interface ? InterfaceJson(*s.interface) : nlohmann::ordered_json(nullptr)},
             {"destination", FormatDottedQuad(s.destination)},
             {"sent", s.sent},
             {"send_error",
              s.sent ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(SendError(s.send_error))},
             {"datagrams", s.counts.datagrams},
             {"accepted", s.counts.accepted},
             {"new_devices", s.counts.new_devices},
             {"duplicates", s.counts.duplicates},
             {"rejected",
              {{"not_a_search_reply", s.not_a_search_reply},
               {"oversized", s.oversized},
               {"over_device_limit", s.over_device_limit}}}});
    }
    nlohmann::ordered_json not_probed = nlohmann::ordered_json::array();
    for (const net::NotProbedRow& row : report.not_probed) {
        nlohmann::ordered_json item = InterfaceJson(row.row);
        item["why"] = WhyNotProbed(row.why);
        not_probed.push_back(std::move(item));
    }
    nlohmann::ordered_json targets = nlohmann::ordered_json::array();
    for (const net::TargetReport& t : report.targets) {
        targets.push_back({{"target", t.target},
                           {"addresses", t.addresses},
                           {"sent", t.sent},
                           {"send_errors", t.send_errors},
                           {"datagrams", t.counts.datagrams},
                           {"accepted", t.counts.accepted},
                           {"new_devices", t.counts.new_devices},
                           {"duplicates", t.counts.duplicates}});
    }
    return {{"slots", std::move(slots)},
            {"not_probed", std::move(not_probed)},
            {"targets", std::move(targets)},
            {"unicast_rejected", {{"foreign_sender", report.foreign_sender}}},
            {"hints", ExplainHints(report, devices_found)}};
}

void PrintExplain(std::ostream& out, const net::ScanReport& report, std::size_t devices_found) {
    const auto counts = [](const net::ScanCounts& c) {
        return "datagrams read " + std::to_string(c.datagrams) + ", search replies accepted " +
               std::to_string(c.accepted) + " (new devices " + std::to_string(c.new_devices) +
               ", duplicates " + std::to_string(c.duplicates) + ")";
    };
    out << "\nWhat the scan did:\n";
    for (std::size_t slot = 0; slot < report.slots.size(); ++slot) {
        const net::SlotReport& s = report.slots[slot];
        out << "  slot " << slot << ": "
            << (s.interface ? InterfaceText(*s.interface) : std::string("no interface row"))
            << ", request to " << FormatDottedQuad(s.destination)
            << (s.sent ? "" : ": " + SendError(s.send_error)) << "\n"
            << "          " << counts(s.counts) << "; rejected: not a search reply " << s.not_a_search_reply
            << ", oversized " << s.oversized << ", over the device limit " << s.over_device_limit << "\n";
    }
    for (const net::TargetReport& t : report.targets) {
        out << "  target " << t.target << ": requests sent " << t.sent << " of " << t.addresses
            << (t.send_errors > 0 ? " (failed " + std::to_string(t.send_errors) + ")" : std::string()) << ", "
            << counts(t.counts) << "\n";
    }
    if (!report.targets.empty() || report.foreign_sender > 0) {
        out << "  unicast: rejected: from outside the targets " << report.foreign_sender << "\n";
    }
    for (const net::NotProbedRow& row : report.not_probed) {
        out << "  not probed: " << InterfaceText(row.row) << ": " << WhyNotProbed(row.why) << "\n";
    }
    const std::vector<std::string> hints = ExplainHints(report, devices_found);
    if (!hints.empty()) {
        out << "\nWhy a device may be missing:\n";
        for (const std::string& hint : hints) {
            out << "  - " << hint << "\n";
        }
    }
}

}  // namespace torvik::cli

/*
 * Turns the figures of a finished scan into sentences of advice, each naming a likely reason for a
 * missing device and often the option that helps. ScanHints is the entry point: it leaves early
 * when no request went out, else totals what came back in one pass over slots and targets, then
 * tests failed sends, silence, rows not probed, rejected datagrams and targets in a fixed order.
 * That order is the order shown. The helpers above it only word things: they read the report,
 * change nothing and share no state.
 */
#include "net/scan_hints.h"

#include <bit>
#include <cstdint>

namespace torvik::net {
namespace {

constexpr std::uint32_t LIMITED_BROADCAST = 0xFFFFFFFFu;
// --interface takes at most this many interfaces: they become slots 1 to 4.
constexpr std::size_t CHOSEN_SLOTS = INTERFACE_SLOTS - 1;
// A device answering within this long is heard by the default window; a longer wait is suggested above it.
constexpr std::uint64_t SUGGESTED_WAIT_S = 5;

// Joins with commas and a last "and": one item stands alone, two give "h1 and h2", three give "h1,
// h2 and h3". An empty list gives an empty text.
std::string JoinedList(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += i == 0 ? "" : (i + 1 == items.size() ? " and " : ", ");
        text += items[i];
    }
    return text;
}

std::string SlotName(std::size_t slot, const SlotReport& report) {
    std::string text = "slot " + std::to_string(slot);
    if (report.interface) {
        text += " (" + DescribeInterface(*report.interface) + ")";
    }
    return text;
}

// The scan raises at most one of these three counters per datagram, so the sum is a number of
// datagrams. Accepted duplicates are not in it.
unsigned Rejected(const SlotReport& slot) {
    return slot.not_a_search_reply + slot.oversized + slot.over_device_limit;
}

// "--interface h1 --interface h6": the rows of `keep`, then the rows not probed that have a broadcast
// address (a device behind one is reached by it), at most four in all; empty when none of those fits.
std::string InterfaceOptions(const std::vector<Ipv4Interface>& keep, const std::vector<NotProbedRow>& rows) {
    std::vector<std::string> names;
    for (const Ipv4Interface& row : keep) {
        names.push_back(InterfaceArgument(row));
    }
    // The limit of four is applied to added rows alone, so `keep` must not hold more than that;
    // the callers fill it from slots 1 to 4 or leave it empty.
    const std::size_t kept = names.size();
    for (const NotProbedRow& row : rows) {
        if (row.row.broadcast && names.size() < CHOSEN_SLOTS) {
            names.push_back(InterfaceArgument(row.row));
        }
    }
    std::string options;
    // Options come out only when at least one row was added, since repeating the kept ones would
    // suggest the same scan again. With h1 kept and h6 added, two names exceed one kept and both
    // are written; with four kept nothing can be added and the text stays empty.
    for (std::size_t i = 0; names.size() > kept && i < names.size(); ++i) {
        options += (i == 0 ? "--interface " : " --interface ") + names[i];
    }
    return options;
}

// The hint for a scan of which no request left, with the first failure's code.
std::string NothingSentHint(const ScanReport& report) {
    std::string cause;
    // Slots are tried before targets, and the first cause found stays. If no failure is on record
    // the cause is empty and the sentence still reads well without it.
    for (std::size_t slot = 0; slot < report.slots.size() && cause.empty(); ++slot) {
        const SlotReport& s = report.slots[slot];
        if (s.destination != 0 && s.send_error != 0) {
            cause = " (" +
                    (slot == 0 ? std::string("the limited broadcast 255.255.255.255") : SlotName(slot, s)) +
                    ": " + DescribeError(s.send_error, s.send_error_text) + ")";
        }
    }
    for (const TargetReport& target : report.targets) {
        // The code shown is that of this target's last failed send, the one the scan keeps per
        // target.
        if (cause.empty() && target.send_errors > 0) {
            cause = " (target " + target.target + ": " +
                    DescribeError(target.send_error, target.send_error_text) + ")";
        }
    }
    return "No request could be sent" + cause +
           ", so nothing was searched: the network may be down, or this program may be kept from sending "
           "UDP.";
}

}  // namespace

std::string DescribeInterface(const Ipv4Interface& row) {
    std::string text = row.name.empty() ? std::string() : row.name + " ";
    text += FormatDottedQuad(row.address);
    const int prefix = std::popcount(row.mask);
    const bool is_prefix = row.mask == (prefix == 0 ? 0u : ~std::uint32_t{0} << (32 - prefix));
    return text + "/" + (is_prefix ? std::to_string(prefix) : FormatDottedQuad(row.mask));
}

std::string InterfaceArgument(const Ipv4Interface& row) {
    return row.name.empty() ? FormatDottedQuad(row.address) : row.name;
}

std::string DescribeError(int code, const std::string& text) {
    return "error " + std::to_string(code) + (text.empty() ? std::string() : ": " + text);
}

std::vector<std::string> ScanHints(const ScanReport& report, const HintContext& context) {
    std::vector<std::string> hints;
    if (!context.settings_file.empty()) {
        hints.push_back("The interfaces or targets of this scan come from the settings file " +
                        context.settings_file +
                        " (options on the command line replace them; --no-config "
                        "ignores the file).");
    }
    // Must come before the tests for silence: they would otherwise blame a firewall or absent
    // devices when nobody was asked.
    if (!report.AnyRequestSent()) {
        hints.push_back(NothingSentHint(report));
        return hints;
    }

    unsigned datagrams = 0;
    unsigned rejected = 0;
    bool subnet_broadcast_probed = false;
    std::vector<std::string> silent_slots;
    for (std::size_t slot = 0; slot < report.slots.size(); ++slot) {
        const SlotReport& s = report.slots[slot];
        // Rejected datagrams count here too, so a slot that read only unusable ones is not called
        // silent.
        datagrams += s.counts.datagrams;
        rejected += Rejected(s);
        // Slot 0 is left out: its row does not decide where the limited broadcast leaves, so it
        // proves no subnet broadcast.
        subnet_broadcast_probed =
            subnet_broadcast_probed || (slot > 0 && s.interface && s.interface->broadcast);
        if (s.sent && slot > 0 && s.counts.datagrams == 0) {
            silent_slots.push_back(SlotName(slot, s));
        }
    }
    for (const TargetReport& target : report.targets) {
        datagrams += target.counts.datagrams;
    }

    // Requests that could not be sent, while others were.
    const SlotReport& limited = report.slots[0];
    if (!limited.sent && limited.destination == LIMITED_BROADCAST) {
        hints.push_back("The limited broadcast 255.255.255.255 (slot 0) could not be sent (" +
                        DescribeError(limited.send_error, limited.send_error_text) +
                        "): a device on the network of the default route is found only if that interface is "
                        "probed on slots 1-4.");
    }
    for (std::size_t slot = 1; slot < report.slots.size(); ++slot) {
        const SlotReport& s = report.slots[slot];
        // Destination 0 means the slot had no network to ask, so there is no failure to tell of.
        if (!s.sent && s.destination != 0) {
            hints.push_back("The request of " + SlotName(slot, s) + " to " + FormatDottedQuad(s.destination) +
                            " could not be sent (" + DescribeError(s.send_error, s.send_error_text) +
                            "): no device on that network was asked.");
        }
    }

    // When the slots and targets counted no datagram, this one sentence stands in for a list of
    // every silent slot.
    if (datagrams == 0) {
        hints.push_back(
            "Nothing at all came back, on any slot or target: a firewall may drop inbound UDP from port 1640 "
            "(allow replies from UDP port 1640), or no device is on the probed networks.");
    } else if (!silent_slots.empty()) {
        hints.push_back("Nothing came back on " + JoinedList(silent_slots) +
                        ": no device answered there, or a firewall drops the replies on " +
                        (silent_slots.size() == 1 ? "that interface." : "those interfaces."));
    }

    if (limited.sent && !subnet_broadcast_probed) {
        // Nothing is kept here, since no interface on slots 1 to 4 is known to have a broadcast
        // address.
        const std::string options = InterfaceOptions({}, report.not_probed);
        hints.push_back(
            "Only the limited broadcast 255.255.255.255 went out (no probed interface has a broadcast "
            "address), and it leaves on one interface: the one of the default route." +
            (options.empty() ? std::string() : " Probe others with " + options + "."));
    }

    if (!report.not_probed.empty()) {
        std::vector<std::string> rows;
        bool beyond = false;
        for (const NotProbedRow& row : report.not_probed) {
            rows.push_back(DescribeInterface(row.row));
            // The scan gives all its rows the same reason, depending on whether interfaces were
            // chosen, so one row is enough to settle the wording for the whole list.
            beyond = beyond || row.why == NotProbedRow::Why::BeyondTheSlots;
        }
        // --interface replaces slots 1-4: the suggestion keeps the interfaces chosen, or, when none were,
        // those that heard devices, and adds the rows not probed.
        std::vector<Ipv4Interface> keep;
        for (std::size_t slot = 1; slot < report.slots.size(); ++slot) {
            const SlotReport& s = report.slots[slot];
            // Chosen interfaces are kept even if silent, because the user asked for them.
            // Otherwise only slots that read something are kept, which leaves room for new rows:
            // if h2 alone was heard and h6 was not probed, the result is "--interface h2
            // --interface h6".
            if (s.interface && (!beyond || s.counts.datagrams > 0)) {
                keep.push_back(*s.interface);
            }
        }
        const std::string options = InterfaceOptions(keep, report.not_probed);
        std::string hint =
            std::to_string(rows.size()) +
            (rows.size() == 1 ? " row of the address table was" : " rows of the address table were") +
            " not probed: " + JoinedList(rows) +
            (beyond ? " (beyond the fifth row: only five slots are probed)."
                    : " (not among the chosen interfaces).");
        if (!options.empty()) {
            hint += " A device behind " + std::string(rows.size() == 1 ? "it" : "them") + " is found with " +
                    options + " (slots 1-4 probe the interfaces given, at most four: " +
                    (beyond ? "those that heard devices, " : "those chosen, ") + "and the ones not probed).";
        } else if (keep.size() == CHOSEN_SLOTS) {
            hint +=
                beyond
                    ? " Slots 1-4 all heard devices: to probe another interface, name the four that matter "
                      "with --interface."
                    : " Four interfaces are chosen already, the most there can be: give another instead "
                      "of one.";
        }
        hints.push_back(hint);
    }

    // Covers the slots only; the report carries no such breakdown for targets.
    if (rejected > 0) {
        hints.push_back(std::to_string(rejected) +
                        " datagram(s) arrived but were rejected (not a search reply, oversized, or over the "
                        "device limit): another program may be using port 1640, or a device answers in a "
                        "form this program does not take.");
    }

    // These belong to no target and are in none of the totals above, hence a sentence of their
    // own.
    if (report.foreign_sender > 0) {
        hints.push_back(std::to_string(report.foreign_sender) +
                        " datagram(s) answered the unicast requests from an address outside every target and "
                        "were rejected: a device may answer from another of its addresses (target that one), "
                        "or another host answers in its place.");
    }

    for (const TargetReport& target : report.targets) {
        // Both tests of this loop can hold for one target: some requests failed, and those that
        // left got no reply.
        if (target.send_errors > 0) {
            hints.push_back(std::to_string(target.send_errors) + " of the " +
                            std::to_string(target.addresses) + " requests to target " + target.target +
                            " could not be sent (" +
                            DescribeError(target.send_error, target.send_error_text) +
                            "): on a directly connected subnet, requests to absent hosts wait in the kernel "
                            "and only a few hundred fit; the broadcast covers such a subnet anyway.");
        }
        // A target none of whose requests left is not said to be silent. Duplicates count as
        // accepted, so a device already heard by broadcast still makes its target one that
        // answered.
        if (target.sent > 0 && target.counts.accepted == 0) {
            hints.push_back("Target " + target.target +
                            " did not answer: a device may not answer requests sent to its own address, or a "
                            "router or firewall between drops UDP port 1640.");
        }
    }

    // The general advice is for an empty result only; the hints above are given even when devices
    // were found.
    if (context.devices_found == 0) {
        if (report.targets.empty()) {
            hints.push_back(
                "A device on another subnet, VLAN or behind a router or VPN is not reached by a broadcast: "
                "ask "
                "it directly with --target ADDRESS or --target NETWORK/PREFIX (if it answers requests sent "
                "to "
                "its own address).");
        }
        if (report.listened_ms < SUGGESTED_WAIT_S * 1000) {
            // Tenths are cut, not rounded: 3250 ms gives 3 and 250 / 100 = 2, so "3.2", and 4999
            // ms gives "4.9", never the 5 seconds suggested.
            hints.push_back("The scan listened " + std::to_string(report.listened_ms / 1000) + "." +
                            std::to_string(report.listened_ms % 1000 / 100) +
                            " s for replies: a device that answers later is found with --wait " +
                            std::to_string(SUGGESTED_WAIT_S) + ".");
        }
    }
    return hints;
}

}  // namespace torvik::net

/*
 * Turns the report of a finished scan into an explanation, once as a JSON object and once as
 * wrapped text. Both forms walk the same slots, targets and unprobed rows and take their hints
 * from net::ScanHints, so a figure added to one usually belongs in the other as well. The helpers
 * hold no state: each builds a string or a JSON value from its arguments. In the text form, system
 * text such as interface names is escaped first and wrapped second, because the width must be
 * measured on what is really printed.
 */
#include "cli/explain.h"

#include <string>
#include <vector>

#include "cli/device_text.h"

namespace torvik::cli {
namespace {

using net::FormatDottedQuad;

// All bits are set, so the value is the same in either byte order.
constexpr std::uint32_t LIMITED_BROADCAST = 0xFFFFFFFFu;

// Serves both the JSON "why" and the text line. Every value other than NotChosen gets the second
// sentence, so a new reason needs its own branch.
std::string WhyNotProbed(net::NotProbedRow::Why why) {
    return why == net::NotProbedRow::Why::NotChosen
               ? "not among the chosen interfaces"
               : "beyond the fifth row of the address table: only five slots are probed";
}

// Interface names and file paths are the system's text (UTF-8 on POSIX): shown as they are, but a control
// character, C0, DEL or C1, is written \xHH so that none reaches the terminal.
std::string EscapeControls(const std::string& text) {
    // Works on bytes, not characters: the bytes of other multi-byte characters, such as C3 A9,
    // fail each test below and are copied one by one unchanged.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and
        // would pass the test for less than 0x20.
        const auto byte = static_cast<unsigned char>(text[i]);
        // UTF-8 writes U+0080 to U+009F as 0xC2 followed by 0x80 to 0x9F. The length test keeps a
        // text that ends in 0xC2 from being read past its end.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (byte < 0x20 || byte == 0x7F || c1) {
            // For a C1 character the ++i consumes the second byte too, and only that byte is
            // shown: C2 9B becomes one escape for 9B, not two.
            const unsigned char shown = c1 ? static_cast<unsigned char>(text[++i]) : byte;
            out += "\\x" + ToHex(&shown, 1);
        } else {
            out += text[i];
        }
    }
    return out;
}

// Null means that nothing failed, so a reader of the JSON can test the whole field. An error
// without a text keeps its code and has null as its text.
nlohmann::ordered_json ErrorJson(bool failed, int code, const std::string& text) {
    if (!failed) {
        return nullptr;
    }
    return {{"code", code},
            {"text", text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text)}};
}

nlohmann::ordered_json InterfaceJson(const net::Ipv4Interface& row) {
    return {{"name", row.name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(row.name)},
            {"address", FormatDottedQuad(row.address)},
            {"netmask", FormatDottedQuad(row.mask)}};
}

// Only decides whether SlotFiguresText shows the rejected part; the JSON gives the three counts
// separately.
unsigned Rejected(const net::SlotReport& slot) {
    return slot.not_a_search_reply + slot.oversized + slot.over_device_limit;
}

// Integer division cuts to tenths and does not round: 1999 ms gives "1.9 s".
std::string Seconds(std::uint64_t milliseconds) {
    return std::to_string(milliseconds / 1000) + "." + std::to_string(milliseconds % 1000 / 100) + " s";
}

// The first `characters` code points of UTF-8 `text`, as bytes.
std::size_t BytesOfCharacters(const std::string& text, std::size_t characters) {
    std::size_t bytes = 0;
    for (std::size_t seen = 0; bytes < text.size(); ++bytes) {
        // Bytes of the form 10xxxxxx continue a character, so only lead bytes are counted and the
        // loop stops at the start of the first character not wanted. For two characters of "aéb"
        // (61 C3 A9 62) it stops at 62 and returns 3, so a cut never splits a character.
        if ((static_cast<unsigned char>(text[bytes]) & 0xC0) != 0x80 && seen++ == characters) {
            break;
        }
    }
    return bytes;
}

// `text` broken at spaces into lines of at most EXPLAIN_COLUMNS: the first after `first`, the others after
// `rest` (both shorter than a line). A word too long for a line is cut.
std::string Wrapped(const std::string& text, const std::string& first, const std::string& rest) {
    std::string out;
    std::string line = first;
    std::size_t width = DisplayWidth(first);
    // Tells a line holding only its prefix from one with words: the first word gets no extra space
    // and never causes a break, which would leave a bare prefix behind.
    bool line_has_words = false;
    const auto break_line = [&] {
        out += line + "\n";
        line = rest;
        width = DisplayWidth(rest);
        line_has_words = false;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        // Without a further space, find gives npos and the minimum makes it the end of the text;
        // at then lies past the end and the loop finishes.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        std::string word = text.substr(at, end - at);
        at = end + 1;
        // Neighbouring spaces yield empty words, so a run of spaces comes out as one.
        if (word.empty()) {
            continue;
        }
        // The 1 is the joining space: at width 95 a word of 4 columns just fits in 100, and one of
        // 5 moves to the next line.
        if (line_has_words && width + 1 + DisplayWidth(word) > EXPLAIN_COLUMNS) {
            break_line();
        }
        if (line_has_words) {
            line += ' ';
            ++width;
        }
        // Reached with too long a word only when the line holds just its prefix. After a prefix of
        // 10 columns, a word of 200 is cut into 90, 90 and 20. The prefix must leave at least one
        // column, or the cut is empty and the loop makes no progress.
        while (width + DisplayWidth(word) > EXPLAIN_COLUMNS) {
            const std::size_t cut = BytesOfCharacters(word, EXPLAIN_COLUMNS - width);
            line += word.substr(0, cut);
            word = word.substr(cut);
            break_line();
        }
        line += word;
        width += DisplayWidth(word);
        line_has_words = true;
    }
    return out + line + "\n";
}

// The request a slot sent: where, and what stood behind it.
std::string SlotRequestText(std::size_t slot, const net::SlotReport& s) {
    // Tested before the general form, which would read as if the request left on row 0's
    // interface.
    if (slot == 0 && s.destination == LIMITED_BROADCAST) {
        std::string text =
            "the limited broadcast 255.255.255.255, which leaves on the interface of the default route";
        if (s.interface) {
            text += " (row 0 of the address table, " + net::DescribeInterface(*s.interface) +
                    ", only gives broadcast_table[0])";
        }
        return text;
    }
    if (!s.interface && s.destination == 0) {
        return "no interface row: its request to 0.0.0.0 reaches no network";
    }
    // A slot can have a destination but no row; it then reads "no interface row -> " and the
    // address.
    return (s.interface ? net::DescribeInterface(*s.interface) : std::string("no interface row")) + " -> " +
           FormatDottedQuad(s.destination);
}

std::string CountsText(const net::ScanCounts& c) {
    return "datagrams " + std::to_string(c.datagrams) + ", search replies accepted " +
           std::to_string(c.accepted) + " (new devices " + std::to_string(c.new_devices) + ", duplicates " +
           std::to_string(c.duplicates) + ")";
}

std::string SlotFiguresText(const net::SlotReport& s) {
    std::string text;
    if (s.sent) {
        text = "sent; ";
    } else if (s.destination != 0) {
        // With destination 0 and nothing sent, neither prefix is written and only the counts
        // follow, since there was no real destination to fail on.
        text = "not sent (" + net::DescribeError(s.send_error, s.send_error_text) + "); ";
    }
    text += CountsText(s.counts);
    // Once any of the three is above zero all are printed, zeros included.
    if (Rejected(s) > 0) {
        text += "; rejected: not a search reply " + std::to_string(s.not_a_search_reply) + ", oversized " +
                std::to_string(s.oversized) + ", over the device limit " +
                std::to_string(s.over_device_limit);
    }
    return text;
}

}  // namespace

nlohmann::ordered_json ExplainJson(const net::ScanReport& report, const net::HintContext& context) {
    nlohmann::ordered_json slots = nlohmann::ordered_json::array();
    for (std::size_t slot = 0; slot < report.slots.size(); ++slot) {
        const net::SlotReport& s = report.slots[slot];
        // The nulls are wrapped in ordered_json because both branches of a conditional need a
        // common type. A send error is given only if the code is nonzero and the request was not
        // sent.
        slots.push_back(
            {{"slot", slot},
             {"interface", s.interface ? InterfaceJson(*s.interface) : nlohmann::ordered_json(nullptr)},
             {"destination", FormatDottedQuad(s.destination)},
             {"sent", s.sent},
             {"send_error", ErrorJson(s.send_error != 0 && !s.sent, s.send_error, s.send_error_text)},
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
        // Added after the row's own fields, and ordered_json keeps insertion order, so "why" comes
        // last.
        item["why"] = WhyNotProbed(row.why);
        not_probed.push_back(std::move(item));
    }
    nlohmann::ordered_json targets = nlohmann::ordered_json::array();
    for (const net::TargetReport& t : report.targets) {
        // One target can cover many addresses, so sent and send_errors are counts, and the error
        // is present as soon as one send failed, even if others succeeded.
        targets.push_back({{"target", t.target},
                           {"addresses", t.addresses},
                           {"sent", t.sent},
                           {"send_errors", t.send_errors},
                           {"send_error", ErrorJson(t.send_errors > 0, t.send_error, t.send_error_text)},
                           {"datagrams", t.counts.datagrams},
                           {"accepted", t.counts.accepted},
                           {"new_devices", t.counts.new_devices},
                           {"duplicates", t.counts.duplicates}});
    }
    // The foreign_sender count belongs to the scan as a whole, not to a target, and so stands
    // outside "targets".
    return {{"searched", report.AnyRequestSent()},
            {"listened_ms", report.listened_ms},
            {"settings_file", context.settings_file.empty() ? nlohmann::ordered_json(nullptr)
                                                            : nlohmann::ordered_json(context.settings_file)},
            {"slots", std::move(slots)},
            {"not_probed", std::move(not_probed)},
            {"targets", std::move(targets)},
            {"unicast_rejected", {{"foreign_sender", report.foreign_sender}}},
            {"hints", net::ScanHints(report, context)}};
}

void PrintExplain(std::ostream& out, const net::ScanReport& report, const net::HintContext& context) {
    // Ten spaces, the width of "  slot 0: ", so that figures and continued lines align under the
    // slot's text.
    constexpr char FIGURES_INDENT[] = "          ";
    // The listening time is left out if no request went out.
    out << "\nWhat the scan did"
        << (report.AnyRequestSent() ? " (listened " + Seconds(report.listened_ms) + ")" : "") << ":\n";
    for (std::size_t slot = 0; slot < report.slots.size(); ++slot) {
        const net::SlotReport& s = report.slots[slot];
        out << Wrapped(EscapeControls(SlotRequestText(slot, s)), "  slot " + std::to_string(slot) + ": ",
                       FIGURES_INDENT);
        // A slot without a destination gets no line of figures unless datagrams arrived on it all
        // the same.
        if (s.destination != 0 || s.counts.datagrams > 0) {
            out << Wrapped(SlotFiguresText(s), FIGURES_INDENT, FIGURES_INDENT);
        }
    }
    for (const net::TargetReport& t : report.targets) {
        std::string figures =
            "requests sent " + std::to_string(t.sent) + " of " + std::to_string(t.addresses);
        // With 254 addresses and 4 failures this can read "requests sent 250 of 254 (not sent 4:
        // ...)".
        if (t.send_errors > 0) {
            figures += " (not sent " + std::to_string(t.send_errors) + ": " +
                       net::DescribeError(t.send_error, t.send_error_text) + ")";
        }
        out << Wrapped(figures + "; " + CountsText(t.counts), "  target " + t.target + ": ", FIGURES_INDENT);
    }
    // Printed even at zero when targets were given, so that the reader sees that nothing was
    // rejected.
    if (!report.targets.empty() || report.foreign_sender > 0) {
        out << "  unicast: rejected: from outside the targets " << report.foreign_sender << "\n";
    }
    for (const net::NotProbedRow& row : report.not_probed) {
        out << Wrapped(EscapeControls(net::DescribeInterface(row.row)) + ": " + WhyNotProbed(row.why),
                       "  not probed: ", FIGURES_INDENT);
    }
    if (!context.settings_file.empty()) {
        out << Wrapped(EscapeControls(context.settings_file), "  settings file: ", FIGURES_INDENT);
    }
    const std::vector<std::string> hints = net::ScanHints(report, context);
    // The heading appears only if there is at least one hint to put under it.
    if (!hints.empty()) {
        out << "\nWhy a device may be missing:\n";
        for (const std::string& hint : hints) {
            out << Wrapped(EscapeControls(hint), "  - ", "    ");
        }
    }
}

}  // namespace torvik::cli

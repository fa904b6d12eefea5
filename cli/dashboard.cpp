/*
 * Builds the exporter's HTML page as one string that the helpers append to in document order.
 * RenderDashboard takes the round to show, sorts pointers to its devices by name, writes a status
 * paragraph and then has AppendDevice write each listed device, which hands its links and disk
 * table to AppendLinks and AppendDisks. Text enters the page through one of two escapers:
 * DeviceHtml for bytes a device sent, Html for text the program made. The helpers keep no state
 * between calls, and the sorted pointers refer into the round's own device vector, which must
 * outlive them.
 */
#include "cli/dashboard.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <tuple>
#include <vector>

#include "cli/device_text.h"
#include "cli/device_watch.h"
#include "net/engine.h"

namespace torvik::cli {
namespace {

// A share with less free space than this shows its bar in the warning colour.
constexpr unsigned LOW_FREE_PERCENT = 10;
// Must equal both the number of header cells in RenderDashboard and the number of cells
// AppendDevice writes: the disk row uses it as its colspan to run under the whole device row.
constexpr int DEVICE_COLUMNS = 9;
// The page lists this many devices at most (a few MB with every disk a device can report): enough for any
// fleet a person reads through, and a round of a LAN flooded with made-up devices cannot make a page of
// hundreds of MB. /metrics still has them all.
constexpr std::size_t MAX_DEVICES_SHOWN = 1000;

// The class names here are the ones the Append functions and RenderDashboard write, so a renamed
// class has to change in both places. PageHead inserts the text unescaped; it must never contain a
// closing style tag.
constexpr char STYLE[] = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 1.5em; color: #222; background: #fff; }
h1 { font-size: 1.4em; margin: 0 0 .2em; }
.round { margin: 0 0 1em; color: #555; }
.round.failed { color: #fff; background: #b00020; padding: .4em .6em; border-radius: 4px; }
table.devices { border-collapse: collapse; width: 100%; }
table.devices > thead th { text-align: left; border-bottom: 2px solid #ccc; padding: .3em .6em; }
tbody.device { border-bottom: 1px solid #e4e4e4; }
tbody.device > tr > td { padding: .3em .6em; vertical-align: top; }
tbody.device.down { color: #777; background: #f5f5f5; }
.state-up { color: #1b7f3b; font-weight: 600; }
.state-down { color: #b00020; font-weight: 600; }
.query-incomplete { color: #a35a00; }
.mac, .address { font-family: ui-monospace, monospace; }
.ctl { color: #b00020; font-family: ui-monospace, monospace; }
.note { color: #777; font-style: italic; }
table.disks { border-collapse: collapse; margin: 0 0 .4em 1.5em; }
table.disks th { font-weight: normal; color: #777; text-align: left; padding: 0 .8em 0 0; }
table.disks td { padding: .1em .8em .1em 0; }
table.disks td.size, table.disks td.free { text-align: right; }
.bar { width: 14em; height: .9em; background: #e4e4e4; border-radius: 3px; overflow: hidden; }
.bar > div { height: 100%; background: #3b7dd8; }
.bar.low > div { background: #d93025; }
tr.low td.free { color: #d93025; font-weight: 600; }
)";

// Replaces both kinds of quote as well as the markup characters, so the result fits element
// content and an attribute in either quotes. It works on single bytes, yet leaves UTF-8 text
// whole, because every byte of a multi-byte character is 0x80 or above and takes the default
// branch.
void AppendEscapedCharacter(std::string& out, char character) {
    switch (character) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += character;
    }
}

// Text of our own making (UTF-8, no control characters) for element content or a quoted attribute.
std::string Html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char character : text) {
        AppendEscapedCharacter(out, character);
    }
    return out;
}

// A device's bytes for element content: each byte its Latin-1 character, markup characters as
// references, a control character (C0, DEL, C1) as a marked \xHH that a browser cannot act on.
std::string DeviceHtml(std::string_view bytes) {
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    for (const char character : bytes) {
        // Without the cast, a platform with signed char would see bytes from 0x80 up as negative,
        // and the test below 0x20 would take them all for control characters.
        const auto byte = static_cast<unsigned char>(character);
        // For example, 0x1B comes out as the visible text \x1b and 0x9F as \x9f, while 0xE9 goes
        // on to the Latin-1 branch and becomes a two-byte UTF-8 character.
        if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) {
            out += "<span class=\"ctl\">\\x";
            out += HEX_DIGITS[byte >> 4];
            out += HEX_DIGITS[byte & 0x0F];
            out += "</span>";
        } else if (byte >= 0xA0) {
            out += Latin1ToUtf8(std::string_view(&character, 1));
        } else {
            AppendEscapedCharacter(out, character);
        }
    }
    return out;
}

// Fractions are dropped on the way: 1.9 gives 1970-01-01T00:00:01Z. The value must be finite and
// within the range of the system clock, since converting a floating-point number beyond it to
// clock ticks is undefined.
std::string UtcTime(double unix_seconds) {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(unix_seconds));
    return FormatUtcTime(std::chrono::system_clock::time_point(since_epoch));
}

// The same string serves as the attribute and as the visible text. It needs no escaping, because
// FormatUtcTime writes nothing but digits, dashes, colons, T and Z.
std::string TimeElement(double unix_seconds) {
    const std::string utc = UtcTime(unix_seconds);
    return "<time datetime=\"" + utc + "\">" + utc + "</time>";
}

// The device's MB as the disk table's MB are: 1,048,576 bytes each.
std::string DiskSize(std::uint32_t size_mb) {
    char text[32];
    // The largest unit that gives at least 1 is chosen: 1023 stays "1023 MiB", 1536 becomes "1.5
    // GiB" and 1,048,576 becomes "1.0 TiB".
    if (size_mb >= 1024u * 1024u) {
        std::snprintf(text, sizeof text, "%.1f TiB", size_mb / (1024.0 * 1024.0));
    } else if (size_mb >= 1024u) {
        std::snprintf(text, sizeof text, "%.1f GiB", size_mb / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%u MiB", static_cast<unsigned>(size_mb));
    }
    return text;
}

// Names in alphabetical order whatever their case (ASCII letters), then as they are, then by MAC.
std::vector<const DeviceSample*> SortedByName(const std::vector<DeviceSample>& devices) {
    // The folded name is made once per device and kept beside the pointer, so the sort does not
    // fold names again in every comparison.
    struct Keyed {
        std::string folded;
        const DeviceSample* device;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(devices.size());
    for (const DeviceSample& device : devices) {
        std::string folded = device.name;
        // Folds A-Z by hand rather than by locale, so bytes from 0x80 up keep their value and the
        // order is the same on every machine.
        std::transform(folded.begin(), folded.end(), folded.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        keyed.push_back({std::move(folded), &device});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // With "nas", "NAS" and "Box" the folded names put "Box" first; the other two tie there,
        // and their own bytes place "NAS" before "nas". The MAC settles equal names, so their
        // order does not depend on the order in which the scan found them.
        return std::tie(a.folded, a.device->name, a.device->mac) <
               std::tie(b.folded, b.device->name, b.device->mac);
    });
    std::vector<const DeviceSample*> sorted;
    sorted.reserve(keyed.size());
    for (const Keyed& entry : keyed) {
        sorted.push_back(entry.device);
    }
    return sorted;
}

void AppendLinks(std::string& page, const DeviceSample& device) {
    std::uint32_t parsed = 0;
    // An address that does not parse gets a note in place of both links, and none of its text
    // reaches a URL.
    if (!net::ParseDottedQuad(device.open_address.c_str(), parsed)) {
        page += "<span class=\"note\">no valid address</span>";
        return;
    }
    // Written afresh from the parsed value: digits and dots only, nothing in these URLs needs escaping.
    const std::string address = net::FormatDottedQuad(parsed);
    // The noreferrer relation keeps the browser from telling the device the address of this page
    // when a link is followed.
    page += "<a class=\"web\" rel=\"noreferrer\" href=\"http://" + address + ':' +
            std::to_string(device.http_port) + "\">web page</a> ";
    page += "<a class=\"shares\" rel=\"noreferrer\" href=\"smb://" + address + "/\">shares</a>";
}

// Writes exactly one table row in every case, a note or a nested table, so each device body has
// the same two rows.
void AppendDisks(std::string& page, const DeviceSample& device) {
    page += "<tr class=\"disks\"><td colspan=\"" + std::to_string(DEVICE_COLUMNS) + "\">";
    // Being down is tested first: a device the latest scan did not find gets that note even if it
    // has disks on record, and is never said to have reported none.
    if (!device.up) {
        page += "<span class=\"note\">Not found by the latest scan.</span>";
    } else if (device.disks.empty()) {
        page += device.query_ok
                    ? "<span class=\"note\">No disks reported.</span>"
                    : "<span class=\"note\">No disk table: the detail query did not complete.</span>";
    } else {
        page +=
            "<table class=\"disks\"><thead><tr><th>Share</th><th>Device</th><th>File system</th><th>Size</th>"
            "<th>Free</th><th>Used</th></tr></thead><tbody>";
        for (const protocol::DiskEntry& disk : device.disks) {
            // The limit itself is not low: 9 % free is marked, 10 % is not.
            const bool low = disk.free_percent < LOW_FREE_PERCENT;
            // The device's percent as it said it; the bar within 0-100 whatever it said.
            const unsigned used = 100 - std::min<unsigned>(disk.free_percent, 100);
            page += std::string("<tr class=\"disk") + (low ? " low" : "") + "\">";
            page += "<td class=\"share\">" + DeviceHtml(disk.share_name) + "</td>";
            page += "<td class=\"device-id\">" + DeviceHtml(disk.device_id) + "</td>";
            page += "<td class=\"fs-type\">" + DeviceHtml(disk.fs_type) + "</td>";
            // The attribute keeps the exact number of MB that the rounded text beside it loses.
            page += "<td class=\"size\" data-mb=\"" + std::to_string(disk.total_size_mb) + "\">" +
                    DiskSize(disk.total_size_mb) + "</td>";
            page += "<td class=\"free\">" + std::to_string(disk.free_percent) + " %</td>";
            page += std::string("<td><div class=\"bar") + (low ? " low" : "") + "\" title=\"" +
                    std::to_string(used) + " % used\"><div style=\"width: " + std::to_string(used) +
                    "%\"></div></div></td>";
            page += "</tr>";
        }
        page += "</tbody></table>";
    }
    page += "</td></tr>";
}

// Each device is a table body of its own, so the class for up or down styles its main row and its
// disk row together. The caller passes `last_seen` already converted to Unix seconds.
void AppendDevice(std::string& page, const DeviceSample& device, double last_seen) {
    page += std::string("<tbody class=\"device ") + (device.up ? "up" : "down") + "\" data-mac=\"" +
            Html(device.mac) + "\"><tr>";
    page += "<td class=\"name\">" + DeviceHtml(device.name) + "</td>";
    page += "<td class=\"mac\">" + Html(device.mac) + "</td>";
    page += "<td class=\"address\">" + DeviceHtml(device.ip_address) + "</td>";
    page += "<td class=\"firmware\">" + DeviceHtml(device.firmware) + "</td>";
    page += "<td class=\"reached-via\">" + Html(device.reached_via) + "</td>";
    page += device.up ? "<td class=\"state\"><span class=\"state-up\">up</span></td>"
                      : "<td class=\"state\"><span class=\"state-down\">down</span></td>";
    page += "<td class=\"last-seen\">" + TimeElement(last_seen) + "</td>";
    // A device that is down shows a dash whatever `query_ok` holds, so "incomplete" appears only
    // for devices that are up.
    if (!device.up) {
        page += "<td class=\"query\"><span class=\"note\">-</span></td>";
    } else if (device.query_ok) {
        page += "<td class=\"query\">complete</td>";
    } else {
        page += "<td class=\"query\"><span class=\"query-incomplete\">incomplete</span></td>";
    }
    page += "<td class=\"links\">";
    AppendLinks(page, device);
    page += "</td></tr>";
    AppendDisks(page, device);
    page += "</tbody>";
}

// Opens the document and leaves the html and body elements open; the caller has to close both. The
// title is escaped but STYLE is not: browsers do not decode character references inside a style
// element, so an escaped child selector would stop matching.
std::string PageHead(const std::string& title, int refresh_seconds) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"refresh\" content=\"" +
           std::to_string(refresh_seconds) +
           "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           Html(title) + "</title>\n<style>" + STYLE + "</style>\n</head>\n<body>\n";
}

}  // namespace

// Keeps two rounds apart: the devices and counts come from the round being shown, while a failed
// scan is dated by the latest round. After a failure the page thus gives both the time of the
// failure and the older time its devices belong to.
std::string RenderDashboard(const ExporterRounds& rounds, int refresh_seconds) {
    const MetricsRound& round = rounds.shown();
    const std::vector<const DeviceSample*> devices = SortedByName(round.devices);
    // Counts over all devices of the round, including those past MAX_DEVICES_SHOWN, so the status
    // paragraph stays right when the table is cut.
    const auto down = static_cast<std::size_t>(std::count_if(
        devices.begin(), devices.end(), [](const DeviceSample* device) { return !device->up; }));

    std::string page =
        PageHead("Torvik: " + std::to_string(round.devices_found) + " NAS found", refresh_seconds);
    page += "<h1>NAS devices</h1>\n";
    page += std::string("<p class=\"round ") + (round.scan_succeeded ? "succeeded" : "failed") + "\">";
    if (!round.scan_succeeded) {
        page += "<span class=\"round-result\">The latest scan";
        // Without a latest round the time and its two commas are left out together, and the
        // sentence still reads "The latest scan failed".
        if (const auto latest = rounds.latest()) {
            page += ", at " + TimeElement(latest->unix_seconds) + ",";
        }
        page += " failed: it could not send (the exporter's standard error says why).</span> ";
    }
    if (const auto completed = rounds.completed()) {
        page += std::string(round.scan_succeeded ? "Round" : "Shown: the latest completed round") +
                " of <span class=\"round-time\">" + TimeElement(completed->unix_seconds) + "</span>";
        if (round.scan_succeeded) {
            page += ": <span class=\"round-result\">the scan succeeded</span>";
        }
        page += ", " + std::to_string(round.devices_found) + " found";
        if (down > 0) {
            page += ", " + std::to_string(down) + " down";
        }
        page += ". ";
    } else {
        page += "No round has completed yet. ";
    }
    page += "This page reloads every " + std::to_string(refresh_seconds) +
            " s. <a href=\"/metrics\">Prometheus metrics</a></p>\n";

    if (devices.empty()) {
        // With no completed round the paragraph above has already said so; "No device found" is
        // kept for a round that did complete and came back empty.
        if (rounds.completed()) {
            page += "<p class=\"note\">No device found.</p>\n";
        }
    } else {
        page +=
            "<table class=\"devices\">\n<thead><tr><th>Name</th><th>MAC</th><th>Address</th><th>Firmware</th>"
            "<th>Reached via</th><th>State</th><th>Last seen</th><th>Query</th><th>Open</th></tr></thead>\n";
        // The cut is made after sorting, so the first names in the alphabet are kept. With 1,200
        // devices the table lists 1,000 and the note below it says "The first 1000 of 1200".
        const std::size_t shown = std::min(devices.size(), MAX_DEVICES_SHOWN);
        for (std::size_t i = 0; i < shown; ++i) {
            AppendDevice(page, *devices[i], rounds.LastSeenUnixSeconds(devices[i]->last_seen_ms));
            page += '\n';
        }
        page += "</table>\n";
        if (shown < devices.size()) {
            page += "<p class=\"note more\">The first " + std::to_string(shown) + " of " +
                    std::to_string(devices.size()) +
                    " devices by name; the others are in the <a href=\"/metrics\">metrics</a>.</p>\n";
        }
    }
    page += "</body>\n</html>\n";
    return page;
}

// Needs no round, so it can be rendered before any exists. It closes the body and html elements
// that PageHead opened.
std::string RenderDashboardWaiting(int refresh_seconds) {
    return PageHead("Torvik: waiting for the first round", refresh_seconds) +
           "<h1>NAS devices</h1>\n<p class=\"round waiting\">The first round of scan and queries has not "
           "ended "
           "yet. This page reloads every " +
           std::to_string(refresh_seconds) +
           " s. <a href=\"/metrics\">Prometheus metrics</a></p>\n</body>\n</html>\n";
}

}  // namespace torvik::cli

// The exporter's dashboard page: device text shown as text whatever its bytes, links only to well-formed
// addresses, devices in name order with the down ones marked, disks with their bars, the round's state.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/dashboard.h"

namespace torvik::cli {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr double ROUND_ENDED = 1738314307.25;          // 2025-01-31T09:05:07Z
constexpr std::uint64_t ROUND_ENDED_MS = 7200 * 1000;  // on the engine's clock

DeviceSample Device(const std::string& name, const std::string& mac,
                    std::vector<protocol::DiskEntry> disks = {}) {
    DeviceSample device;
    device.mac = mac;
    device.name = name;
    device.ip_address = "198.18.1.10";
    device.open_address = "198.18.1.10";
    device.firmware = "1.2.3";
    device.reached_via = "broadcast";
    device.query_ok = true;
    device.disks = std::move(disks);
    return device;
}

MetricsRound RoundOf(const std::vector<DeviceSample>& devices) {
    MetricsRound round;
    round.scan_succeeded = true;
    round.devices = devices;
    round.devices_found = devices.size();
    return round;
}

// The page of the one round that found `devices`.
std::string Render(const std::vector<DeviceSample>& devices) {
    ExporterRounds rounds(DeviceMemory{});
    rounds.Add(RoundOf(devices), ROUND_ENDED_MS, ROUND_ENDED);
    return RenderDashboard(rounds, 60);
}

// The text between `start` and the next `end` after it; empty when `start` is not there.
std::string Between(const std::string& page, const std::string& start, const std::string& end) {
    const auto from = page.find(start);
    if (from == std::string::npos) {
        return {};
    }
    const auto to = page.find(end, from + start.size());
    return page.substr(from + start.size(), to - from - start.size());
}

// The names of every element the page opens, as a browser would read its tags.
std::set<std::string> ElementNames(const std::string& page) {
    std::set<std::string> names;
    for (auto at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        const auto end = page.find_first_of(" >", at);
        const std::string name = page.substr(at + 1, end - at - 1);
        if (!name.empty() && name[0] != '/' && name[0] != '!') {
            names.insert(name);
        }
    }
    return names;
}

std::vector<std::string> NamesInOrder(const std::string& page) {
    std::vector<std::string> names;
    const std::string cell = "<td class=\"name\">";
    for (auto at = page.find(cell); at != std::string::npos; at = page.find(cell, at + 1)) {
        names.push_back(page.substr(at + cell.size(), page.find("</td>", at) - at - cell.size()));
    }
    return names;
}

// Whatever a device puts in its texts, the page gets no element and no attribute from it: markup is shown
// as text, Latin-1 as its characters in UTF-8, control characters as a marked \xHH.
TEST(DashboardTest, DeviceTextIsShownAsTextWhateverItsBytes) {
    const struct {
        std::string bytes;
        std::string html;
    } cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
        {"a & b 'c'", "a &amp; b &#39;c&#39;"},
        {"Caf\xe9 \xff\xa0", "Caf\xc3\xa9 \xc3\xbf\xc2\xa0"},
        {"\x1b[5m\x7f\x9b",
         "<span class=\"ctl\">\\x1b</span>[5m<span class=\"ctl\">\\x7f</span>"
         "<span class=\"ctl\">\\x9b</span>"},
        {"&lt;", "&amp;lt;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        DeviceSample device = Device(c.bytes, "00:00:00:00:00:01", {{c.bytes, c.bytes, c.bytes, 100, 50}});
        device.firmware = c.bytes;
        device.ip_address = c.bytes;
        device.open_address = c.bytes;
        const std::string page = Render({device});
        EXPECT_EQ(Between(page, "<td class=\"name\">", "</td>"), c.html);
        EXPECT_EQ(Between(page, "<td class=\"firmware\">", "</td>"), c.html);
        EXPECT_EQ(Between(page, "<td class=\"address\">", "</td>"), c.html);
        EXPECT_EQ(Between(page, "<td class=\"share\">", "</td>"), c.html);
        EXPECT_EQ(Between(page, "<td class=\"device-id\">", "</td>"), c.html);
        EXPECT_EQ(Between(page, "<td class=\"fs-type\">", "</td>"), c.html);
        EXPECT_EQ(ElementNames(page),
                  (std::set<std::string>{"html", "head", "meta", "title", "style", "body", "h1", "p", "span",
                                         "time", "a", "table", "thead", "tbody", "tr", "th", "td", "div"}));
        EXPECT_THAT(page, Not(HasSubstr("class=\"web\""))) << "no link from an address that is not one";
    }
}

// The web page and the shares of a device at a well-formed dotted quad, written afresh from its value;
// anything else gets no link at all.
TEST(DashboardTest, LinksOnlyToWellFormedAddresses) {
    const struct {
        std::string open_address;
        std::uint16_t http_port;
        std::string web;  // empty: no links
        std::string shares;
    } cases[] = {
        {"198.18.1.10", 80, "http://198.18.1.10:80", "smb://198.18.1.10/"},
        {"10.0.0.255", 8080, "http://10.0.0.255:8080", "smb://10.0.0.255/"},
        {"", 80, "", ""},
        {"010.0.0.1", 80, "", ""},  // read as octal by some: not a dotted quad
        {"256.1.1.1", 80, "", ""},
        {"1.2.3", 80, "", ""},
        {"1.2.3.4.5", 80, "", ""},
        {"1.2.3.4 ", 80, "", ""},
        {"1.2.3.4/evil", 80, "", ""},
        {"nas.example", 80, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open_address);
        DeviceSample device = Device("nas", "00:00:00:00:00:01");
        device.open_address = c.open_address;
        device.http_port = c.http_port;
        const std::string page = Render({device});
        const std::string links = Between(page, "<td class=\"links\">", "</td>");
        if (c.web.empty()) {
            EXPECT_EQ(links, "<span class=\"note\">no valid address</span>");
        } else {
            EXPECT_EQ(links, "<a class=\"web\" rel=\"noreferrer\" href=\"" + c.web +
                                 "\">web page</a> <a class=\"shares\" rel=\"noreferrer\" href=\"" + c.shares +
                                 "\">shares</a>");
        }
    }
    // A device reached by unicast is linked where its reply came from, not where it says it is.
    DeviceSample unicast = Device("far", "00:00:00:00:00:02");
    unicast.ip_address = "10.9.9.9";
    unicast.open_address = "198.18.4.2";
    unicast.reached_via = "unicast";
    const std::string page = Render({unicast});
    EXPECT_THAT(page, HasSubstr("href=\"http://198.18.4.2:80\""));
    EXPECT_THAT(page, Not(HasSubstr("href=\"http://10.9.9.9")));
    EXPECT_EQ(Between(page, "<td class=\"address\">", "</td>"), "10.9.9.9");
}

TEST(DashboardTest, DevicesInNameOrderTheDownOnesMarked) {
    // gamma was found an hour before the round and not by it.
    ExporterRounds rounds(DeviceMemory{.forget_after_ms = 2 * 3600 * 1000});
    rounds.Add(RoundOf({Device("gamma", "00:00:00:00:00:04", {{"public", "sda1", "ext4", 100, 50}})}),
               ROUND_ENDED_MS - 3600 * 1000, ROUND_ENDED - 3600);
    DeviceSample silent = Device("beta", "00:00:00:00:00:05");
    silent.query_ok = false;
    rounds.Add(RoundOf({Device("delta", "00:00:00:00:00:01"), Device("Alpha", "00:00:00:00:00:03"), silent,
                        Device("alpha", "00:00:00:00:00:02"), Device("alpha", "00:00:00:00:00:01")}),
               ROUND_ENDED_MS, ROUND_ENDED);
    const std::string page = RenderDashboard(rounds, 60);
    EXPECT_EQ(NamesInOrder(page),
              (std::vector<std::string>{"Alpha", "alpha", "alpha", "beta", "delta", "gamma"}));
    EXPECT_THAT(page,
                HasSubstr("<tbody class=\"device up\" data-mac=\"00:00:00:00:00:01\"><tr><td class=\"name\">"
                          "alpha</td>"));

    const std::string down =
        Between(page, "<tbody class=\"device down\" data-mac=\"00:00:00:00:00:04\">", "</tbody>");
    EXPECT_THAT(down, HasSubstr("<td class=\"state\"><span class=\"state-down\">down</span></td>"));
    EXPECT_THAT(down, HasSubstr("<td class=\"last-seen\"><time datetime=\"2025-01-31T08:05:07Z\">"));
    EXPECT_THAT(down, HasSubstr("Not found by the latest scan."));
    EXPECT_THAT(page, HasSubstr(", 5 found, 1 down."));

    const std::string incomplete =
        Between(page, "<tbody class=\"device up\" data-mac=\"00:00:00:00:00:05\">", "</tbody>");
    EXPECT_THAT(incomplete, HasSubstr("<span class=\"query-incomplete\">incomplete</span>"));
    EXPECT_THAT(incomplete, HasSubstr("the detail query did not complete"));
    EXPECT_THAT(Between(page, "data-mac=\"00:00:00:00:00:03\">", "</tbody>"),
                HasSubstr("<td class=\"query\">complete</td>"));
}

// Sizes in binary units of the device's MB, the free percent as reported, the bar's used part within
// 0-100 %, and the warning below 10 % free.
TEST(DashboardTest, DisksWithTheirBars) {
    const struct {
        std::uint32_t total_size_mb;
        std::uint16_t free_percent;
        const char* size;
        const char* row;  // the row's class
        const char* free;
        const char* used;
    } cases[] = {
        {500, 90, "500 MiB", "disk", "90 %", "10"},       {4000, 10, "3.9 GiB", "disk", "10 %", "90"},
        {1048576, 9, "1.0 TiB", "disk low", "9 %", "91"}, {0, 0, "0 MiB", "disk low", "0 %", "100"},
        {1, 150, "1 MiB", "disk", "150 %", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total_size_mb);
        const std::string page = Render({Device(
            "nas", "00:00:00:00:00:01", {{"public", "sda1", "ext4", c.total_size_mb, c.free_percent}})});
        const std::string low = std::string(c.row) == "disk low" ? " low" : "";
        EXPECT_THAT(page,
                    HasSubstr(std::string("<tr class=\"") + c.row + "\"><td class=\"share\">public</td>"));
        EXPECT_THAT(page, HasSubstr("<td class=\"size\" data-mb=\"" + std::to_string(c.total_size_mb) +
                                    "\">" + c.size + "</td><td class=\"free\">" + c.free +
                                    "</td><td><div class=\"bar" + low + "\" title=\"" + c.used +
                                    " % used\"><div style=\"width: " + c.used + "%\"></div></div></td>"));
    }
    EXPECT_THAT(Render({Device("nas", "00:00:00:00:00:01")}), HasSubstr("No disks reported."));
}

// However many devices a round found (a flooded LAN makes up to 65,536), the page lists the first 1,000 by
// name and says how many there are.
TEST(DashboardTest, AtMostAThousandDevicesListed) {
    std::vector<DeviceSample> devices;
    for (int i = 1001; i >= 1; --i) {
        char name[16];
        std::snprintf(name, sizeof name, "nas %04d", i);
        devices.push_back(Device(name, "00:00:00:00:00:01", {{"public", "sda1", "ext4", 100, 50}}));
    }
    const std::string page = Render(devices);
    const std::vector<std::string> names = NamesInOrder(page);
    ASSERT_EQ(names.size(), 1000u);
    EXPECT_EQ(names.front(), "nas 0001");
    EXPECT_EQ(names.back(), "nas 1000");
    EXPECT_THAT(page, HasSubstr("The first 1000 of 1001 devices by name;"));
    EXPECT_THAT(Render({Device("nas", "00:00:00:00:00:01")}), Not(HasSubstr("The first")));
}

TEST(DashboardTest, TheRoundsTimeAndOutcomeAndTheReload) {
    const std::string page = Render({});
    EXPECT_THAT(page, HasSubstr("<meta http-equiv=\"refresh\" content=\"60\">"));
    EXPECT_THAT(page, HasSubstr("<p class=\"round succeeded\">Round of <span class=\"round-time\"><time "
                                "datetime=\"2025-01-31T09:05:07Z\">2025-01-31T09:05:07Z</time></span>: "
                                "<span class=\"round-result\">the scan succeeded</span>, 0 found."));
    EXPECT_THAT(page, HasSubstr("No device found."));
    EXPECT_THAT(page, HasSubstr("<a href=\"/metrics\">"));

    // A round whose scan could not send leaves the latest completed round on the page, and says so.
    ExporterRounds rounds(DeviceMemory{});
    MetricsRound failed;
    rounds.Add(failed, 1000, ROUND_ENDED - 120);
    const std::string none = RenderDashboard(rounds, 60);
    EXPECT_THAT(none,
                HasSubstr("<p class=\"round failed\"><span class=\"round-result\">The latest scan, at "
                          "<time datetime=\"2025-01-31T09:03:07Z\">2025-01-31T09:03:07Z</time>, failed: "
                          "it could not send"));
    EXPECT_THAT(none, HasSubstr("No round has completed yet."));
    EXPECT_THAT(none, Not(HasSubstr("No device found.")));
    rounds.Add(RoundOf({Device("nas", "00:00:00:00:00:01")}), 61000, ROUND_ENDED - 60);
    rounds.Add(failed, 121000, ROUND_ENDED);
    const std::string kept = RenderDashboard(rounds, 60);
    EXPECT_THAT(kept, HasSubstr("<p class=\"round failed\"><span class=\"round-result\">The latest scan, at "
                                "<time datetime=\"2025-01-31T09:05:07Z\">"));
    EXPECT_THAT(kept,
                HasSubstr("Shown: the latest completed round of <span class=\"round-time\"><time "
                          "datetime=\"2025-01-31T09:04:07Z\">2025-01-31T09:04:07Z</time></span>, 1 found."));
    EXPECT_EQ(NamesInOrder(kept), std::vector<std::string>{"nas"});
    EXPECT_THAT(kept, HasSubstr("<span class=\"state-up\">up</span>"));

    const std::string waiting = RenderDashboardWaiting(5);
    EXPECT_THAT(waiting, HasSubstr("<meta http-equiv=\"refresh\" content=\"5\">"));
    EXPECT_THAT(waiting, HasSubstr("has not ended yet"));
}

}  // namespace
}  // namespace torvik::cli

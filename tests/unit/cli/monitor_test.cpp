// The monitoring commands on the fake network: metrics (the exposition text), watch (the events between
// scans) and the usage errors of all three, exporter included (its HTTP side is tested in the lab).
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/device_watch.h"
#include "cli/metrics.h"
#include "cli/session.h"
#include "cli/stop.h"
#include "tests/fakes/fake_network.h"
#include "tests/unit/cli/cli_runner.h"

namespace torvik::cli {
namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::Not;

// Checks the monitoring commands at two levels: whole command runs on a fake network, and direct
// calls of the functions beneath them with hand-made samples. The metrics path goes from a
// MetricsRound through KeepDevicesSeenBefore or ExporterRounds to the exposition text; the watch
// path goes from scanned devices through DeviceWatch::Update to events, which are then written as
// text or JSON. The fixture supplies one device that answers everything and one that answers only
// the scan. Both metrics rounds and watched scans build on the ones before them, so the order of
// calls within a test matters.
class MonitorTest : public testing::Test {
  protected:
    void SetUp() override {
        network_.addresses.Add(0xC6120101, 0xFFFFFF00);  // 198.18.1.1/24

        fakes::FakeDevice home;
        home.mac = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0x01};
        home.name = "Home NAS";
        home.ip_address = "198.18.1.10";
        home.firmware_version = "1.2.10";
        home.ip_mode = 1;
        home.configured_ip_address = "198.18.1.11";
        home.entry_count = 25;
        // The backslash and the quotes in the second share name must come out escaped in the label
        // values.
        home.disks = {{"public", "sda1", "ext4", 1048576, 90}, {"back\\up \"old\"", "sdb1", "xfs", 4000, 37}};
        network_.devices.push_back(home);

        // Latin-1 and control characters in its name; it answers no detail request.
        fakes::FakeDevice hostile;
        hostile.mac = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x02};
        hostile.name = "Caf\xe9\n\x1b[5m";
        hostile.ip_address = "198.18.1.20";
        // The scan still finds the device, so it counts as up, but its query is not ok and it gets
        // no disk series.
        hostile.answers_management = false;
        network_.devices.push_back(hostile);
    }

    // The stop request is shared state outside the fixture, and the watch tests set it. Left in
    // place, it would still be pending for whichever test runs next in the same process.
    void TearDown() override { ClearStopRequest(); }

    CliRun Run(const std::vector<std::string>& arguments) { return cli_.Run(arguments); }

    fakes::FakeNetwork network_;
    CliRunner cli_{network_};
};

// An accepted --listen value needs a host and a port: a missing, empty, non-numeric or zero port
// fails, as does 65536, and so do an IPv6 address without brackets and empty brackets. An interval
// of 1 is too short for watch and exporter alike, and the counts for --gone-after and
// --forget-after must be above 0.
TEST_F(MonitorTest, UsageErrorsExitWithTwoAndSendNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"watch", "--interval", "1"},
        {"watch", "--interval", "0"},
        {"watch", "--interval", "x"},
        {"watch", "--gone-after", "0"},
        {"watch", "extra"},
        {"metrics", "--json"},
        {"metrics", "0"},
        {"exporter", "--interval", "1"},
        {"exporter", "--forget-after", "0"},
        {"exporter", "--forget-after", "x"},
        {"exporter", "--listen", "nonsense"},
        {"exporter", "--listen", "127.0.0.1"},
        {"exporter", "--listen", "127.0.0.1:"},
        {"exporter", "--listen", "127.0.0.1:0"},
        {"exporter", "--listen", "127.0.0.1:65536"},
        {"exporter", "--listen", "127.0.0.1:96x0"},
        {"exporter", "--listen", "::1:9640"},
        {"exporter", "--listen", "[]:9640"},
    };
    for (const auto& arguments : cases) {
        const CliRun run = Run(arguments);
        EXPECT_EQ(run.code, EXIT_USAGE) << testing::PrintToString(arguments);
        EXPECT_FALSE(run.err.empty()) << testing::PrintToString(arguments);
    }
    // The message has to quote the rejected value, so that the user sees which argument was meant.
    EXPECT_THAT(Run({"exporter", "--listen", "nonsense"}).err, HasSubstr("'nonsense'"));
    // Arguments are checked before any network use: no socket is started and no datagram leaves.
    EXPECT_EQ(network_.sockets.start_calls, 0);
    EXPECT_TRUE(network_.sockets.sent.empty());
}

// The whole exposition for the fixture: HELP and TYPE for every family, the labels in order, the values
// as the devices reported them, device text as UTF-8 with the format's escapes, a silent device's query
// not ok, and no disk series for a device that told no disks.
TEST_F(MonitorTest, MetricsPrintsEveryFamilyWithTheDevicesValues) {
    const CliRun run = Run({"metrics"});
    // A silent device does not change the exit code here, unlike with scan --details; it shows up
    // only as torvik_device_query_ok 0.
    EXPECT_EQ(run.code, EXIT_DONE);
    EXPECT_EQ(run.err, "");
    // The mac label comes first in each device series, so these two strings start the label sets
    // below. Sizes are converted from MB to bytes: 1048576 * 1048576 = 1099511627776, and 4000 *
    // 1048576 = 4194304000. A free percentage of 37 becomes the ratio 0.37.
    const std::string home = R"(mac="00:11:22:aa:bb:01")";
    const std::string hostile = R"(mac="aa:bb:cc:dd:ee:02")";
    // One line of the exposition per line here.
    // clang-format off
    const std::string expected =
        "# HELP torvik_scan_success 1 when the latest scan could send its requests, 0 when the network failed "
        "(the other series are then those of the latest completed round).\n"
        "# TYPE torvik_scan_success gauge\n"
        "torvik_scan_success 1\n"
        "# HELP torvik_scan_devices Devices found by the latest completed scan.\n"
        "# TYPE torvik_scan_devices gauge\n"
        "torvik_scan_devices 2\n"
        "# HELP torvik_scan_duration_seconds How long the latest completed scan took.\n"
        "# TYPE torvik_scan_duration_seconds gauge\n"
        "torvik_scan_duration_seconds 1\n"
        "# HELP torvik_device_info A device's name, IP address and firmware as it reported them, and how the "
        "scan reached it.\n"
        "# TYPE torvik_device_info gauge\n"
        "torvik_device_info{" + home + R"(,name="Home NAS",ip="198.18.1.11",firmware="1.2.10",reached_via="broadcast"} 1)" "\n"
        "torvik_device_info{" + hostile + ",name=\"Caf\xc3\xa9\\n\x1b[5m\",ip=\"198.18.1.20\",firmware=\"\",reached_via=\"broadcast\"} 1\n"
        "# HELP torvik_device_up 1 when the latest completed scan found the device, 0 when only an earlier one did.\n"
        "# TYPE torvik_device_up gauge\n"
        "torvik_device_up{" + home + "} 1\n"
        "torvik_device_up{" + hostile + "} 1\n"
        "# HELP torvik_device_query_ok 1 when the device answered every request of its detail query.\n"
        "# TYPE torvik_device_query_ok gauge\n"
        "torvik_device_query_ok{" + home + "} 1\n"
        "torvik_device_query_ok{" + hostile + "} 0\n"
        "# HELP torvik_device_entries The entry count the device reported.\n"
        "# TYPE torvik_device_entries gauge\n"
        "torvik_device_entries{" + home + "} 25\n"
        "torvik_device_entries{" + hostile + "} 0\n"
        "# HELP torvik_disk_size_bytes A share's total size as the device reported it.\n"
        "# TYPE torvik_disk_size_bytes gauge\n"
        "torvik_disk_size_bytes{" + home + R"(,share="public",device_id="sda1",fs_type="ext4"} 1099511627776)" "\n"
        "torvik_disk_size_bytes{" + home + R"(,share="back\\up \"old\"",device_id="sdb1",fs_type="xfs"} 4194304000)" "\n"
        "# HELP torvik_disk_free_ratio A share's free space as a fraction of its size, as the device reported it.\n"
        "# TYPE torvik_disk_free_ratio gauge\n"
        "torvik_disk_free_ratio{" + home + R"(,share="public",device_id="sda1",fs_type="ext4"} 0.9)" "\n"
        "torvik_disk_free_ratio{" + home + R"(,share="back\\up \"old\"",device_id="sdb1",fs_type="xfs"} 0.37)" "\n";
    // clang-format on
    EXPECT_EQ(run.out, expected);
}

// Builds a round as a successful scan would leave it, for tests that need no network.
MetricsRound RoundOf(std::vector<DeviceSample> devices) {
    MetricsRound round;
    round.scan_succeeded = true;
    // Has to be read before the vector is moved from below.
    round.devices_found = devices.size();
    round.scan_duration_seconds = 1.25;
    round.devices = std::move(devices);
    return round;
}

// A device that answered its query. The address and the firmware stay empty, so their labels
// appear as empty strings in the output.
DeviceSample Sample(const std::string& mac, std::vector<protocol::DiskEntry> disks = {}) {
    DeviceSample sample;
    sample.mac = mac;
    // Takes the last two digits of a 17-character MAC address, so "00:00:00:00:00:0a" gives "nas
    // 0a". A mac shorter than 15 characters would make substr throw.
    sample.name = "nas " + mac.substr(15);
    sample.reached_via = "broadcast";
    sample.query_ok = true;
    sample.entry_count = 3;
    sample.disks = std::move(disks);
    return sample;
}

// Picks the samples of one family in the order of the text. The HELP and TYPE lines start with
// '#', so a family name as prefix leaves them out; ending the prefix in '{' or a blank also keeps
// out families whose names merely begin the same way.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (line.starts_with(prefix)) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Each Latin-1 byte from 80 up becomes two UTF-8 bytes, for example FF to C3 BF and 9B to C2 9B.
// Only the backslash, the quote and the line feed are escaped; other control characters stay as
// they are.
TEST_F(MonitorTest, LabelValuesAreUtf8WithTheFormatsEscapes) {
    const struct {
        std::string latin1;
        std::string label;
    } cases[] = {
        {"plain", "plain"},
        {"a\"b", "a\\\"b"},
        {"back\\slash", "back\\\\slash"},
        {"two\nlines", "two\\nlines"},
        {"\xe9t\xe9 \xff", "\xc3\xa9t\xc3\xa9 \xc3\xbf"},
        {"\x1b[0m\t\x9b", "\x1b[0m\t\xc2\x9b"},  // valid UTF-8 needs no escape
        {"\\n", "\\\\n"},                        // a backslash before an n stays two characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latin1);
        // The same text serves as share name and as device name, so both the info family and the
        // disk families are checked for the same escaping.
        DeviceSample device = Sample("00:00:00:00:00:01", {{c.latin1, "sda1", "ext4", 1, 1}});
        device.name = c.latin1;
        const std::string text = FormatMetrics(RoundOf({device}));
        EXPECT_EQ(LinesStartingWith(text, "torvik_device_info"),
                  std::vector<std::string>{R"(torvik_device_info{mac="00:00:00:00:00:01",name=")" + c.label +
                                           R"(",ip="",firmware="",reached_via="broadcast"} 1)"});
        EXPECT_THAT(text, HasSubstr(",share=\"" + c.label + "\","));
    }
}

// The size is computed wider than 32 bits: 4294967295 MB * 1048576 = 4503599626321920 bytes, far
// above what 32 bits hold. The ratio is the percentage divided by 100, so 5 gives 0.05 and 65535
// gives 655.35. A share of size 0 reports 0 for both.
TEST_F(MonitorTest, FreeRatiosAndSizesKeepWhatTheDeviceReported) {
    const struct {
        std::uint32_t total_size_mb;
        std::uint16_t free_percent;
        const char* size;
        const char* ratio;
    } cases[] = {
        {0, 0, "0", "0"},
        {1, 100, "1048576", "1"},
        {4000, 5, "4194304000", "0.05"},
        {0xFFFFFFFF, 0xFFFF, "4503599626321920", "655.35"},  // beyond 100 %: as reported, not clamped
    };
    for (const auto& c : cases) {
        const std::string text = FormatMetrics(
            RoundOf({Sample("00:00:00:00:00:01", {{"s", "d", "f", c.total_size_mb, c.free_percent}})}));
        const std::string labels = R"({mac="00:00:00:00:00:01",share="s",device_id="d",fs_type="f"} )";
        // This prefix matches both disk families, and the size family is printed before the ratio
        // family.
        EXPECT_EQ(LinesStartingWith(text, "torvik_disk_"),
                  (std::vector<std::string>{"torvik_disk_size_bytes" + labels + c.size,
                                            "torvik_disk_free_ratio" + labels + c.ratio}));
    }
}

// Two entries with equal labels would be the same series twice, which the exposition format does
// not allow. The first entry wins: s/d/f keeps 50 % and gives 0.5, and the later 60 % is dropped.
// The entry with device id d2 has labels of its own and remains, which makes two series.
TEST_F(MonitorTest, ADiskListedTwiceIsOneSeries) {
    const std::string text = FormatMetrics(RoundOf({Sample(
        "00:00:00:00:00:01", {{"s", "d", "f", 10, 50}, {"s", "d", "f", 20, 60}, {"s", "d2", "f", 30, 70}})}));
    EXPECT_EQ(LinesStartingWith(text, "torvik_disk_size_bytes{").size(), 2u);
    EXPECT_THAT(text, HasSubstr(R"(device_id="d",fs_type="f"} 0.5)"));
}

// The exporter's rounds: a device that is gone stays, at 0, with its last info and nothing else; one that
// comes back is whole again. The timestamp family comes last.
TEST_F(MonitorTest, DevicesSeenBeforeStayAtZero) {
    const DeviceSample a = Sample("00:00:00:00:00:0a", {{"a", "sda", "ext4", 10, 50}});
    const DeviceSample b = Sample("00:00:00:00:00:0b", {{"b", "sdb", "ext4", 10, 50}});

    MetricsRound first = RoundOf({a, b});
    // The call extends its second argument with the devices that only the earlier round knew. An
    // empty earlier round has none to add.
    KeepDevicesSeenBefore(MetricsRound{}, first, 1000);
    MetricsRound second = RoundOf({b});
    KeepDevicesSeenBefore(first, second, 2000);
    MetricsRound third = RoundOf({});
    // The earlier round passed in is itself already extended. That is how a, missing since the
    // second round, is still known in the third, where neither device was found and both are
    // listed at 0.
    KeepDevicesSeenBefore(second, third, 3000);
    MetricsRound fourth = RoundOf({a});
    KeepDevicesSeenBefore(third, fourth, 4000);

    const std::string text = FormatMetrics(second, 1734352000.5);
    // Devices found by this round come first, the remembered ones after them.
    EXPECT_EQ(LinesStartingWith(text, "torvik_device_up{"),
              (std::vector<std::string>{R"(torvik_device_up{mac="00:00:00:00:00:0b"} 1)",
                                        R"(torvik_device_up{mac="00:00:00:00:00:0a"} 0)"}));
    // The info family keeps both devices, while the families checked next hold b alone: old query
    // results, entry counts and disk values are not repeated for a device that is gone.
    EXPECT_EQ(LinesStartingWith(text, "torvik_device_info{").size(), 2u);
    for (const char* family : {"torvik_device_query_ok{", "torvik_device_entries{", "torvik_disk_size_bytes{",
                               "torvik_disk_free_ratio{"}) {
        EXPECT_EQ(LinesStartingWith(text, family).size(), 1u) << family;
        EXPECT_THAT(text, Not(HasSubstr(std::string(family) + R"(mac="00:00:00:00:00:0a")")));
    }
    EXPECT_TRUE(
        text.ends_with("# TYPE torvik_last_round_timestamp_seconds gauge\n"
                       "torvik_last_round_timestamp_seconds 1734352000.5\n"));

    EXPECT_EQ(LinesStartingWith(FormatMetrics(third), "torvik_device_up{").size(), 2u);
    // a is back with its fresh values and b has become the remembered one, so only a's disk is
    // left in the size family.
    EXPECT_EQ(LinesStartingWith(FormatMetrics(fourth), "torvik_device_up{"),
              (std::vector<std::string>{R"(torvik_device_up{mac="00:00:00:00:00:0a"} 1)",
                                        R"(torvik_device_up{mac="00:00:00:00:00:0b"} 0)"}));
    EXPECT_EQ(LinesStartingWith(FormatMetrics(fourth), "torvik_disk_size_bytes{").size(), 1u);
    // Without a time argument the timestamp family is left out altogether, its HELP and TYPE lines
    // included.
    EXPECT_THAT(FormatMetrics(first), Not(HasSubstr("torvik_last_round_timestamp_seconds")));
}

// The counterpart of LinesStartingWith, for comparing two expositions in everything except one
// sample.
std::vector<std::string> LinesNotStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.starts_with(prefix)) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A round whose scan could not send is no news of the devices: the exporter keeps serving the latest
// completed round (values and timestamp) with torvik_scan_success 0; `metrics` exits with 3 and prints
// nothing, so that the file it writes keeps its last good round.
TEST_F(MonitorTest, ARoundWhoseScanFailedKeepsTheLatestCompletedRound) {
    std::ostringstream out;
    std::ostringstream err;
    CliEnvironment environment{
        network_.sockets, network_.waiting, network_.addresses, network_.shell, out, err, false};
    Session session(environment);
    // Holds the latest completed round between calls of Add. Add takes the round, a time in
    // milliseconds for the age of devices, and the timestamp in seconds to be published.
    ExporterRounds rounds(DeviceMemory{});
    const std::string completed = rounds.Add(RunMetricsRound(session), 1000, 100.5);

    // From here on every send fails, and last_error is the code that the error message has to
    // show.
    network_.sockets.fail_send_if = [](const fakes::SentDatagram&) { return true; };
    network_.sockets.last_error = 10051;
    MetricsRound failed = RunMetricsRound(session);
    EXPECT_FALSE(failed.scan_succeeded);
    const std::string shown = rounds.Add(std::move(failed), 61000, 160.5);
    EXPECT_EQ(LinesStartingWith(completed, "torvik_scan_success "),
              std::vector<std::string>{"torvik_scan_success 1"});
    EXPECT_EQ(LinesStartingWith(shown, "torvik_scan_success "),
              std::vector<std::string>{"torvik_scan_success 0"});
    // Everything but the success sample must be identical, the scan duration and the timestamp
    // included; the 160.5 given with the failed round must not appear.
    EXPECT_EQ(LinesNotStartingWith(shown, "torvik_scan_success "),
              LinesNotStartingWith(completed, "torvik_scan_success "));
    EXPECT_EQ(LinesStartingWith(shown, "torvik_device_up{").size(), 2u);
    EXPECT_THAT(shown, HasSubstr("\ntorvik_last_round_timestamp_seconds 100.5\n"));

    // Runs the command on the same network, whose sends still fail.
    const CliRun metrics = Run({"metrics"});
    EXPECT_EQ(metrics.code, EXIT_NETWORK_FAILURE);
    EXPECT_EQ(metrics.out, "");
    EXPECT_THAT(metrics.err, HasSubstr("Network communication failed with error 10051"));

    // Lets sends through again. The next round replaces the kept one, and the timestamp moves from
    // 100.5 straight to 220.5.
    network_.sockets.fail_send_if = nullptr;
    const std::string recovered = rounds.Add(RunMetricsRound(session), 121000, 220.5);
    EXPECT_EQ(LinesStartingWith(recovered, "torvik_scan_success "),
              std::vector<std::string>{"torvik_scan_success 1"});
    EXPECT_THAT(recovered, HasSubstr("\ntorvik_last_round_timestamp_seconds 220.5\n"));
}

// The exporter forgets a device that no round found for --forget-after, and keeps at most its cap, the
// least recently seen going first; a forgotten device's series disappear.
TEST_F(MonitorTest, TheExporterForgetsDevicesNotSeenForAWhileAndKeepsAtMostItsCap) {
    const DeviceSample a = Sample("00:00:00:00:00:0a", {{"a", "sda", "ext4", 10, 50}});
    const DeviceSample b = Sample("00:00:00:00:00:0b");
    const DeviceSample c = Sample("00:00:00:00:00:0c");
    const DeviceSample d = Sample("00:00:00:00:00:0d");
    const auto up = [](const std::string& text) { return LinesStartingWith(text, "torvik_device_up{"); };
    using Ups = std::vector<std::string>;

    // Device a is last seen at 1000. At 3999 its age is 2999 ms and it is still listed at 0; at
    // 4000 the age reaches 3000 ms and it is dropped, so the limit itself already counts as too
    // old.
    ExporterRounds forgetting(DeviceMemory{.forget_after_ms = 3000});
    forgetting.Add(RoundOf({a, b}), 1000, 1);
    EXPECT_EQ(up(forgetting.Add(RoundOf({b}), 3999, 2)),
              (Ups{R"(torvik_device_up{mac="00:00:00:00:00:0b"} 1)",
                   R"(torvik_device_up{mac="00:00:00:00:00:0a"} 0)"}));
    const std::string forgotten = forgetting.Add(RoundOf({b}), 4000, 3);  // a was last seen 3 s before
    EXPECT_EQ(up(forgotten), Ups{R"(torvik_device_up{mac="00:00:00:00:00:0b"} 1)"});
    EXPECT_THAT(forgotten, Not(HasSubstr("00:00:00:00:00:0a")));
    // b was last found at 4000, only 1000 ms before, so it stays at 0, while the forgotten a comes
    // back like a new device.
    EXPECT_EQ(up(forgetting.Add(RoundOf({a}), 5000, 4)),
              (Ups{R"(torvik_device_up{mac="00:00:00:00:00:0a"} 1)",
                   R"(torvik_device_up{mac="00:00:00:00:00:0b"} 0)"}));

    // The cap covers found and remembered devices together. After a, b and c the memory is full; d
    // makes four, and a, last seen at 1000, has to go. The remaining devices are listed from the
    // most recently seen to the least.
    ExporterRounds capped(DeviceMemory{.capacity = 3});
    capped.Add(RoundOf({a}), 1000, 1);
    capped.Add(RoundOf({b}), 2000, 2);
    EXPECT_EQ(up(capped.Add(RoundOf({c}), 3000, 3)).size(), 3u);
    const std::string full = capped.Add(RoundOf({d}), 4000, 4);
    EXPECT_EQ(up(full), (Ups{R"(torvik_device_up{mac="00:00:00:00:00:0d"} 1)",
                             R"(torvik_device_up{mac="00:00:00:00:00:0c"} 0)",
                             R"(torvik_device_up{mac="00:00:00:00:00:0b"} 0)"}));
    EXPECT_THAT(full, Not(HasSubstr("00:00:00:00:00:0a")));
}

// A device as a scan would deliver it, with the interface slot left at its default. Its json holds
// only the mac, which keeps the expected JSON of an event short.
WatchedDevice Watched(const std::string& mac, const std::string& ip_address = "198.18.1.10") {
    WatchedDevice device;
    device.mac = mac;
    device.name = "nas";
    device.ip_address = ip_address;
    device.http_port = 80;
    device.reached_via = "broadcast";
    device.json = {{"mac", mac}};
    return device;
}

// One line per event, as "<kind> <mac>[ <field>,...]", to compare sequences of scans at a glance.
std::vector<std::string> Summaries(const std::vector<WatchEvent>& events) {
    std::vector<std::string> lines;
    for (const WatchEvent& event : events) {
        // The name of the event kind is taken from the JSON form. The time is irrelevant here, so
        // a default one is passed.
        std::string line = WatchEventJson(event, {})["event"].get<std::string>() + " " + event.device.mac;
        for (const FieldChange& change : event.changes) {
            line += " " + change.field;
        }
        lines.push_back(line);
    }
    return lines;
}

// Each case feeds its scans in order to one DeviceWatch and compares the events of each scan.
// gone_after counts scans missed in a row: with 2, a device missing from scans 2 and 3 is gone in
// scan 3 and is not mentioned again in scan 4. A device missing from scans 2 and 4 but present in
// 3 starts counting afresh and is not reported.
TEST_F(MonitorTest, WatchEventsFollowTheScans) {
    using Scans = std::vector<std::vector<WatchedDevice>>;
    using Events = std::vector<std::vector<std::string>>;
    const WatchedDevice a = Watched("00:00:00:00:00:0a");
    const WatchedDevice b = Watched("00:00:00:00:00:0b", "198.18.1.11");
    // Differs from a in the five fields that are compared. Its json is still that of a, so the
    // expected changes can only come from the fields themselves.
    WatchedDevice a_changed = a;
    a_changed.name = "renamed";
    a_changed.ip_address = "198.18.2.10";
    a_changed.http_port = 8080;
    a_changed.interface_slot = 2;
    a_changed.reached_via = "unicast";
    const struct {
        const char* name;
        int gone_after;
        Scans scans;
        Events events;  // per scan
    } cases[] = {
        {"the first scan reports every device",
         2,
         {{a, b}},
         {{"appeared 00:00:00:00:00:0a", "appeared 00:00:00:00:00:0b"}}},
        {"nothing changed, nothing said",
         2,
         {{a, b}, {b, a}},
         {{"appeared 00:00:00:00:00:0a", "appeared 00:00:00:00:00:0b"}, {}}},
        {"every field that changed, in order",
         2,
         {{a}, {a_changed}, {a_changed}},
         {{"appeared 00:00:00:00:00:0a"},
          {"changed 00:00:00:00:00:0a name ip_address http_port interface_slot reached_via"},
          {}}},
        {"gone after two scans without it",
         2,
         {{a, b}, {b}, {b}, {b}},
         {{"appeared 00:00:00:00:00:0a", "appeared 00:00:00:00:00:0b"}, {}, {"gone 00:00:00:00:00:0a"}, {}}},
        {"back before gone: no event",
         2,
         {{a}, {}, {a}, {}, {a}},
         {{"appeared 00:00:00:00:00:0a"}, {}, {}, {}, {}}},
        {"back changed before gone",
         3,
         {{a}, {}, {}, {a_changed}},
         {{"appeared 00:00:00:00:00:0a"},
          {},
          {},
          {"changed 00:00:00:00:00:0a name ip_address http_port interface_slot reached_via"}}},
        {"gone, then new again",
         1,
         {{a}, {}, {a}},
         {{"appeared 00:00:00:00:00:0a"}, {"gone 00:00:00:00:00:0a"}, {"appeared 00:00:00:00:00:0a"}}},
        {"appeared and gone in one scan, gone last",
         1,
         {{a}, {b}},
         {{"appeared 00:00:00:00:00:0a"}, {"appeared 00:00:00:00:00:0b", "gone 00:00:00:00:00:0a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new watch for each case, because Update remembers the devices and their missed scans
        // from call to call.
        DeviceWatch watch(c.gone_after);
        Events events;
        for (const auto& scan : c.scans) {
            events.push_back(Summaries(watch.Update(scan)));
        }
        EXPECT_EQ(events, c.events);
    }
}

// Fractions of a second are cut off, not rounded: 23:59:59.999 stays 23:59:59 and does not move to
// the next day. The last case is one second past what a signed 32-bit count of seconds since 1970
// can hold.
TEST_F(MonitorTest, EventTimesAreIso8601Utc) {
    using namespace std::chrono;
    const struct {
        system_clock::time_point time;
        const char* text;
    } cases[] = {
        {system_clock::time_point{}, "1970-01-01T00:00:00Z"},
        {sys_days{2024y / February / 29} + 23h + 59min + 59s + 999ms, "2024-02-29T23:59:59Z"},
        {sys_days{2038y / January / 19} + 3h + 14min + 8s, "2038-01-19T03:14:08Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatUtcTime(c.time), c.text);
    }
}

TEST_F(MonitorTest, EventTextEscapesDeviceText) {
    using namespace std::chrono;
    const auto time = sys_days{2025y / March / 4} + 5h + 6min + 7s;
    WatchedDevice before = Watched("00:00:00:00:00:0a");
    before.name = "Caf\xe9\x1b[2J";
    WatchedDevice after = before;
    after.ip_address = "198.18.1.99\x07";
    after.http_port = 8080;
    // The formatters get the list of changes with the event, old and new value included, so no
    // earlier state of the device is needed to print them.
    const WatchEvent events[] = {
        {WatchEvent::Kind::Appeared, before, {}},
        {WatchEvent::Kind::Changed,
         after,
         {{"ip_address", "198.18.1.10", "198.18.1.99\x07"},
          {"http_port", 80u, 8080u},
          {"interface_slot", 0u, unsigned{net::UNICAST_SLOT}}}},
        {WatchEvent::Kind::Gone, after, {}},
    };
    const std::vector<std::string> expected = {
        "2025-03-04T05:06:07Z appeared 00:00:00:00:00:0a \"Caf\xc3\xa9\\x1b[2J\" at 198.18.1.10 port 80, "
        "slot 0, broadcast",
        "2025-03-04T05:06:07Z changed 00:00:00:00:00:0a \"Caf\xc3\xa9\\x1b[2J\": ip_address 198.18.1.10 -> "
        "198.18.1.99\\x07, http_port 80 -> 8080, interface_slot 0 -> 255",
        "2025-03-04T05:06:07Z gone 00:00:00:00:00:0a \"Caf\xc3\xa9\\x1b[2J\"",
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(WatchEventText(events[i], time), expected[i]);
    }
    // The exact string also fixes the order of the keys, with schema_version first. Ports stay
    // numbers, and the unicast slot, which the text shows as 255, is null in JSON.
    EXPECT_EQ(WatchEventJson(events[1], time).dump(),
              R"({"schema_version":1,"time":"2025-03-04T05:06:07Z","event":"changed",)"
              R"("device":{"mac":"00:00:00:00:00:0a"},)"
              R"("changes":{"ip_address":{"from":"198.18.1.10","to":"198.18.1.99\u0007"},)"
              R"("http_port":{"from":80,"to":8080},"interface_slot":{"from":0,"to":null}}})");
}

// `text` has a digit wherever `shape` has a 'd' and the same character elsewhere. (GoogleTest's regular
// expressions differ between platforms: Windows knows \d but no classes or counts, POSIX the reverse.)
bool HasTheShapeOf(const std::string& shape, const std::string& text) {
    // Must come first: the loop below indexes both strings with the length of shape.
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A 'd' in the shape asks for any digit, so a literal letter d cannot be asked for.
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

// A whole watch on the fake network: each scan's first request lets the test change the devices; the
// fifth scan asks to stop, so its result is dropped and the run ends with 0. Scans start --interval apart
// on the engine's clock.
TEST_F(MonitorTest, WatchPrintsJsonLinesUntilStopped) {
    std::vector<std::uint64_t> scan_starts;
    // Relies on the answers following later changes to network_.devices, since the switch below
    // edits that list while the watch is running.
    const auto answer = fakes::AnsweringDevices(network_.devices);
    network_.sockets.responder = [&](const fakes::SentDatagram& sent) {
        // The modulo matches one slot in each block of INTERFACE_SLOTS, so a scan with a search
        // request per slot is counted once.
        if (sent.bytes[0] == protocol::CMD_SEARCH && sent.udp_index % net::INTERFACE_SLOTS == 0) {
            scan_starts.push_back(network_.clock.NowMilliseconds());
            // The change is made before the request is answered, so the scan that triggers it
            // already sees the new state. The hostile device is missing from scans 3 and 4, and
            // its gone event must come by scan 4, because the result of scan 5 is dropped.
            switch (scan_starts.size()) {
                case 2:
                    network_.devices[0].ip_address = "198.18.1.12";
                    break;
                case 3:
                    network_.devices.pop_back();  // the hostile device goes
                    break;
                case 5:
                    RequestStop();
                    break;
            }
        }
        return answer(sent);
    };

    const CliRun run = Run({"watch", "--json", "--interval", "3"});
    EXPECT_EQ(run.code, EXIT_DONE);
    EXPECT_EQ(run.err, "");
    std::vector<json> events;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        events.push_back(json::parse(line));
        // The time is checked for its form only and then removed, so that the rest of each event
        // can be compared exactly.
        EXPECT_TRUE(HasTheShapeOf("dddd-dd-ddTdd:dd:ddZ", events.back()["time"].get<std::string>()))
            << events.back()["time"];
        EXPECT_EQ(events.back()["schema_version"], 1);
        events.back().erase("time");
        events.back().erase("schema_version");
    }
    const json home = {{"index", 0},
                       {"name", "Home NAS"},
                       {"mac", "00:11:22:aa:bb:01"},
                       {"ip_address", "198.18.1.10"},
                       {"http_port", 80},
                       {"interface_slot", 0},
                       {"reached_via", "broadcast"},
                       {"reply_from", "192.168.1.10"}};
    json home_moved = home;
    home_moved["ip_address"] = "198.18.1.12";
    const json hostile = {{"index", 1},
                          {"name", "Caf\xc3\xa9\n\x1b[5m"},
                          {"mac", "aa:bb:cc:dd:ee:02"},
                          {"ip_address", "198.18.1.20"},
                          {"http_port", 80},
                          {"interface_slot", 0},
                          {"reached_via", "broadcast"},
                          {"reply_from", "192.168.1.10"}};
    const std::vector<json> expected = {
        {{"event", "appeared"}, {"device", home}, {"changes", json::object()}},
        {{"event", "appeared"}, {"device", hostile}, {"changes", json::object()}},
        {{"event", "changed"},
         {"device", home_moved},
         {"changes", {{"ip_address", {{"from", "198.18.1.10"}, {"to", "198.18.1.12"}}}}}},
        {{"event", "gone"}, {"device", hostile}, {"changes", json::object()}},
    };
    EXPECT_EQ(events, expected);
    // The loop after this indexes the starts, and four equal gaps need exactly five of them.
    ASSERT_EQ(scan_starts.size(), 5u);
    for (std::size_t i = 1; i < scan_starts.size(); ++i) {
        // The interval runs from start to start, so the time a scan takes is part of the 3000 ms
        // and not added to it.
        EXPECT_EQ(scan_starts[i] - scan_starts[i - 1], 3000u) << "scan " << i;
    }
    EXPECT_THAT(run.out, Not(HasSubstr("\x1b")));  // JSON escapes what a terminal would act on
}

// A scan that could not send is no scan to compare: two of them in a row report no device gone. The
// watch says so once, and again only after a scan in between succeeded.
TEST_F(MonitorTest, WatchSkipsAScanThatFailedAndSaysSoOnce) {
    int scans = 0;
    bool failing = false;
    network_.sockets.last_error = 10051;
    network_.sockets.fail_send_if = [&](const fakes::SentDatagram& sent) {
        if (sent.bytes[0] == protocol::CMD_SEARCH && sent.udp_index % net::INTERFACE_SLOTS == 0) {
            ++scans;
            // Scans 2, 3 and 5 fail. The flag is set at the first request of a scan and then holds
            // for the scan's other requests, so such a scan gets nothing out at all.
            failing = scans == 2 || scans == 3 || scans == 5;
            if (scans == 6) {
                RequestStop();
            }
        }
        return failing;
    };

    const CliRun run = Run({"watch", "--json", "--interval", "2"});
    EXPECT_EQ(run.code, EXIT_DONE);
    EXPECT_EQ(scans, 6);
    std::vector<std::string> events;
    for (const std::string& line : LinesStartingWith(run.out, "{")) {
        events.push_back(json::parse(line)["event"]);
    }
    // Both events come from scan 1. Scan 4 finds the same devices unchanged and reports nothing,
    // although two failed scans lie in between.
    EXPECT_EQ(events, (std::vector<std::string>{"appeared", "appeared"}));
    const std::string said =
        "torvik-cli: watch: the scan failed (no request could be sent); devices are compared again after the "
        "next scan "
        "that succeeds";
    // Said for scan 2 and again for scan 5, after scan 4 had succeeded; scan 3 follows a failure
    // and adds nothing.
    EXPECT_EQ(LinesStartingWith(run.err, "torvik-cli: watch: "), std::vector<std::string>(2, said));
    // The network error itself is not held back: it is printed once for each of the three failed
    // scans.
    EXPECT_EQ(LinesStartingWith(run.err, "torvik-cli: Network communication failed with error 10051").size(),
              3u);
}

}  // namespace
}  // namespace torvik::cli

// scan --details on the fake network: every device with its details as text, JSON and CSV, in scan order.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/inventory.h"
#include "tests/fakes/fake_network.h"
#include "tests/unit/cli/cli_runner.h"

namespace torvik::cli {
namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::Not;

// Runs the scan command with --details against a fake network and compares its CSV, JSON and text
// output, its warnings and its exit codes with fixed expectations. SetUp puts three devices on the
// network: one that answers its whole query, one that the scan finds but that answers no detail
// request, and one with hardly anything set. Run works on that same network, so a test has to
// change the devices before it calls Run. The last test checks the quoting of single CSV fields
// without the fixture.
class InventoryTest : public testing::Test {
  protected:
    void SetUp() override {
        network_.addresses.Add(0xC6120101, 0xFFFFFF00);  // 198.18.1.1/24

        fakes::FakeDevice office;
        office.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x01};
        office.name = "Office, \"main\"";
        office.ip_address = "198.18.1.10";
        office.firmware_version = "2.1.0";
        office.description = "Caf\xe9\nfloor 2";
        office.ip_mode = 1;
        office.configured_ip_address = "198.18.1.11";
        // 25 entries cost two requests on top of the four that the other devices get, hence 6
        // requests in the expected output here and 4 there.
        office.entry_count = 25;
        office.disks = {{"public", "sda1", "ext4", 1048576, 90}, {"back,up", "sdb1", "xfs", 4000, 37}};
        network_.devices.push_back(office);

        fakes::FakeDevice silent;
        silent.mac = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x02};
        silent.name = "\x1b[2JSilent";
        silent.ip_address = "198.18.1.20";
        // The device still answers the scan, so it is listed with its name and address, but its
        // four detail requests stay unanswered. This alone makes the run end with EXIT_INCOMPLETE.
        silent.answers_management = false;
        network_.devices.push_back(silent);

        fakes::FakeDevice empty;
        empty.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x03};
        empty.name = "Empty";
        // No configured_ip_address is set, and the device does answer the network request, so its
        // ip_address column in the CSV is empty. The silent device keeps the scan's address
        // because no answer replaced it.
        empty.ip_address = "198.18.1.30";
        empty.firmware_version = "0.1";
        network_.devices.push_back(empty);
    }

    CliRun Run(const std::vector<std::string>& arguments, bool progress = false) {
        return cli_.Run(arguments, progress);
    }

    // Has to be declared before cli_, which is initialized with it; members are constructed in
    // declaration order.
    fakes::FakeNetwork network_;
    CliRunner cli_{network_};
};

TEST_F(InventoryTest, CsvHasALinePerDiskAndOneForADeviceWithout) {
    // Records end in CRLF, while the line feed in the office description stays a bare LF inside
    // its quotes. A device's own columns are repeated for each disk, and a device without disks
    // gets one line with the five disk columns empty. Latin-1 text becomes UTF-8 (E9 turns into C3
    // A9), but a control character such as ESC passes unchanged.
    const CliRun run = Run({"scan", "--details", "--csv", "--no-config"});
    EXPECT_EQ(run.code, EXIT_INCOMPLETE);
    // The warning goes to the error stream, so the standard output holds nothing but CSV.
    EXPECT_EQ(
        run.err,
        "torvik-cli: warning: 1 of 3 devices did not answer every request; what they did answer is listed "
        "(exit code 5).\n");
    // clang-format off
    const std::string expected =
        "index,name,mac,ip_address,http_port,interface_slot,reached_via,reply_from,signature,firmware_version,"
        "description,info_flag,info_text8,info_text6,info_code,ip_mode,protocol,subnet_mask,gateway,dns_primary,"
        "dns_secondary,entry_count,query_started,query_complete,requests,unanswered,share_name,device_id,fs_type,"
        "total_size_mb,free_percent\r\n"
        "0,\"Office, \"\"main\"\"\",00:11:22:33:44:01,198.18.1.11,80,0,broadcast,192.168.1.10,0101,2.1.0,"
        "\"Caf\xc3\xa9\nfloor 2\",0,,,0,1,DHCP,255.255.255.0,,,,25,true,true,6,,public,sda1,ext4,1048576,90\r\n"
        "0,\"Office, \"\"main\"\"\",00:11:22:33:44:01,198.18.1.11,80,0,broadcast,192.168.1.10,0101,2.1.0,"
        "\"Caf\xc3\xa9\nfloor 2\",0,,,0,1,DHCP,255.255.255.0,,,,25,true,true,6,,\"back,up\",sdb1,xfs,4000,37\r\n"
        "1,\x1b[2JSilent,aa:bb:cc:dd:ee:02,198.18.1.20,80,0,broadcast,192.168.1.10,0101,,,0,,,0,0,Static ip,,,,,0,"
        "true,false,4,basic_info;network_info;entry_count;disk_info,,,,,\r\n"
        "2,Empty,00:11:22:33:44:03,,80,0,broadcast,192.168.1.10,0101,0.1,,0,,,0,0,Static ip,255.255.255.0,,,,0,"
        "true,true,4,,,,,,\r\n";
    // clang-format on
    EXPECT_EQ(run.out, expected);
}

// Each device of the inventory is what `info --json` prints for it, in scan order, in the document of
// `scan --json`.
TEST_F(InventoryTest, JsonGivesEachDeviceAsInfoDoes) {
    for (const bool reach : {false, true}) {
        SCOPED_TRACE(reach ? "with a target" : "broadcast only");
        std::vector<std::string> extra = {"--no-config"};
        if (reach) {
            extra = {"--no-config", "--target", "198.18.1.99"};
        }
        // scan and info must get the same extra options, since how a device was reached is part of
        // what is reported about it.
        const auto with = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            return arguments;
        };
        const CliRun run = Run(with({"scan", "--details", "--json"}));
        EXPECT_EQ(run.code, EXIT_INCOMPLETE);
        const json inventory = json::parse(run.out);
        ASSERT_EQ(inventory["devices"].size(), 3u);
        std::vector<std::string> keys;
        // nlohmann::json keeps object keys sorted, so this compares which keys the two documents
        // have, not the order in which they are printed.
        for (const auto& [key, value] : inventory.items()) {
            keys.push_back(key);
        }
        const json listing = json::parse(Run(with({"scan", "--json"})).out);
        std::vector<std::string> listing_keys;
        for (const auto& [key, value] : listing.items()) {
            listing_keys.push_back(key);
        }
        EXPECT_EQ(keys, listing_keys);
        EXPECT_EQ(inventory["schema_version"], 1);
        for (const char* mac : {"00:11:22:33:44:01", "aa:bb:cc:dd:ee:02", "00:11:22:33:44:03"}) {
            const CliRun info = Run(with({"info", mac, "--json"}));
            json device = json::parse(info.out);
            // info prints schema_version beside the device's fields, the inventory only once for
            // the whole document, so it has to go before the two can be equal.
            device.erase("schema_version");
            const auto listed = std::find_if(inventory["devices"].begin(), inventory["devices"].end(),
                                             [&](const json& item) { return item["mac"] == mac; });
            // Must end the test on failure, because the next check dereferences the iterator.
            ASSERT_NE(listed, inventory["devices"].end()) << mac;
            EXPECT_EQ(*listed, device) << mac;
        }
        EXPECT_EQ(inventory["devices"][0]["entries"].size(), 25u);
        EXPECT_EQ(inventory["devices"][1]["firmware_version"], "");
    }
}

TEST_F(InventoryTest, TextShowsEveryDeviceAndHowItsQueryWent) {
    const CliRun run = Run({"scan", "--details", "--no-config"});
    EXPECT_EQ(run.code, EXIT_INCOMPLETE);
    EXPECT_THAT(run.out, HasSubstr("Device 0: Office, \"main\"\n  MAC Address: 00:11:22:33:44:01\n"));
    // Text output shows control characters as visible escapes: the line feed becomes the four
    // characters \x0a and ESC becomes \x1b, while the accented letter is still written as UTF-8.
    EXPECT_THAT(run.out, HasSubstr("  Description: Caf\xc3\xa9\\x0afloor 2\n"));
    EXPECT_THAT(run.out, HasSubstr("  Query: complete, 6 requests answered\n"));
    EXPECT_THAT(run.out, HasSubstr("  back,up     sdb1       xfs      4000             37%\n"));
    EXPECT_THAT(run.out, HasSubstr("Device 1: \\x1b[2JSilent\n"));
    EXPECT_THAT(
        run.out,
        HasSubstr("  Query: incomplete, 4 of 4 requests unanswered (the basic information, the network "
                  "configuration, the entry count, the disk table)\n  Disks: unknown (no reply)\n"));
    EXPECT_THAT(run.out, HasSubstr("Device 2: Empty\n"));
    EXPECT_THAT(run.out, HasSubstr("  Disks: none reported\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("\x1b")));
}

// The queries run side by side: the silent device costs its own 80 s, not the others'; on a terminal the
// progress counts devices instead of naming every request.
TEST_F(InventoryTest, TheQueriesRunSideBySide) {
    // A copy of the silent device; the new last MAC byte makes it a fourth device of its own.
    network_.devices.push_back(network_.devices[1]);
    network_.devices.back().mac[5] = 0x04;
    const CliRun run = Run({"scan", "--details", "--no-config"}, true);
    EXPECT_EQ(run.code, EXIT_INCOMPLETE);
    // One after the other, the two silent devices would need at least 160000 ms on the fake clock,
    // so any smaller value shows that their waits overlap.
    EXPECT_LT(network_.clock.NowMilliseconds(), 2 * 80000u) << "two silent devices, waited for together";
    EXPECT_THAT(run.err, HasSubstr("Querying 4 devices, up to 32 at a time"));
    EXPECT_THAT(run.err, HasSubstr("Queried 4 of 4 devices.\n"));
    EXPECT_THAT(run.err, Not(HasSubstr("Waiting for")));
}

TEST_F(InventoryTest, EveryQueryCompleteIsDone) {
    // Removes the silent device at index 1. The two that remain answer every request, which leaves
    // no warning and gives EXIT_DONE.
    network_.devices.erase(network_.devices.begin() + 1);
    for (const char* format : {"--json", "--csv"}) {
        const CliRun run = Run({"scan", "--details", format});
        EXPECT_EQ(run.code, EXIT_DONE) << format;
        EXPECT_EQ(run.err, "") << format;
    }
}

// Arguments are checked before the sockets are started, so start_calls stays 0. For scan, both
// --csv and --parallel need --details, --csv excludes --json and --explain, and a --parallel of 0
// or 65 is out of range.
TEST_F(InventoryTest, UsageErrorsExitWithTwoAndSendNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"scan", "--csv"},
        {"scan", "--details", "--csv", "--json"},
        {"scan", "--details", "--csv", "--explain"},
        {"scan", "--parallel", "4"},
        {"scan", "--details", "--parallel", "0"},
        {"scan", "--details", "--parallel", "65"},
        {"metrics", "--parallel", "0"},
        {"exporter", "--parallel", "x"},
    };
    for (const auto& arguments : cases) {
        const CliRun run = Run(arguments);
        EXPECT_EQ(run.code, EXIT_USAGE) << testing::PrintToString(arguments);
        EXPECT_FALSE(run.err.empty()) << testing::PrintToString(arguments);
    }
    EXPECT_EQ(network_.sockets.start_calls, 0);
}

// A comma, a quote, a line feed or a carriage return puts the field in quotes, and inner quotes
// are doubled. Blanks at the ends are kept without quotes, and an empty text stays an empty field.
TEST(CsvField, QuotesOnlyWhatMustBe) {
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {" spaced ", " spaced "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CsvField(c.text), c.field) << c.text;
    }
}

}  // namespace
}  // namespace torvik::cli

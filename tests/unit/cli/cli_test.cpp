// Whole runs of the command line on the fake network: arguments, output, exit codes.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/device_text.h"
#include "cli/output.h"
#include "config/device_book.h"
#include "net/engine.h"
#include "tests/fakes/fake_network.h"
#include "tests/unit/cli/cli_runner.h"

namespace torvik::cli {
namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::Not;

// The network that the tests below start from: one device that answers fully and one whose texts
// are unfit for a terminal and which answers the search alone. The runner and the list view hold
// references into network_, so network_ must stay declared before them.
class CliTest : public testing::Test {
  protected:
    void SetUp() override {
        network_.addresses.Add(0x7F000001, 0xFF000000, false);  // lo
        network_.addresses.Add(0xC6120101, 0xFFFFFF00);         // 198.18.1.1/24

        fakes::FakeDevice home;
        home.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x01};
        home.name = "Home NAS";
        home.ip_address = "198.18.1.10";
        home.firmware_version = "1.2.10";
        home.description = "Storage in the hall";
        home.ip_mode = 1;
        // Differs from the search reply's address on purpose: scan and open are expected to show
        // .10 and info .11.
        home.configured_ip_address = "198.18.1.11";
        // Enough entries to need two requests, page 0 and page 1, as the progress test spells out.
        home.entry_count = 25;
        // The sizes are picked for the unit conversion: 1048576 MB is exactly 1.0 TB, and 4000 /
        // 1024 = 3.906 is shown as 3.9 GB.
        home.disks = {{"public", "sda1", "ext4", 1048576, 90},
                      {"backup", "0123456789ABCDEF", "xfs", 4000, 37}};
        network_.devices.push_back(home);

        fakes::FakeDevice hostile;
        hostile.mac = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x02};
        // Holds an escape sequence that sets a terminal's title, a bell, the single-byte form of
        // the sequence that clears the screen, and a Latin-1 letter. The literal is split because
        // a hex escape takes in all the hex digits that follow, so the 2 would otherwise join
        // \x9b.
        hostile.name =
            "\x1b]0;owned\x07\x9b"
            "2J\xe9";
        // Can be shown but must not be made into a URL.
        hostile.ip_address = "not;an address";
        hostile.http_port = 8080;
        hostile.firmware_version = "\x1b[5m";
        // The device is found by a scan, but a detail request to it runs into its timeout.
        hostile.answers_management = false;
        network_.devices.push_back(hostile);
    }

    CliRun Run(const std::vector<std::string>& arguments, bool progress = false) {
        return cli_.Run(arguments, progress);
    }

    fakes::FakeNetwork network_;
    CliRunner cli_{network_};
    fakes::RecordingDeviceListView list_box_{network_.journal};
};

// Wrong commands, missing or surplus arguments and options that belong to another command are all
// refused before the network is started. The two checks after the loop cover all the cases
// together, because the fake's counters are not reset in between.
TEST_F(CliTest, UsageErrorsExitWithTwoAndSendNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"frobnicate"},
        {"scan", "extra"},
        {"scan", "--print"},
        {"info"},
        {"info", "0", "--print"},
        {"open", "web"},
        {"open", "browser", "0"},
        {"open", "web", "0", "--json"},
        {"--json"},
    };
    for (const auto& arguments : cases) {
        const CliRun run = Run(arguments);
        EXPECT_EQ(run.code, EXIT_USAGE) << testing::PrintToString(arguments);
        EXPECT_THAT(run.err, testing::StartsWith("torvik-cli: ")) << testing::PrintToString(arguments);
        // Standard output stays empty, so a script that reads it gets no half result together with
        // the error.
        EXPECT_EQ(run.out, "") << testing::PrintToString(arguments);
    }
    EXPECT_EQ(network_.sockets.start_calls, 0);
    EXPECT_TRUE(network_.sockets.sent.empty());
}

TEST_F(CliTest, HelpShowsExamplesAndVersionTheProjectVersion) {
    const CliRun help = Run({"--help"});
    EXPECT_EQ(help.code, EXIT_DONE);
    EXPECT_THAT(help.out, HasSubstr("Examples:"));
    EXPECT_THAT(help.out, HasSubstr("torvik-cli info \"office nas\" --json"));
    EXPECT_THAT(help.out, HasSubstr("5 info: the device left requests unanswered"));

    const CliRun version = Run({"--version"});
    EXPECT_EQ(version.code, EXIT_DONE);
    // The line is compared whole, since scripts read the version from it.
    EXPECT_EQ(version.out, std::string("torvik-cli ") + TORVIK_VERSION + "\n");
    EXPECT_TRUE(network_.sockets.sent.empty());
}

// The conventions of the command-line tools people know: what each form of call does, where its text goes
// and which exit code it ends with.
TEST_F(CliTest, TheCommandLineFollowsTheUsualConventions) {
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::vector<std::string> out_has;
        std::vector<std::string> err_has;
        std::vector<std::string> out_lacks = {};
    };
    // A phrase from the program-wide help. The help of a single command must not contain it, which
    // is how the table tells the two kinds of help apart.
    const std::string global_block = "Unicast (--target, or";
    // In each row an empty list means that nothing is checked for that stream, not that the stream
    // must be empty. The last member has a default, so rows without forbidden text can leave it
    // out.
    const Case cases[] = {
        // A bare call shows the usage, as a usage error.
        {{}, EXIT_USAGE, {}, {"Usage: torvik-cli", "Subcommands:", "scan"}},
        {{"sacn"}, EXIT_USAGE, {}, {"torvik-cli: unknown command 'sacn'; did you mean scan?"}},
        {{"SCAN"}, EXIT_USAGE, {}, {"did you mean scan?"}},
        {{"inf", "0"}, EXIT_USAGE, {}, {"did you mean info?"}},
        {{"frobnicate"},
         EXIT_USAGE,
         {},
         {"torvik-cli: unknown command 'frobnicate'; torvik-cli --help lists them\n"}},
        {{"-v"}, EXIT_USAGE, {}, {"torvik-cli: unknown option -v; did you mean --version?"}},
        {{"help"}, EXIT_DONE, {"Subcommands:", global_block}, {}},
        {{"help", "info"}, EXIT_DONE, {"torvik-cli info", "info \"office nas\" --json"}, {}, {global_block}},
        {{"help", "sacn"}, EXIT_USAGE, {}, {"unknown command 'sacn'; did you mean scan?"}},
        // Each command's help has its own examples, not the program's.
        {{"scan", "--help"}, EXIT_DONE, {"Examples:", "torvik-cli scan --wait 5"}, {}, {global_block}},
        {{"open", "--help"}, EXIT_DONE, {"torvik-cli open web --target 10.0.9.5 0"}, {}, {global_block}},
        {{"scan", "--jsno"},
         EXIT_USAGE,
         {},
         {"torvik-cli: scan: unknown option --jsno; did you mean --json?", "Run 'torvik-cli scan --help'"}},
        {{"scan", "extra"}, EXIT_USAGE, {}, {"torvik-cli: scan: unexpected argument 'extra'"}},
        {{"info"}, EXIT_USAGE, {}, {"torvik-cli: info: DEVICE is required"}},
        {{"scan", "--wait", "0"}, EXIT_USAGE, {}, {"torvik-cli: scan: --wait"}},
        // An option takes one value each time it is given (or several joined by commas): it never takes
        // the next word, which is the command's.
        {{"open", "web", "--target", "198.18.9.9", "0", "--print"}, EXIT_DONE, {"http://198.18.1.10\n"}, {}},
        {{"open", "web", "--interface", "198.18.1.1", "0", "--print"},
         EXIT_DONE,
         {"http://198.18.1.10\n"},
         {}},
        {{"scan", "--explain", "--target", "198.18.9.9,198.18.9.10", "--target", "198.18.9.11"},
         EXIT_DONE,
         {"target 198.18.9.9:", "target 198.18.9.10:", "target 198.18.9.11:"},
         {}},
        {{"info", "HOME NAS"}, EXIT_DONE, {"Name: Home NAS\n"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const CliRun run = Run(c.arguments);
        EXPECT_EQ(run.code, c.code) << run.err;
        for (const std::string& part : c.out_has) {
            EXPECT_THAT(run.out, HasSubstr(part));
        }
        for (const std::string& part : c.err_has) {
            EXPECT_THAT(run.err, HasSubstr(part));
        }
        for (const std::string& part : c.out_lacks) {
            EXPECT_THAT(run.out, Not(HasSubstr(part)));
        }
        // The bare call is left out because its error text is the usage itself, which has no
        // program prefix.
        if (c.code == EXIT_USAGE && !c.arguments.empty()) {
            EXPECT_THAT(run.err, testing::StartsWith("torvik-cli: "));
        }
    }
}

TEST_F(CliTest, ScanJsonListsTheDevicesAndTheBroadcastTable) {
    const CliRun run = Run({"scan", "--json"});
    EXPECT_EQ(run.code, EXIT_DONE);
    EXPECT_EQ(run.err, "");
    // Both sides are compared as parsed JSON, so the order of members does not matter but the
    // order within arrays does. The two address lists differ in slot 0: the table holds what the
    // loopback row gives, while the request goes to 255.255.255.255. The three zero addresses are
    // slots for which the table has no row.
    const json expected = {
        {"schema_version", 1},
        {"devices",
         {{{"index", 0},
           {"name", "Home NAS"},
           {"mac", "00:11:22:33:44:01"},
           {"ip_address", "198.18.1.10"},
           {"http_port", 80},
           {"interface_slot", 0},
           {"reached_via", "broadcast"},
           {"reply_from", "192.168.1.10"}},  // the fake's sender address
          {{"index", 1},
           {"name", Latin1ToUtf8("\x1b]0;owned\x07\x9b"
                                 "2J\xe9")},
           {"mac", "aa:bb:cc:dd:ee:02"},
           {"ip_address", "not;an address"},
           {"http_port", 8080},
           {"interface_slot", 0},
           {"reached_via", "broadcast"},
           {"reply_from", "192.168.1.10"}}}},
        {"broadcast_table", {"127.0.0.0", "198.18.1.255", "0.0.0.0", "0.0.0.0", "0.0.0.0"}},
        {"destinations", {"255.255.255.255", "198.18.1.255", "0.0.0.0", "0.0.0.0", "0.0.0.0"}},
    };
    EXPECT_EQ(json::parse(run.out), expected);
}

TEST_F(CliTest, ScanTextHasOneLinePerDeviceAndNoRawControlBytes) {
    const CliRun run = Run({"scan"});
    EXPECT_EQ(run.code, EXIT_DONE);
    std::istringstream lines(run.out);
    std::string header, first, second, rest;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    // A fourth read must fail: the output is the header and one line for each of the two devices,
    // and a line break inside a name would show up here.
    EXPECT_FALSE(std::getline(lines, rest));
    EXPECT_THAT(header, testing::MatchesRegex("Index +Name +MAC Address +IP Address +HTTP Port +Slot"));
    EXPECT_THAT(first, testing::MatchesRegex("0 +Home NAS +00:11:22:33:44:01 +198.18.1.10 +80 +0"));
    // Control bytes are written out as visible \x.. text, while the Latin-1 letter 0xE9 is turned
    // into its UTF-8 form, C3 A9.
    EXPECT_THAT(second, HasSubstr("\\x1b]0;owned\\x07\\x9b2J\xc3\xa9"));
    EXPECT_THAT(run.out, Not(HasSubstr("\x1b")));
    EXPECT_THAT(run.out, Not(HasSubstr("\x07")));
    // C2 9B is the UTF-8 form of the control character 0x9B. Converting the name before escaping
    // it could let this pair through, although no bare 0x9B byte would be left to find.
    EXPECT_THAT(run.out, Not(HasSubstr("\xc2\x9b")));
}

// An empty network is a valid result: the exit code is the same as for a scan that found
// something, and the JSON keeps its devices array, empty, so a reader needs no special case.
TEST_F(CliTest, ScanWithNoDeviceIsDone) {
    network_.devices.clear();
    const CliRun run = Run({"scan"});
    EXPECT_EQ(run.code, EXIT_DONE);
    EXPECT_EQ(run.out, "No device found.\n");
    const CliRun as_json = Run({"scan", "--json"});
    EXPECT_EQ(as_json.code, EXIT_DONE);
    EXPECT_EQ(json::parse(as_json.out)["devices"], json::array());
}

TEST_F(CliTest, InfoJsonHoldsTheWholeRecordEntriesAndDisks) {
    // The MAC address is given with hyphens here, while the output uses colons.
    const CliRun run = Run({"info", "00-11-22-33-44-01", "--json"});
    EXPECT_EQ(run.code, EXIT_DONE);
    EXPECT_EQ(run.err, "");
    json details = json::parse(run.out);

    const json entries = details["entries"];
    ASSERT_EQ(entries.size(), 25u);
    // An entry is 36 bytes, printed as 72 hex digits, and entry 0 carries the number 0.
    EXPECT_EQ(entries[0], std::string(72, '0'));
    // 24 is 0x18. Its low byte comes first, giving 18 00, and 68 zeros fill the 72 digits. As the
    // last of the 25, it also shows that the second page was fetched and appended in order.
    EXPECT_EQ(entries[24], "1800" + std::string(68, '0'));  // the fake numbers its entries, little-endian
    // The entries were checked above. With them removed, the rest can be compared as a whole, so
    // an added or missing member fails the test.
    details.erase("entries");

    const json expected = {
        {"schema_version", 1},
        {"complete", true},
        {"unanswered", json::array()},
        {"name", "Home NAS"},
        {"mac", "00:11:22:33:44:01"},
        {"ip_address", "198.18.1.11"},  // the network configuration replaces the search reply's
        {"http_port", 80},
        {"interface_slot", 0},
        {"reached_via", "broadcast"},
        {"reply_from", "192.168.1.10"},
        {"signature", "0101"},
        {"firmware_version", "1.2.10"},
        {"description", "Storage in the hall"},
        {"ip_mode", 1},
        {"protocol", "DHCP"},
        {"subnet_mask", "255.255.255.0"},
        {"gateway", ""},
        {"dns_primary", ""},
        {"dns_secondary", ""},
        {"info_flag", 0},
        {"info_text8", ""},
        {"info_text6", ""},
        {"info_code", 0},
        {"entry_count", 25},
        {"disks",
         {{{"share_name", "public"},
           {"device_id", "sda1"},
           {"fs_type", "ext4"},
           {"total_size_mb", 1048576},
           {"free_percent", 90}},
          {{"share_name", "backup"},
           {"device_id", "0123456789ABCDEF"},
           {"fs_type", "xfs"},
           {"total_size_mb", 4000},
           {"free_percent", 37}}}},
    };
    EXPECT_EQ(details, expected);
}

TEST_F(CliTest, InfoTextShowsThePaneTheNetworkConfigurationAndTheDiskTable) {
    // 3 << 20 is 3145728 MB, which is 3.0 TB: a third disk whose size is more than one of the
    // largest unit used in its row.
    network_.devices[0].disks.push_back({"huge", "md0", "ext4", 3u << 20, 5});
    const CliRun run = Run({"info", "Home NAS"});
    EXPECT_EQ(run.code, EXIT_DONE);
    EXPECT_EQ(run.err, "");
    // One long substring and not twelve separate ones, so the order of the lines is fixed too, and
    // nothing can slip in between them.
    EXPECT_THAT(run.out, HasSubstr("Name: Home NAS\n"
                                   "Firmware Version: 1.2.10\n"
                                   "Description: Storage in the hall\n"
                                   "MAC Address: 00:11:22:33:44:01\n"
                                   "IP Address: 198.18.1.11\n"
                                   "HTTP Port: 80\n"
                                   "Reached: broadcast on slot 0, reply from 192.168.1.10\n"
                                   "Protocol: DHCP\n"
                                   "Subnet Mask: 255.255.255.0\n"
                                   "Gateway: \n"
                                   "DNS Servers: \n"
                                   "Entry Count: 25\n"));
    EXPECT_THAT(run.out,
                testing::ContainsRegex(
                    "Share Name +Device ID +FS Type +Total Size \\(MB\\) +Total Size +Free Space\n"));
    EXPECT_THAT(run.out, testing::ContainsRegex("public +sda1 +ext4 +1048576 +1.0 TB +90%\n"));
    EXPECT_THAT(run.out, testing::ContainsRegex("backup +0123456789ABCDEF +xfs +4000 +3.9 GB +37%\n"));
    EXPECT_THAT(run.out, testing::ContainsRegex("huge +md0 +ext4 +3145728 +3.0 TB +5%\n"));
}

// Each step up divides by 1024, and the choice of unit has to allow for rounding. 1048575 MB is
// 1023.999 GB, which would print as 1024.0 GB, so it is expected as 1.0 TB. At the top, 4294967295
// MB is just under 4096 TB and becomes 4.0 PB. Below 1024 the number stays whole, without a
// decimal.
TEST_F(CliTest, SizesInTheLargestUnitThatKeepsThemAtOneOrMore) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 MB"},         {1023, "1023 MB"},   {1024, "1.0 GB"},        {1536, "1.5 GB"},
        {1048575, "1.0 TB"}, {1048576, "1.0 TB"}, {4294967295u, "4.0 PB"}, {10485760, "10.0 TB"},
    };
    for (const auto& [megabytes, text] : cases) {
        EXPECT_EQ(FormatMegabytes(megabytes), text) << megabytes;
    }
}

// A query that missed replies says so three times: in the text (what did not answer shows "(no
// answer)", not an empty value), on standard error, and in its exit code; its JSON says which requests.
TEST_F(CliTest, AnIncompleteQueryIsSaidAndExitsWithFive) {
    // Just the disk request goes unanswered, so the other parts must still be shown with their
    // real values.
    network_.devices[0].silent_to = {protocol::CMD_DISK_INFO};
    const CliRun text = Run({"info", "0"});
    EXPECT_EQ(text.code, EXIT_INCOMPLETE);
    EXPECT_THAT(text.out, HasSubstr("Firmware Version: 1.2.10\n"));
    EXPECT_THAT(text.out, HasSubstr("Disk Table: (no answer)\n"));
    EXPECT_THAT(text.out, Not(HasSubstr("Share Name")));
    EXPECT_EQ(text.err,
              "torvik-cli: warning: the device did not answer the disk table; what it did answer is "
              "shown (exit code 5).\n");

    const CliRun as_json = Run({"info", "0", "--json"});
    EXPECT_EQ(as_json.code, EXIT_INCOMPLETE);
    const json details = json::parse(as_json.out);
    EXPECT_EQ(details["complete"], false);
    // The page is null because the disk table is not requested in pages.
    EXPECT_EQ(details["unanswered"],
              json::parse(R"([{"request": "disk_info", "command": 20, "page": null}])"));
    // A device without disks would give the same empty array. A reader has to look at complete or
    // unanswered to tell the two apart.
    EXPECT_EQ(details["disks"], json::array());
    EXPECT_EQ(details["firmware_version"], "1.2.10");

    // Silent to every detail request: no blank firmware and zero entries that could pass for answers.
    const CliRun silent = Run({"info", "1"});
    EXPECT_EQ(silent.code, EXIT_INCOMPLETE);
    EXPECT_THAT(silent.out, HasSubstr("MAC Address: aa:bb:cc:dd:ee:02\n"));
    EXPECT_THAT(silent.out, HasSubstr("IP Address: not;an address\n"));
    for (const char* line : {"Firmware Version: (no answer)\n", "Protocol: (no answer)\n",
                             "Entry Count: (no answer)\n", "Disk Table: (no answer)\n"}) {
        EXPECT_THAT(silent.out, HasSubstr(line));
    }
    EXPECT_THAT(silent.out, Not(HasSubstr("\x1b")));
    EXPECT_THAT(silent.err, HasSubstr("did not answer the basic information, the network configuration, the "
                                      "entry count and the disk table;"));
    const json unanswered = json::parse(Run({"info", "1", "--json"}).out)["unanswered"];
    // Four requests and no entry pages: without an entry count there is no page to ask for, so
    // none may be reported as unanswered.
    ASSERT_EQ(unanswered.size(), 4u);
    EXPECT_EQ(unanswered[0]["request"], "basic_info");
}

TEST_F(CliTest, NoSuchDeviceExitsWithOneAfterTheScan) {
    // One of each way to name a device: an index just past the last one, since two devices have 0
    // and 1, then a name, then a well-formed MAC address.
    for (const char* device : {"2", "Nobody", "00:11:22:33:44:99"}) {
        for (const char* command : {"info", "open"}) {
            const CliRun run =
                std::string(command) == "open" ? Run({command, "web", device}) : Run({command, device});
            EXPECT_EQ(run.code, EXIT_NO_DEVICE) << command << ' ' << device;
            EXPECT_THAT(run.err, HasSubstr("No device")) << command << ' ' << device;
            EXPECT_EQ(run.out, "") << command << ' ' << device;
        }
    }
    // Covers all the open runs above: a device that is not found must not start the desktop with
    // some other address.
    EXPECT_TRUE(network_.shell.launches.empty());
}

TEST_F(CliTest, OpenPrintsOrLaunchesTheLaunchersUrls) {
    struct Case {
        const char* target;
        const char* device;
        const char* url;
    };
    // The URLs use the address from the search reply, .10, not the configured .11, which is known
    // only after a detail request. Port 80 is left out of the URL.
    const Case cases[] = {
        {"web", "0", "http://198.18.1.10"},
        {"wizard", "0", "http://198.18.1.10/cgi-bin/wizard_setting.cgi"},
        {"files", "0", "file://198.18.1.10"},
    };
    for (const Case& c : cases) {
        const CliRun printed = Run({"open", c.target, c.device, "--print"});
        EXPECT_EQ(printed.code, EXIT_DONE) << c.target;
        EXPECT_EQ(printed.out, std::string(c.url) + "\n");
    }
    // Has to come before the next run, which does launch something.
    EXPECT_TRUE(network_.shell.launches.empty()) << "--print launches nothing";

    EXPECT_EQ(Run({"open", "files", "Home NAS"}).code, EXIT_DONE);
    ASSERT_EQ(network_.shell.launches.size(), 1u);
    EXPECT_EQ(network_.shell.launches[0].url, "file://198.18.1.10");
    // Shared folders are opened with the explore verb, so the URL alone is not enough to check the
    // launch.
    EXPECT_EQ(network_.shell.launches[0].verb, net::ShellVerb::Explore);
}

TEST_F(CliTest, OpenOfADeviceWithoutAValidAddressExitsWithOne) {
    // The device is found, but its address text is not an address. The refusal holds for --print
    // as well, so the unusable text does not reach standard output as a URL.
    const CliRun run = Run({"open", "web", "aa:bb:cc:dd:ee:02", "--print"});
    EXPECT_EQ(run.code, EXIT_NO_DEVICE);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("torvik-cli: ") + net::MSG_NO_VALID_ADDRESS + "\n");
}

TEST_F(CliTest, NetworkFailuresPrintTheEngineMessageAndExitWithThree) {
    // The network cannot even be started. All the commands must report this in the same way, with
    // the error's number and its text, and print nothing else, not even an empty JSON document.
    network_.sockets.start_result = 10093;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"scan"}, {"scan", "--json"}, {"info", "0"}, {"open", "web", "0"}}) {
        const CliRun run = Run(arguments);
        EXPECT_EQ(run.code, EXIT_NETWORK_FAILURE) << arguments[0];
        EXPECT_EQ(run.err, "torvik-cli: Network communication failed with error 10093: error text 10093\n")
            << arguments[0];
        EXPECT_EQ(run.out, "") << arguments[0];
    }

    // From here starting works and releasing the network at the end fails. By then the search is
    // complete, so its list is printed although the run ends with the failure code.
    network_.sockets.start_result = 0;
    network_.sockets.fail_release = true;
    network_.sockets.last_error = 10050;
    const CliRun run = Run({"scan", "--json"});
    EXPECT_EQ(run.code, EXIT_NETWORK_FAILURE);
    EXPECT_EQ(run.err, "torvik-cli: WSACleanup failed with error 10050: error text 10050\n");
    EXPECT_EQ(json::parse(run.out)["devices"].size(), 2u) << "what the scan found is still printed";
}

// No network: the requests to 0.0.0.0 of the slots without a row go through, the others are refused. That
// is no search at all, not a network without devices.
TEST_F(CliTest, AScanThatCouldNotSendIsAFailureNotAnEmptyNetwork) {
    network_.sockets.fail_send_if = [](const fakes::SentDatagram& sent) { return sent.address != 0; };
    network_.sockets.last_error = 101;
    const std::string message = "torvik-cli: Network communication failed with error 101: error text 101\n";
    // The commands that print lists, tables or figures and those that look for one device share
    // the same scan, and each must stop at its failure with no output at all.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"scan"},
                                                      {"scan", "--json"},
                                                      {"scan", "--details"},
                                                      {"scan", "--details", "--csv"},
                                                      {"metrics"},
                                                      {"info", "0"},
                                                      {"open", "web", "0"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const CliRun run = Run(arguments);
        EXPECT_EQ(run.code, EXIT_NETWORK_FAILURE);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, message);
    }

    // With --explain there is a report to print even though the scan failed, so standard output is
    // not empty here. The report must avoid the wording of a search that ran and found nothing.
    const CliRun text = Run({"scan", "--explain"});
    EXPECT_EQ(text.code, EXIT_NETWORK_FAILURE);
    EXPECT_THAT(text.out, testing::StartsWith("No request could be sent: nothing was searched.\n"));
    EXPECT_THAT(text.out, HasSubstr("not sent (error 101: error text 101)"));
    EXPECT_THAT(text.out, HasSubstr("no interface row: its request to 0.0.0.0 reaches no network"));
    EXPECT_THAT(text.out, Not(HasSubstr("No device found")));
    EXPECT_THAT(text.out, Not(HasSubstr("went out")));

    const CliRun as_json = Run({"scan", "--json", "--explain"});
    EXPECT_EQ(as_json.code, EXIT_NETWORK_FAILURE);
    const json explain = json::parse(as_json.out)["explain"];
    EXPECT_EQ(explain["searched"], false);
    EXPECT_EQ(explain["slots"][0]["send_error"], json::parse(R"({"code": 101, "text": "error text 101"})"));
    EXPECT_EQ(explain["slots"][2]["sent"], false);
    EXPECT_TRUE(explain["slots"][2]["send_error"].is_null());
    // Exactly one hint: the usual advice on why a device may be missing makes no sense when
    // nothing was searched.
    ASSERT_EQ(explain["hints"].size(), 1u);
    EXPECT_THAT(explain["hints"][0].get<std::string>(), HasSubstr("No request could be sent"));
}

TEST_F(CliTest, ProgressSaysWhatIsAwaitedOnlyWhenAskedFor) {
    // Progress is off unless the caller asks, and a complete query then leaves standard error
    // empty.
    const CliRun quiet = Run({"info", "0"});
    EXPECT_EQ(quiet.err, "");

    const CliRun watched = Run({"info", "0"}, true);
    EXPECT_EQ(watched.code, EXIT_DONE);
    // The text is compared whole and in order, so it also fixes the sequence of requests: the
    // entry count must come before the pages, as 25 entries decide that pages 0 and 1 are asked
    // for. It all goes to standard error, leaving the result on standard output unmixed.
    EXPECT_EQ(watched.err,
              "Searching for devices (about 1 s)...\n"
              "Waiting for the basic information (up to 20 s)...\n"
              "Waiting for the network configuration (up to 20 s)...\n"
              "Waiting for the entry count (up to 20 s)...\n"
              "Waiting for entry page 0 (up to 20 s)...\n"
              "Waiting for entry page 1 (up to 20 s)...\n"
              "Waiting for the disk table (up to 20 s)...\n");
    EXPECT_THAT(watched.out, HasSubstr("Firmware Version: 1.2.10\n"));
}

TEST_F(CliTest, OpenSaysWhyTheDesktopCouldNotBeStartedAndExitsWithFour) {
    // The fake's refusal stands for the whole test. The message it carries must reach the user
    // unchanged behind the program's prefix.
    network_.shell.result = {false, "cannot start xdg-open: No such file or directory"};
    const CliRun run = Run({"open", "web", "0"});
    EXPECT_EQ(run.code, EXIT_DESKTOP_FAILED);
    EXPECT_EQ(run.err, "torvik-cli: cannot start xdg-open: No such file or directory\n");
    network_.shell.shares_form = net::SharesUrlForm::Smb;
    EXPECT_EQ(Run({"open", "files", "0", "--print"}).out, "smb://198.18.1.10/\n");
}

TEST_F(CliTest, ReachOptionsAndTheConfigFile) {
    // Adds a row with a known name, so that the cases can choose the interface by name as well as
    // by address.
    network_.addresses.Add(0xC6120101u, 0xFFFFFF00u, true, "eth0");
    struct Case {
        // Shown by SCOPED_TRACE when a check in the shared loop fails, since the arguments alone
        // do not tell all the cases apart.
        const char* name;
        const char* config;  // nullptr: no file where TORVIK_CONFIG points
        std::vector<std::string> arguments;
        int code;
        std::vector<std::string> err_has;
        bool names_the_file;  // the error came from the file, and says so
    };
    // Three groups: errors in the options, errors in the file, and the ways an option overrides
    // the file. In the last group a file with an unknown interface does no harm once --interface
    // is given, and --no-config skips a file that is not even JSON. An error in a list from the
    // file names the element, so the second interface is /interfaces/1.
    const Case cases[] = {
        {"unknown interface",
         "{}",
         {"scan", "--interface", "wlan9"},
         EXIT_USAGE,
         {"interface wlan9: no such interface", "eth0  198.18.1.1"},
         false},
        {"five interfaces",
         "{}",
         {"scan", "--interface", "eth0", "--interface", "eth0", "--interface", "eth0", "--interface", "eth0",
          "--interface", "eth0"},
         EXIT_USAGE,
         {"at most 4"},
         false},
        {"bad target",
         "{}",
         {"info", "0", "--target", "198.18.0.0/16"},
         EXIT_USAGE,
         {"target 198.18.0.0/16"},
         false},
        {"interface by address", "{}", {"scan", "--interface", "198.18.1.1"}, EXIT_DONE, {}, false},
        {"malformed file",
         "{\"targets\": [\"198.18.4.0/24\", 7]}",
         {"scan"},
         EXIT_USAGE,
         {"/targets/1"},
         true},
        {"not JSON", "{targets", {"open", "web", "0", "--print"}, EXIT_USAGE, {":1:3: not valid JSON"}, true},
        {"unknown key", "{\"target\": []}", {"scan"}, EXIT_USAGE, {"/target: unknown setting"}, true},
        {"unknown interface from the file",
         "{\"interfaces\": [\"eth0\", \"wlan9\"]}",
         {"scan"},
         EXIT_USAGE,
         {"/interfaces/1: interface wlan9: no such interface", "eth0  198.18.1.1"},
         true},
        {"TORVIK_CONFIG names no file",
         nullptr,
         {"scan"},
         EXIT_USAGE,
         {"cannot be read", "TORVIK_CONFIG"},
         true},
        {"remember not a flag",
         "{\"remember\": \"no\"}",
         {"scan"},
         EXIT_USAGE,
         {"/remember: must be true or false"},
         true},
        {"ignored", "{targets", {"scan", "--no-config"}, EXIT_DONE, {}, false},
        {"replaced by the option",
         "{\"interfaces\": [\"nope\"]}",
         {"scan", "--interface", "eth0"},
         EXIT_DONE,
         {},
         false},
        {"replaced by an unknown one",
         "{\"interfaces\": [\"eth0\"]}",
         {"scan", "--interface", "wlan9"},
         EXIT_USAGE,
         {"interface wlan9: no such interface"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.config != nullptr) {
            // The file is replaced or removed for each case, so no case depends on the one before
            // it.
            cli_.WriteConfig(c.config);
        } else {
            cli_.RemoveConfig();
        }
        // The record of sent datagrams grows over the cases, so a usage error is checked against
        // the count before its own run and not against zero.
        const std::size_t sent_before = network_.sockets.sent.size();
        const CliRun run = Run(c.arguments);
        EXPECT_EQ(run.code, c.code) << run.err;
        for (const std::string& part : c.err_has) {
            EXPECT_THAT(run.err, HasSubstr(part));
        }
        if (c.code == EXIT_USAGE) {
            EXPECT_EQ(network_.sockets.sent.size(), sent_before) << "a usage error sends nothing";
        }
        if (c.names_the_file) {
            // An error from the file starts with the file's path, so the user knows what to edit.
            // An error from an option must not mention the path, or it would send the user to the
            // wrong place.
            EXPECT_THAT(run.err, testing::StartsWith("torvik-cli: " + cli_.ConfigPath() + ":"));
        } else {
            EXPECT_THAT(run.err, Not(HasSubstr(cli_.ConfigPath())));
        }
    }
}

TEST_F(CliTest, ScanExplainSaysWhatEachSlotDidAndWhyNothingWasFound) {
    network_.devices.clear();
    const CliRun run = Run({"scan", "--json", "--explain"});
    ASSERT_EQ(run.code, EXIT_DONE) << run.err;
    const json document = json::parse(run.out);
    EXPECT_TRUE(document["devices"].empty());
    const json& explain = document["explain"];
    // There is an entry for each slot even where the table has no row. The interface is then null
    // and not left out, so the index in the array is the slot number.
    ASSERT_EQ(explain["slots"].size(), 5u);
    EXPECT_EQ(explain["slots"][0]["destination"], "255.255.255.255");
    EXPECT_EQ(explain["slots"][0]["datagrams"], 0);
    EXPECT_EQ(explain["slots"][0]["interface"]["address"], "127.0.0.1");
    EXPECT_TRUE(explain["slots"][2]["interface"].is_null()) << "the table has two rows";
    // The hints are there because nothing was found. They have to name both a firewall and
    // --target, the way to reach a device that broadcasts do not.
    EXPECT_FALSE(explain["hints"].empty());
    EXPECT_THAT(explain["hints"].dump(), HasSubstr("firewall"));
    EXPECT_THAT(explain["hints"].dump(), HasSubstr("--target"));

    const CliRun text = Run({"scan", "--explain"});
    // The report follows the ordinary result after a blank line, so the first line of the output
    // is the same as without --explain.
    EXPECT_THAT(text.out, HasSubstr("No device found.\n\nWhat the scan did (listened 1.0 s):\n  slot 0: "));
    EXPECT_THAT(text.out, HasSubstr("Why a device may be missing:"));
}

// Slot 0's row is not where its request goes: the text says both; every line fits 100 columns, however
// long the names and figures.
TEST_F(CliTest, ExplainLabelsTheSlotsAndFitsItsLines) {
    for (int row = 0; row < 6; ++row) {
        network_.addresses.Add(0x0A000001u + (static_cast<std::uint32_t>(row) << 8), 0xFFFFFF00u, true,
                               "an-interface-with-a-long-name-" + std::to_string(row) + std::string(40, 'x'));
    }
    const CliRun run = Run({"scan", "--explain", "--target", "198.18.9.0/24"});
    ASSERT_EQ(run.code, EXIT_DONE) << run.err;
    // Slot 0 sends to the limited broadcast, whatever the first row says. That row fills the
    // table's first entry and must not be presented as the interface that was searched.
    EXPECT_THAT(run.out,
                HasSubstr("  slot 0: the limited broadcast 255.255.255.255, which leaves on the interface "
                          "of the default route"));
    EXPECT_THAT(run.out, HasSubstr("of the address table, if0 127.0.0.1/8, only gives broadcast_table[0])"));
    EXPECT_THAT(run.out, HasSubstr("  slot 1: if1 198.18.1.1/24 -> 198.18.1.255\n"));
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // Measured as columns on a terminal and not as bytes, which differ as soon as a line holds
        // UTF-8 text.
        EXPECT_LE(DisplayWidth(line), 100u) << line;
    }
}

// The JSON has one shape whatever the options: a unicast device differs only in its values.
TEST_F(CliTest, EveryDeviceSaysHowItWasReachedWhateverTheOptions) {
    fakes::FakeDevice far;
    far.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x09};
    far.name = "Far NAS";
    far.ip_address = "198.18.9.9";
    far.unicast_address = 0xC6120909u;
    // The device stays invisible to a plain scan and turns up when its address is given as a
    // target.
    far.answers_broadcasts = false;
    network_.devices.push_back(far);
    const json plain = json::parse(Run({"scan", "--json"}).out);
    const json targeted = json::parse(Run({"scan", "--json", "--target", "198.18.9.9"}).out);
    ASSERT_EQ(targeted["devices"].size(), 3u);
    // Index 2, behind the two devices found by broadcast, which keep their positions when a target
    // is added.
    const json& unicast = targeted["devices"][2];
    EXPECT_EQ(unicast["reached_via"], "unicast");
    EXPECT_EQ(unicast["reply_from"], "198.18.9.9");
    // No interface slot received this reply, so the value is null. The key is still there, which
    // the comparison of the key sets below relies on.
    EXPECT_TRUE(unicast["interface_slot"].is_null());
    // One device from a plain scan, the same device from a scan with a target, and the unicast
    // one: the set of keys must not depend on the options or on the way the device was found.
    for (const json& device : {plain["devices"][0], targeted["devices"][0], unicast}) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : device.items()) {
            keys.push_back(key);
        }
        EXPECT_THAT(keys, testing::UnorderedElementsAre("index", "name", "mac", "ip_address", "http_port",
                                                        "interface_slot", "reached_via", "reply_from"));
    }
    EXPECT_EQ(plain["devices"][0]["interface_slot"], 0);

    // info makes its own scan, so it needs the target too in order to find the device. Its record
    // carries the same two members as the scan's.
    const json details = json::parse(Run({"info", "Far NAS", "--json", "--target", "198.18.9.9"}).out);
    EXPECT_EQ(details["reached_via"], "unicast");
    EXPECT_TRUE(details["interface_slot"].is_null());
    const json near = json::parse(Run({"info", "0", "--json"}).out);
    EXPECT_EQ(near["reached_via"], "broadcast");
    EXPECT_EQ(near["interface_slot"], 0);
}

// A reply to the unicast requests from an address no request went to is listed nowhere; --explain
// counts it and says what it may mean.
TEST_F(CliTest, ExplainCountsUnicastRepliesFromOutsideTheTargets) {
    // A well-formed search reply, so nothing but its sender can be the reason to reject it.
    const fakes::Bytes spoofed =
        fakes::SearchReplyBytes({0x02, 0, 0, 0, 0, 0x01}, "spoofed", "0.0.0.0", 8080);
    // Each scan opens its five slots' sockets and then the unicast one.
    network_.sockets.QueueDatagram(net::INTERFACE_SLOTS, spoofed, 0);
    const CliRun run = Run({"scan", "--json", "--explain", "--target", "198.18.9.9"});
    ASSERT_EQ(run.code, EXIT_DONE) << run.err;
    const json document = json::parse(run.out);
    // The two devices found by broadcast and no third one.
    EXPECT_EQ(document["devices"].size(), 2u);
    EXPECT_THAT(run.out, Not(HasSubstr("spoofed")));
    EXPECT_EQ(document["explain"]["unicast_rejected"], (json{{"foreign_sender", 1}}));
    EXPECT_THAT(document["explain"]["hints"].dump(), HasSubstr("outside every target"));

    // The sockets are numbered on from run to run. The first scan used 0 to 4 for its slots and 5
    // for unicast, so the second has 6 to 10 and then 11, which is 2 * 5 + 1.
    network_.sockets.QueueDatagram(2 * net::INTERFACE_SLOTS + 1, spoofed, 0x7F000001u);
    EXPECT_THAT(Run({"scan", "--explain", "--target", "198.18.9.9"}).out,
                HasSubstr("\n  unicast: rejected: from outside the targets 1\n"));
}

TEST_F(CliTest, WakeSendsTheMagicPacketWhereAScanWouldLook) {
    network_.addresses.Add(0xC6120101u, 0xFFFFFF00u);
    const CliRun run = Run({"wake", "00-11-22-AA-BB-CC", "--target", "198.18.4.0/24"});
    EXPECT_EQ(run.code, EXIT_DONE) << run.err;
    std::vector<std::uint32_t> destinations;
    for (const fakes::SentDatagram& sent : network_.sockets.sent) {
        EXPECT_EQ(sent.port, net::WAKE_PORT);
        // A magic packet is six bytes of 0xFF and then the MAC address 16 times: 6 + 16 * 6 = 102.
        // Its last byte is therefore the last byte of the address, 0xCC.
        ASSERT_EQ(sent.bytes.size(), 102u);
        EXPECT_EQ(sent.bytes[0], 0xFF);
        EXPECT_EQ(sent.bytes[101], 0xCC);
        destinations.push_back(sent.address);
    }
    // The limited broadcast, the interface's broadcast address and that of the target network, in
    // this order. The loopback row has no broadcast and adds nothing.
    EXPECT_EQ(destinations, (std::vector<std::uint32_t>{0xFFFFFFFFu, 0xC61201FFu, 0xC61204FFu}));
    EXPECT_THAT(run.out, HasSubstr("to 198.18.4.255:9: sent"));

    // Three bytes are not a MAC address, so the text is taken as a name, and the book has no such
    // device.
    EXPECT_EQ(Run({"wake", "00:11:22"}).code, EXIT_NO_DEVICE) << "no MAC, nor a remembered name";
    network_.sockets.fail_send_if = [](const fakes::SentDatagram&) { return true; };
    // With every send refused no packet left, and that must not pass for a wake.
    EXPECT_EQ(Run({"wake", "00:11:22:aa:bb:cc"}).code, EXIT_NETWORK_FAILURE);
}

// wake --wait scans again and again; scans that fail at once are spaced a second apart, never a busy loop.
TEST_F(CliTest, WakeWaitScansAtMostOnceASecond) {
    std::vector<std::uint64_t> scan_starts;
    network_.sockets.last_error = 10051;
    network_.sockets.fail_send_if = [&](const fakes::SentDatagram& sent) {
        // The first byte tells the two kinds apart: a search starts with its command code, a magic
        // packet with 0xFF.
        if (sent.bytes[0] != protocol::CMD_SEARCH) {
            return false;  // the magic packets leave
        }
        // Each scan sends to several destinations, but to the limited broadcast once, so this
        // records one time per scan.
        if (sent.address == 0xFFFFFFFFu) {
            scan_starts.push_back(network_.clock.NowMilliseconds());
        }
        return true;
    };
    const CliRun run = Run({"wake", "00:11:22:aa:bb:cc", "--wait", "5"});
    // The packet left, but no scan could be sent. The run ends as a network failure and not as a
    // device that stayed silent, although the text says how long it waited.
    EXPECT_EQ(run.code, EXIT_NETWORK_FAILURE);
    EXPECT_THAT(run.out, HasSubstr("00:11:22:aa:bb:cc did not answer within 5 s\n"));
    // Starts at 0, 1, 2, 3, 4 and 5 s after the first one: six scans, with both ends of the 5 s
    // included. The times are the fake clock's, so the steps can be compared exactly.
    ASSERT_EQ(scan_starts.size(), 6u);
    for (std::size_t i = 1; i < scan_starts.size(); ++i) {
        EXPECT_EQ(scan_starts[i] - scan_starts[i - 1], 1000u) << "scan " << i;
    }
}

// scan --json prints its list a device at a time; the text is the document's, to the byte.
TEST_F(CliTest, TheStreamedDeviceListIsTheDocumentToTheByte) {
    protocol::DeviceList devices{list_box_};
    net::BroadcastTable table{0xC6120101u, 0, 0, 0, 0};
    // The empty list has to come first, because the search in the second round fills the same
    // devices object. The empty case matters on its own, as an array without elements is laid out
    // differently from one with elements.
    for (const bool empty : {true, false}) {
        if (!empty) {
            net::SearchDevices(network_.ports(), table, devices);
            ASSERT_EQ(devices.Count(), 2u);
        }
        // The members that follow the device list. ordered_json keeps the order of insertion,
        // while plain json sorts its keys, and a comparison of bytes depends on that order.
        const nlohmann::ordered_json more = {{"explain", {{"hints", {"a", "b"}}, {"slots", json::array()}}}};
        nlohmann::ordered_json document = DeviceListJson(devices, table);
        document["explain"] = more["explain"];
        std::ostringstream whole;
        std::ostringstream streamed;
        // The first text is the document built in memory and printed in one piece, the reference
        // for the streamed one.
        PrintJson(whole, document);
        PrintDeviceListJson(streamed, devices, table, more);
        EXPECT_EQ(streamed.str(), whole.str());
    }
}

std::string ReadText(const std::filesystem::path& path) {
    // Binary mode keeps Windows from translating line ends, so the text is what the file holds. A
    // file that cannot be opened reads as an empty string.
    std::ifstream input(path, std::ios::binary);
    std::ostringstream text;
    text << input.rdbuf();
    return text.str();
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
    // The state directory does not exist until something is written there, so it is made first.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A remembered device for a book a test writes.
config::RememberedDevice Remembered(const protocol::MacAddress& mac, std::string name,
                                    std::int64_t last_seen) {
    config::RememberedDevice device;
    device.mac = mac;
    device.name = std::move(name);
    // Address, port and way of reaching are all different from what the fake devices report, so a
    // merge that forgets to update one of them is noticed.
    device.ip_address = "198.18.7.7";
    device.http_port = 8080;
    device.reach = {protocol::DeviceReach::Via::Unicast, 0xC6120707u};
    device.first_seen = last_seen - 600;
    device.last_seen = last_seen;
    return device;
}

// Keeps the book's order, so the comparisons below check the order of the devices as well as which
// ones are there.
std::vector<protocol::MacAddress> MacsOf(const config::DeviceBook& book) {
    std::vector<protocol::MacAddress> macs;
    for (const config::RememberedDevice& device : book.devices) {
        macs.push_back(device.mac);
    }
    return macs;
}

// The MAC addresses of the fixture's two devices. They have to match the values in SetUp, or the
// merge cases would see three devices instead of an updated one.
constexpr protocol::MacAddress HOME_MAC = {0x00, 0x11, 0x22, 0x33, 0x44, 0x01};
constexpr protocol::MacAddress HOSTILE_MAC = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x02};
constexpr std::int64_t LONG_AGO = 1600000000;  // 2020-09-13T12:26:40Z

// The device book's cases, each from a fresh state directory: the commands run, what they said, and the
// book they left.
TEST_F(CliTest, EverySearchRecordsItsDevicesInTheDeviceBook) {
    const std::string path = cli_.DeviceBookPath();
    const std::filesystem::path directory = std::filesystem::path(path).parent_path();
    // Read before the first command, so a time recorded by any of them is at or after it. The
    // book's times come from the real clock, and no exact value can be expected.
    const std::int64_t started = config::SecondsNow();
    const protocol::MacAddress other = {0x00, 0x11, 0x22, 0x33, 0x44, 0x07};
    const auto write_book = [&](const config::DeviceBook& book) {
        ASSERT_EQ(config::WriteDeviceBook(path, book), "");
    };
    // A book at its limit, sorted with the most recently seen device first, as device i was seen i
    // seconds before LONG_AGO. The index is stored in the last two bytes of the MAC address to
    // keep the addresses distinct: 99 gives 00 63. Entry 100 is the fixture's first device, so one
    // of the two devices found is already known and the other is new.
    const auto full_book = [&] {
        config::DeviceBook book;
        for (std::size_t i = 0; i < config::MAX_REMEMBERED_DEVICES; ++i) {
            const protocol::MacAddress mac = {
                0xFF, 0xFF, 0xFF, 0xFF, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
            book.devices.push_back(
                Remembered(i == 100 ? HOME_MAC : mac, "NAS", LONG_AGO - static_cast<std::int64_t>(i)));
        }
        return book;
    };

    struct Case {
        const char* name;
        // Runs after the state directory has been removed and the settings written, just before
        // the commands.
        std::function<void()> prepare;
        const char* config;  // nullptr: no file
        std::vector<std::vector<std::string>> runs;
        // A negative value means that the runs end with different codes, which the loop then
        // checks one by one.
        int code;                                // of every run
        // Applies to the first run. A warning that should be given once must be in this output and
        // may not be repeated there.
        std::vector<std::string> first_err_has;  // "" for nothing said at all
        std::function<void(const config::DeviceBookRead&)> check;
    };
    // Each check gets the book as it is read back from the disk after all the runs, so it tests
    // what was written and not what a command held in memory.
    const Case cases[] = {
        {"a new book",
         [] {},
         nullptr,
         {{"scan"}},
         EXIT_DONE,
         {""},
         [&](const config::DeviceBookRead& read) {
             ASSERT_EQ(MacsOf(read.book), (std::vector{HOME_MAC, HOSTILE_MAC}));
             const config::RememberedDevice& home = read.book.devices[0];
             EXPECT_EQ(home.name, "Home NAS");
             EXPECT_EQ(home.ip_address, "198.18.1.10");
             EXPECT_EQ(home.http_port, 80);
             EXPECT_EQ(home.reach.via, protocol::DeviceReach::Via::Broadcast);
             EXPECT_EQ(home.reach.reply_from, 0xC0A8010Au);  // the fake's sender address
             EXPECT_GE(home.first_seen, started);
             // A device that is new to the book is first and last seen at the same moment.
             EXPECT_EQ(home.first_seen, home.last_seen);
             EXPECT_EQ(read.book.devices[1].name,
                       "\x1b]0;owned\x07\x9b"
                       "2J\xe9")
                 << "the device's bytes";
         }},
        {"merged by MAC",
         [&] {
             write_book({{Remembered(other, "Other", LONG_AGO + 20),
                          Remembered(HOME_MAC, "Old name", LONG_AGO + 10)}});
         },
         nullptr,
         {{"scan"}},
         EXIT_DONE,
         {""},
         [&](const config::DeviceBookRead& read) {
             // The two devices just found come first and the one not found last, although it stood
             // at the front before: the order follows the time last seen.
             ASSERT_EQ(MacsOf(read.book), (std::vector{HOME_MAC, HOSTILE_MAC, other}));
             const config::RememberedDevice& home = read.book.devices[0];
             // Remembered() puts first_seen 600 s before last_seen, so this is the old record's
             // value and the search has not replaced it.
             EXPECT_EQ(home.first_seen, LONG_AGO + 10 - 600) << "first seen kept";
             EXPECT_GE(home.last_seen, started);
             EXPECT_EQ(home.name, "Home NAS");
             EXPECT_EQ(home.ip_address, "198.18.1.10");
             EXPECT_EQ(home.http_port, 80);
             EXPECT_EQ(home.reach.via, protocol::DeviceReach::Via::Broadcast);
             EXPECT_EQ(read.book.devices[2].last_seen, LONG_AGO + 20)
                 << "a device not found is left as it was";
         }},
        {"a corrupt book set aside and said once",
         [&] { WriteText(path, "{broken"); },
         nullptr,
         {{"scan"}, {"scan"}},
         EXIT_DONE,
         {"warning: " + path + ": not a device book (not valid JSON); set aside as " + path + ".corrupt-"},
         [&](const config::DeviceBookRead& read) {
             EXPECT_EQ(MacsOf(read.book), (std::vector{HOME_MAC, HOSTILE_MAC}));
             std::vector<std::string> aside;
             // Looks for the files set aside by their prefix, because the rest of the name is not
             // known here. After two scans there must be exactly one, holding the original bytes:
             // the second scan found a good book and set nothing aside.
             for (const auto& entry : std::filesystem::directory_iterator(directory)) {
                 if (entry.path().filename().string().rfind("devices.json.corrupt-", 0) == 0) {
                     aside.push_back(ReadText(entry.path()));
                 }
             }
             EXPECT_EQ(aside, std::vector<std::string>{"{broken"});
         }},
        {"full, the most recently seen kept",
         [&] { write_book(full_book()); },
         nullptr,
         {{"scan"}},
         EXIT_DONE,
         {""},
         [&](const config::DeviceBookRead& read) {
             const config::DeviceBook before = full_book();
             // The known device moves from position 100 to the front and the new one joins it,
             // which makes one more than the limit. The loop therefore stops one short of the end,
             // so the last and oldest entry is missing, and it skips 100, which is already listed.
             std::vector<protocol::MacAddress> expected{HOME_MAC, HOSTILE_MAC};
             for (std::size_t i = 0; i + 1 < before.devices.size(); ++i) {  // the least recently seen goes
                 if (i != 100) {
                     expected.push_back(before.devices[i].mac);
                 }
             }
             EXPECT_EQ(MacsOf(read.book), expected);
         }},
        {"turned off by the configuration file",
         [] {},
         R"({"remember": false})",
         {{"scan"}, {"info", "0"}},
         EXIT_DONE,
         {""},
         [&](const config::DeviceBookRead&) { EXPECT_FALSE(std::filesystem::exists(directory)); }},
        {"an unwritable directory: a warning once, the command goes on",
         [&] { WriteText(directory, "a file, not a directory"); },
         nullptr,
         {{"wake", "00:11:22:33:44:99", "--wait", "4"}, {"scan", "--json"}},
         -1,
         {"warning: " + path + ": cannot be written: "},
         [&](const config::DeviceBookRead& read) { EXPECT_TRUE(read.book.devices.empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also removes the plain file that a case may have put in the directory's place.
        std::filesystem::remove_all(directory);
        if (c.config != nullptr) {
            cli_.WriteConfig(c.config);
        } else {
            cli_.WriteConfig("{}");
        }
        c.prepare();
        std::vector<CliRun> runs;
        for (const std::vector<std::string>& arguments : c.runs) {
            runs.push_back(Run(arguments));
        }
        for (const std::string& part : c.first_err_has) {
            // An empty part asks for silence. It needs a branch of its own because HasSubstr("")
            // would match any text.
            if (part.empty()) {
                EXPECT_EQ(runs[0].err, "");
            } else {
                EXPECT_THAT(runs[0].err, HasSubstr(part));
                // The first and the last occurrence are at the same position, so there is exactly
                // one. In the unwritable case this matters most, as wake --wait scans several
                // times within a single run.
                EXPECT_EQ(runs[0].err.find("warning:"), runs[0].err.rfind("warning:")) << "said once";
            }
        }
        // Later runs must not report a corrupt book again, since the first one has already moved
        // it out of the way.
        for (std::size_t i = 1; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].err.find("set aside"), std::string::npos) << "said once";
        }
        if (c.code >= 0) {
            for (const CliRun& run : runs) {
                EXPECT_EQ(run.code, c.code) << run.err;
            }
        } else {
            // The wake ends without an answer because no fake device has that address. This is the
            // ordinary result, not a consequence of the failed write.
            EXPECT_EQ(runs[0].code, EXIT_NO_DEVICE) << "the device did not answer";
            EXPECT_EQ(runs[1].code, EXIT_DONE) << "a book that cannot be written fails no command";
            EXPECT_EQ(json::parse(runs[1].out)["devices"].size(), 2u);
        }
        c.check(config::ReadDeviceBook(path, 0));
    }
}

TEST_F(CliTest, DevicesListsTheBookAndForgetsADeviceWithoutSending) {
    // A book that does not exist is an empty book and not an error.
    EXPECT_EQ(Run({"devices"}).out, "No device remembered.\n");
    EXPECT_EQ(json::parse(Run({"devices", "--json"}).out), json::parse(R"({"schema_version": 1, "devices": []})"));
    ASSERT_EQ(Run({"scan"}).code, EXIT_DONE);
    // Both counts are taken after the one scan that fills the book, so what the checks at the end
    // compare is the devices command alone.
    const int starts = network_.sockets.start_calls;
    const std::size_t sent = network_.sockets.sent.size();

    const CliRun text = Run({"devices"});
    EXPECT_EQ(text.code, EXIT_DONE);
    EXPECT_EQ(text.err, "");
    std::istringstream lines(text.out);
    std::string header, first, second, rest;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_FALSE(std::getline(lines, rest));
    EXPECT_THAT(header, testing::MatchesRegex("Name +MAC Address +Last Address +Last Seen"));
    // What both of GoogleTest's regular expressions take (Windows has no brackets, POSIX no \d).
    const std::string time = "....-..-..T..:..:..Z";
    EXPECT_THAT(first, testing::MatchesRegex("Home NAS +00:11:22:33:44:01 +198.18.1.10 +" + time));
    // The cells are escaped in the same way as in the scan's text. These are the widest cells of
    // their columns, which leaves exactly the two separating spaces between them.
    EXPECT_THAT(second, HasSubstr("\\x1b]0;owned\\x07\\x9b2J\xc3\xa9  aa:bb:cc:dd:ee:02  not;an address"));
    EXPECT_THAT(text.out, Not(HasSubstr("\x1b")));

    const CliRun as_json = Run({"devices", "--json"});
    EXPECT_EQ(as_json.code, EXIT_DONE);
    json devices = json::parse(as_json.out)["devices"];
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1]["name"], Latin1ToUtf8("\x1b]0;owned\x07\x9b"
                                               "2J\xe9"));
    EXPECT_EQ(devices[0]["first_seen"], devices[0]["last_seen"]);
    EXPECT_THAT(devices[0]["last_seen"].get<std::string>(), testing::MatchesRegex(time));
    // The times depend on when the test runs. Their form was checked above, and without them the
    // record can be compared as a whole.
    devices[0].erase("first_seen");
    devices[0].erase("last_seen");
    EXPECT_EQ(devices[0],
              json::parse(R"({"name": "Home NAS", "mac": "00:11:22:33:44:01", "ip_address": "198.18.1.10",
        "http_port": 80, "reached_via": "broadcast", "reply_from": "192.168.1.10"})"));

    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string out;
        std::string err_has;
    };
    // The order matters: the first case removes the device, so the second finds it gone although
    // its address is the same, written with colons. Forgetting takes a MAC address and not a name,
    // and cannot be combined with --json.
    const Case cases[] = {
        {{"devices", "--forget", "00-11-22-33-44-01"},
         EXIT_DONE,
         "Forgot Home NAS (00:11:22:33:44:01).\n",
         ""},
        {{"devices", "--forget", "00:11:22:33:44:01"},
         EXIT_NO_DEVICE,
         "",
         "No remembered device has the MAC address 00:11:22:33:44:01."},
        {{"devices", "--forget", "Home NAS"}, EXIT_USAGE, "", "is not a MAC address"},
        {{"devices", "--forget", "aa:bb:cc:dd:ee:02", "--json"}, EXIT_USAGE, "", "excludes"},
        {{"devices", "--target", "198.18.1.10"}, EXIT_USAGE, "", "--target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const CliRun run = Run(c.arguments);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, c.out);
        // For a successful case err_has is empty and this matches any text.
        EXPECT_THAT(run.err, HasSubstr(c.err_has));
    }
    // One of two devices is left, so the refused --forget with --json did not remove the other
    // one.
    EXPECT_EQ(json::parse(Run({"devices", "--json"}).out)["devices"].size(), 1u);
    EXPECT_EQ(network_.sockets.start_calls, starts) << "devices opens no socket";
    EXPECT_EQ(network_.sockets.sent.size(), sent);
}

TEST_F(CliTest, WakeTakesARememberedNameExactCaseFirstThenAnyCase) {
    const auto mac = [](std::uint8_t last) {
        return protocol::MacAddress{0x00, 0x11, 0x22, 0x00, 0x00, last};
    };
    config::DeviceBook book;
    // The first two names differ in case alone, the next two are identical, and the last holds a
    // Latin-1 byte. Together they make each rule for choosing a name decide at least one case.
    book.devices = {Remembered(mac(1), "Office NAS", LONG_AGO), Remembered(mac(2), "OFFICE NAS", LONG_AGO),
                    Remembered(mac(3), "Backup", LONG_AGO), Remembered(mac(4), "Backup", LONG_AGO - 1),
                    Remembered(mac(5), "Caf\xe9", LONG_AGO)};
    ASSERT_EQ(config::WriteDeviceBook(cli_.DeviceBookPath(), book), "");

    struct Case {
        const char* device;
        int code;
        std::optional<protocol::MacAddress> woken;
        std::vector<std::string> err_has;
    };
    // An exact match wins, so "Office NAS" finds one device although another differs just in case.
    // "office nas" matches neither exactly and both without case, so it is refused with the
    // addresses to choose from. "Backup" is refused as well: the device seen later is not
    // preferred. For the accented name the argument's C3 A9 must match the stored byte E9, and the
    // capital form C3 89 must match it too.
    const Case cases[] = {
        {"Office NAS", EXIT_DONE, mac(1), {}},
        {"OFFICE NAS", EXIT_DONE, mac(2), {}},
        {"office nas",
         EXIT_USAGE,
         std::nullopt,
         {"2 remembered devices are named \"office nas\"", "00:11:22:00:00:01", "00:11:22:00:00:02"}},
        {"Backup", EXIT_USAGE, std::nullopt, {"00:11:22:00:00:03", "00:11:22:00:00:04"}},
        {"caf\xc3\xa9", EXIT_DONE, mac(5), {}},  // UTF-8, as a terminal gives it
        {"CAF\xc3\x89", EXIT_DONE, mac(5), {}},
        {"Nobody", EXIT_NO_DEVICE, std::nullopt, {"neither a MAC address", "torvik-cli devices"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // Emptied for each case, so a packet from an earlier wake can neither hide a refusal nor
        // be checked against the wrong address.
        network_.sockets.sent.clear();
        const CliRun run = Run({"wake", c.device});
        EXPECT_EQ(run.code, c.code) << run.err;
        for (const std::string& part : c.err_has) {
            EXPECT_THAT(run.err, HasSubstr(part));
        }
        // A refused name must not wake anything, not even one of the candidates.
        if (!c.woken) {
            EXPECT_TRUE(network_.sockets.sent.empty());
            continue;
        }
        EXPECT_THAT(run.out,
                    HasSubstr(" is " + protocol::FormatMac(*c.woken) + ", last seen 2020-09-13T12:26:40Z"));
        ASSERT_FALSE(network_.sockets.sent.empty());
        for (const fakes::SentDatagram& sent : network_.sockets.sent) {
            ASSERT_EQ(sent.bytes.size(), 102u);
            // The address is first repeated at offset 6, behind the six bytes of 0xFF, so this
            // proves which of the similarly named devices was woken.
            EXPECT_TRUE(std::equal(c.woken->begin(), c.woken->end(), sent.bytes.begin() + 6));
        }
    }
}

}  // namespace
}  // namespace torvik::cli

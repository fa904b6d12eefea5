/*
 * Checks the URLs made from a device's address and port, and what the launchers hand to the shell
 * for a selected row of the device list. The URL functions are tested on single records. The
 * launcher tests share a fixture whose row 0 has a good address and row 1 a malformed one, and
 * they read the launches and messages recorded by the fakes. A launch needs an existing row and a
 * well-formed address: a missing row is passed over in silence, a bad address brings a message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "net/engine.h"
#include "tests/fakes/fake_network.h"

namespace torvik::net {
namespace {

using fakes::ShellLaunch;

// Builds a record with just these two fields filled in. Longer text is cut to one byte less than
// the field, which keeps the zero at its end.
protocol::DeviceInfoPtr Record(const char* ip_address, std::uint16_t http_port) {
    auto record = protocol::CreateDeviceInfo();
    std::memcpy(record->ip_address, ip_address,
                std::min(std::strlen(ip_address), sizeof record->ip_address - 1));
    record->http_port = http_port;
    return record;
}

TEST(LauncherUrls, FollowTheAddressAndThePort) {
    // Only port 80 is left out of a web URL. Any other is written, even 0, and 443 changes nothing
    // about the http scheme. The file and smb forms carry no port at all.
    const struct {
        const char* ip_address;
        std::uint16_t port;
        const char* device_setting;
        const char* setup_wizard;
        const char* file_explorer;
    } cases[] = {
        {"10.0.0.7", 80, "http://10.0.0.7", "http://10.0.0.7/cgi-bin/wizard_setting.cgi", "file://10.0.0.7"},
        {"10.0.0.7", 8080, "http://10.0.0.7:8080", "http://10.0.0.7:8080/cgi-bin/wizard_setting.cgi",
         "file://10.0.0.7"},
        {"10.0.0.7", 0, "http://10.0.0.7:0", "http://10.0.0.7:0/cgi-bin/wizard_setting.cgi",
         "file://10.0.0.7"},
        {"10.0.0.7", 443, "http://10.0.0.7:443", "http://10.0.0.7:443/cgi-bin/wizard_setting.cgi",
         "file://10.0.0.7"},
        {"255.255.255.255", 65535, "http://255.255.255.255:65535",
         "http://255.255.255.255:65535/cgi-bin/wizard_setting.cgi", "file://255.255.255.255"},
    };
    for (const auto& c : cases) {
        const auto record = Record(c.ip_address, c.port);
        EXPECT_EQ(DeviceSettingUrl(*record), c.device_setting);
        EXPECT_EQ(SetupWizardUrl(*record), c.setup_wizard);
        EXPECT_EQ(FileExplorerUrl(*record, SharesUrlForm::File), c.file_explorer);
        EXPECT_EQ(FileExplorerUrl(*record, SharesUrlForm::Smb), std::string("smb://") + c.ip_address + "/");
    }
    EXPECT_EQ(DeviceSettingUrl(*Record("255.255.255.255", 65535)).size(), 28u);
}

TEST(LauncherUrls, NoneFromAnAddressThatIsNotAWellFormedDottedQuad) {
    // Put into a URL as they are, some of these would change its meaning: text before an @ is no
    // longer the host, and a slash or a colon starts a path or a port. An empty URL is the sign
    // that there is nothing to open.
    for (const char* address : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", "01.2.3.4", "a;b",
                                "1.2.3.4/x", "x@evil.example", "1.2.3.4:99"}) {
        const auto record = Record(address, 80);
        EXPECT_EQ(DeviceSettingUrl(*record), "") << address;
        EXPECT_EQ(SetupWizardUrl(*record), "") << address;
        EXPECT_EQ(FileExplorerUrl(*record, SharesUrlForm::File), "") << address;
        EXPECT_EQ(FileExplorerUrl(*record, SharesUrlForm::Smb), "") << address;
    }
}

// A record's ip_address has no terminator of its own when a device filled all 15 characters; the
// sixteenth byte is always zero, so the text is never read past the field.
TEST(LauncherUrls, AFullAddressFieldIsTakenWhole) {
    const auto record = Record("192.168.100.200", 80);
    EXPECT_EQ(DeviceSettingUrl(*record), "http://192.168.100.200");
}

class LauncherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto record = Record("10.0.0.7", 8080);
        // The two records get different MACs, so they stand for two devices, in rows 0 and 1.
        record->mac[5] = 1;
        list.AddDevice(std::move(record));
        auto bad = Record("10.0.0.7;x", 80);
        bad->mac[5] = 2;
        list.AddDevice(std::move(bad));
    }

    fakes::FakeNetwork fake;
    // The list is built on the fake's list box, so fake has to be declared first.
    protocol::DeviceList list{fake.list_box};
};

TEST_F(LauncherTest, EachHandsItsUrlToTheShellWithItsVerbAndShowCommand) {
    OpenDeviceSetting(fake.shell, fake.messages, list, 0);
    OpenSetupWizard(fake.shell, fake.messages, list, 0);
    OpenFileExplorer(fake.shell, fake.messages, list, 0);
    OpenDeviceSetting(fake.shell, fake.messages, list, 0);  // a second click launches again

    // Both web pages go out with the Open verb and the hide command, the shares with Explore and
    // the normal one. The order is that of the calls, and the repeated click is not merged with
    // the first.
    const std::vector<ShellLaunch> expected = {
        {"http://10.0.0.7:8080", ShellVerb::Open, SHOW_COMMAND_HIDE},
        {"http://10.0.0.7:8080/cgi-bin/wizard_setting.cgi", ShellVerb::Open, SHOW_COMMAND_HIDE},
        {"file://10.0.0.7", ShellVerb::Explore, SHOW_COMMAND_NORMAL},
        {"http://10.0.0.7:8080", ShellVerb::Open, SHOW_COMMAND_HIDE},
    };
    EXPECT_EQ(fake.shell.launches, expected);
    // The numbers themselves are fixed here, because comparing launches by the constants' names
    // would not notice a changed value.
    EXPECT_EQ(SHOW_COMMAND_HIDE, 0);
    EXPECT_EQ(SHOW_COMMAND_NORMAL, 1);
    EXPECT_TRUE(fake.messages.shown.empty());
}

TEST_F(LauncherTest, TheSharesTakeTheDesktopsFormAndTheShellsResultComesBack) {
    fake.shell.shares_form = SharesUrlForm::Smb;
    // The shell's result is set before the call, so the launcher has to pass on both the failure
    // and its text unchanged.
    fake.shell.result = {false, "cannot start xdg-open: No such file or directory"};
    const LaunchResult launch = OpenFileExplorer(fake.shell, fake.messages, list, 0);

    EXPECT_EQ(fake.shell.launches, (std::vector<ShellLaunch>{{"smb://10.0.0.7/", ShellVerb::Explore, 1}}));
    EXPECT_FALSE(launch.started);
    EXPECT_EQ(launch.failure, "cannot start xdg-open: No such file or directory");
    EXPECT_FALSE(OpenDeviceSetting(fake.shell, fake.messages, list, -1).started) << "nothing handed over";
}

TEST_F(LauncherTest, NoSelectionOrNoRecordDoesNothing) {
    // The fixture has rows 0 and 1, so 2 is the first row past the end, and -1 stands for no
    // selection.
    for (const long selection : {-1L, 2L, 1000L}) {
        OpenDeviceSetting(fake.shell, fake.messages, list, selection);
        OpenSetupWizard(fake.shell, fake.messages, list, selection);
        OpenFileExplorer(fake.shell, fake.messages, list, selection);
    }
    EXPECT_TRUE(fake.shell.launches.empty());
    EXPECT_TRUE(fake.messages.shown.empty());
}

TEST_F(LauncherTest, AMalformedAddressLaunchesNothingAndSaysSo) {
    OpenDeviceSetting(fake.shell, fake.messages, list, 1);
    OpenSetupWizard(fake.shell, fake.messages, list, 1);
    OpenFileExplorer(fake.shell, fake.messages, list, 1);
    EXPECT_TRUE(fake.shell.launches.empty());
    // Each of the three launchers reports the bad address itself, so the same message is shown
    // three times.
    EXPECT_EQ(fake.messages.shown, std::vector<std::string>(3, MSG_NO_VALID_ADDRESS));
}

// What the device menu copies: the address the launchers open, so never a malformed one.
TEST_F(LauncherTest, DeviceAddressIsWhereTheLaunchersOpen) {
    auto far_record = Record("10.0.9.9", 80);
    far_record->mac[5] = 3;
    list.AddDevice(std::move(far_record), {protocol::DeviceReach::Via::Unicast, 0xC6120402u});

    EXPECT_EQ(DeviceAddress(list, 0), "10.0.0.7");
    EXPECT_EQ(DeviceAddress(list, 1), "") << "a malformed address";
    EXPECT_EQ(DeviceAddress(list, 2), "198.18.4.2") << "where a unicast device answered";
    EXPECT_EQ(DeviceAddress(list, -1), "");
    // Row 2 was added in this test, so 3 is now the first row past the end.
    EXPECT_EQ(DeviceAddress(list, 3), "");
}

}  // namespace
}  // namespace torvik::net

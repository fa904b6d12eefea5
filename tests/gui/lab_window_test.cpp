// The program itself (the application object, the system's sockets, address table and waits) against
// simulated devices in the lab. Runs only in a lab's host namespace: it broadcasts.
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "res/resource.h"
#include "tests/gui/window_fixture.h"
#include "ui/torvik_app.h"

namespace torvik::gui_tests {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;

// In a lab's host namespace, and every interface there is a lab interface (198.18.0.0/15) or loopback.
bool InsideTheLab(std::string& why_not) {
    if (std::getenv("TORVIK_LAB_NAME") == nullptr) {
        why_not = "not started by tools/lab";
        return false;
    }
    std::vector<net::Ipv4Interface> interfaces;
    if (!platform::SystemAddressTable().Read(interfaces)) {
        why_not = "the address table cannot be read";
        return false;
    }
    bool lab_interface = false;
    for (const net::Ipv4Interface& entry : interfaces) {
        const bool loopback = (entry.address >> 24) == 127;
        const bool lab = (entry.address & 0xFFFE0000u) == 0xC6120000u;
        if (!loopback && !lab) {
            why_not = "an interface outside the lab: " + net::FormatDottedQuad(entry.address);
            return false;
        }
        lab_interface = lab_interface || lab;
    }
    why_not = "no lab interface";
    return lab_interface;
}

TEST(LabWindowTest, TheProgramListsTheLabsDevicesAndShowsTheSelectedOne) {
    std::string why_not;
    if (!InsideTheLab(why_not)) {
        GTEST_SKIP() << "sends broadcasts, so it runs in the lab only: " << why_not;
    }
    ui::CTorvikApp application;
    RunDriven(
        [&] { EXPECT_FALSE(application.StartApplication()); },
        [&](Driver& driver) {
            HWND window = driver.WaitForWindow(MAIN_WINDOW_CAPTION);
            ASSERT_NE(window, nullptr) << "the main window never showed";
            driver.Sync();
            HWND list_box = GetDlgItem(window, IDC_DEVICE_LIST);
            const std::vector<std::string> devices = ListBoxItems(list_box);
            ASSERT_THAT(devices, UnorderedElementsAre("HomeNAS", "OfficeNAS"));

            const int home = devices[0] == "HomeNAS" ? 0 : 1;
            driver.ClickListItem(list_box, home);
            EXPECT_EQ(ControlText(window, IDC_FIRMWARE_TEXT), "2.1.4");
            EXPECT_EQ(ControlText(window, IDC_DESCRIPTION_TEXT), "Living room NAS, 2 x 4 TB mirror");
            EXPECT_EQ(ControlText(window, IDC_MAC_TEXT), "00:14:fd:10:22:01");
            EXPECT_EQ(ControlText(window, IDC_IP_TEXT), "198.18.1.20");
            EXPECT_EQ(ControlText(window, IDC_PROTOCOL_TEXT), "DHCP");
            HWND disk_table = GetDlgItem(window, IDC_DISK_TABLE);
            ASSERT_EQ(ListViewRowCount(disk_table), 2);
            EXPECT_THAT(
                (std::vector<std::string>{ListViewCell(disk_table, 1, 0), ListViewCell(disk_table, 1, 1),
                                          ListViewCell(disk_table, 1, 2), ListViewCell(disk_table, 1, 3),
                                          ListViewCell(disk_table, 1, 4)}),
                ElementsAre("Backups", "md1", "xfs", "1907723", "77%"));

            if (const char* artifacts = std::getenv("TORVIK_GUI_ARTIFACTS"); artifacts != nullptr) {
                driver.OnUi([&] {
                    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
                });
                EXPECT_TRUE(SaveWindowImage(
                    window, std::string(artifacts) + "\\lab-main-window-device-selected.bmp"));
            }

            driver.ClickListItem(list_box, 1 - home);
            EXPECT_EQ(ControlText(window, IDC_PROTOCOL_TEXT), "Static ip");
            EXPECT_EQ(ControlText(window, IDC_IP_TEXT), "198.18.2.30");
            driver.Click(window, IDC_QUIT_BUTTON);
        });
}

}  // namespace
}  // namespace torvik::gui_tests

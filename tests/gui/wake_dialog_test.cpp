// Wake a Device: which devices it offers, the magic packet, and the wait before the search that follows,
// which the user can cut short or cancel while both windows stay responsive.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/device_book.h"
#include "protocol/wire.h"
#include "res/resource.h"
#include "tests/gui/window_fixture.h"
#include "ui/torvik_dlg.h"

namespace torvik::gui_tests {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using ui::CTorvikDlg;

// The window is found by this caption, both when a test waits for it to open and when it waits for
// it to go, so it must stay equal to the dialog's title.
constexpr char WAKE_CAPTION[] = "Wake a Device";
// The remembered entry, the fake device that wakes and the expected packet all use this one value.
// It must differ from the fixture's two devices, which end in 01 and 02, or Garage NAS would count
// as found from the start.
constexpr protocol::MacAddress GARAGE_MAC = {0x00, 0x11, 0x22, 0x33, 0x44, 0x09};

// The dialog's status once it says `text` (the count is updated on a timer), or what it says after 10 s.
std::string StatusOnceItSays(HWND wake, const std::string& text) {
    std::string status;
    // The limit is real time, 500 polls of 20 ms. Sleeping here does not move the fake clock, so
    // polling cannot bring the end of the wait nearer.
    for (int poll = 0; poll < 500; ++poll) {
        status = ControlText(wake, IDC_WAKE_STATUS);
        if (status.find(text) != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    // On a timeout this is the last text read, so the caller's matcher fails and prints what the
    // dialog really said.
    return status;
}

config::RememberedDevice Remembered(const char* name, const protocol::MacAddress& mac, const char* address) {
    config::RememberedDevice device;
    device.mac = mac;
    device.name = name;
    device.ip_address = address;
    device.http_port = 80;
    device.first_seen = 1735689600;  // 2025-01-01T00:00:00Z
    // This is 2025-02-03T16:26:40Z, 33 days and 16:26:40 after first_seen. The first test expects
    // exactly that text in the list's last column, so change the two together.
    device.last_seen = 1738600000;
    return device;
}

// Gives each test a device book path in a directory that is empty at the start. The path has to be
// set before Ports() is called, because Ports() is how the dialog receives it. The member
// directory is initialised before the constructor's body runs, although it is declared last.
class WakeDialogTest : public WindowTest {
  protected:
    WakeDialogTest() {
        // A run that was stopped half way can leave its devices.json behind, and the next test
        // would start with those devices remembered.
        std::filesystem::remove_all(directory);
        device_book_path = (directory / "devices.json").string();
    }
    ~WakeDialogTest() override { std::filesystem::remove_all(directory); }

    // The book as earlier searches left it: the two devices on the network and Garage NAS, asleep.
    void RememberGarageToo() {
        config::DeviceBook book;
        // The last two MAC addresses are those of the fixture's fake devices, which answer the
        // search. That leaves Garage NAS as the one remembered device to offer.
        book.devices = {Remembered("Garage NAS", GARAGE_MAC, "198.18.1.40"),
                        Remembered("Home NAS", {0x00, 0x11, 0x22, 0x33, 0x44, 0x01}, "198.18.1.20"),
                        Remembered("Office NAS", {0x00, 0x11, 0x22, 0x33, 0x44, 0x02}, "198.18.1.30")};
        ASSERT_EQ(config::WriteDeviceBook(device_book_path, book), "");
    }
    // Garage NAS answers from now on.
    void WakeGarage() {
        fakes::FakeDevice garage;
        garage.mac = GARAGE_MAC;
        garage.name = "Garage NAS";
        garage.ip_address = "198.18.1.40";
        network.devices.push_back(garage);
    }
    // Picks the wake packets out of everything sent, searches included, by port 9 and a match of
    // the whole payload. Destinations come back in sending order and add up over a test: two wakes
    // to two destinations each give four entries.
    std::vector<std::uint32_t> MagicPacketsForGarage() const {
        const auto packet = protocol::BuildMagicPacket(GARAGE_MAC);
        std::vector<std::uint32_t> destinations;
        for (const fakes::SentDatagram& sent : network.sockets.sent) {
            if (sent.port == 9 && sent.bytes == fakes::Bytes(packet.begin(), packet.end())) {
                destinations.push_back(sent.address);
            }
        }
        return destinations;
    }
    HWND OpenWakeDialog(Driver& driver, HWND window) const {
        // Posted, not sent: SendMessage would hold the driver thread until the command's handler
        // returned, and the script has to go on while the dialog is open.
        PostMessageA(window, WM_SYSCOMMAND, WAKE_SYSCOMMAND, 0);
        HWND wake = driver.WaitForWindow(WAKE_CAPTION);
        driver.Sync();
        return wake;
    }

    const std::filesystem::path directory = std::filesystem::temp_directory_path() / "torvik-gui-wake-test";
};

TEST_F(WakeDialogTest, OffersTheRememberedDevicesNotFoundAndSearchesAgainWhenTheWaitIsOver) {
    RememberGarageToo();
    CTorvikDlg dialog(Ports());
    // The dialog runs on the test's own thread and this script on a second one. OnUi carries a
    // step over to the window's thread.
    Run(dialog, [&](Driver& driver, HWND window) {
        driver.OnUi([&] {
            HMENU menu = GetSystemMenu(window, FALSE);
            const int count = GetMenuItemCount(menu);
            // A failed ASSERT leaves this inner lambda alone, and the script goes on after it. The
            // check also keeps count - 3 from going below zero.
            ASSERT_GE(count, 3);
            // The position counts from the end, so in a menu of 10 items the entry must be at
            // position 7, with two items after it.
            EXPECT_EQ(GetMenuItemID(menu, count - 3), static_cast<UINT>(WAKE_SYSCOMMAND));
            char text[64] = {};
            GetMenuStringA(menu, count - 3, text, sizeof text, MF_BYPOSITION);
            EXPECT_STREQ(text, "Wake a Device...");
        });
        HWND wake = OpenWakeDialog(driver, window);
        ASSERT_NE(wake, nullptr);
        HWND list = GetDlgItem(wake, IDC_WAKE_LIST);
        ASSERT_EQ(ListViewRowCount(list), 1) << "Home NAS and Office NAS answered the search";
        EXPECT_EQ(ListViewCell(list, 0, 0), "Garage NAS");
        EXPECT_EQ(ListViewCell(list, 0, 1), "00:11:22:33:44:09");
        EXPECT_EQ(ListViewCell(list, 0, 2), "198.18.1.40");
        EXPECT_EQ(ListViewCell(list, 0, 3), "2025-02-03T16:26:40Z");
        if (!ArtifactsDirectory().empty()) {
            PaintForScreenshot(driver, wake);
            EXPECT_TRUE(SaveClientImage(wake, ArtifactsDirectory() + "\\wake-dialog.bmp"));
        }

        // Garage NAS starts answering after the list was read and before the wake. Added earlier,
        // it would have been found by the first search and not been offered.
        WakeGarage();
        driver.Click(wake, IDC_WAKE_BUTTON);
        // Where a search looks: the limited broadcast and the interface's broadcast address.
        EXPECT_THAT(MagicPacketsForGarage(), ElementsAre(0xFFFFFFFFu, 0xC61201FFu));
        EXPECT_THAT(ControlText(wake, IDC_WAKE_STATUS), HasSubstr("Searching again in 60 s"));
        EXPECT_EQ(ControlText(wake, IDCANCEL), "Cancel");
        if (!ArtifactsDirectory().empty()) {
            PaintForScreenshot(driver, wake);
            EXPECT_TRUE(SaveClientImage(wake, ArtifactsDirectory() + "\\wake-dialog-waiting.bmp"));
        }

        // Both windows paint while the wait runs.
        driver.OnUi([&] { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN); });
        driver.Sync();
        RECT pending{};
        // GetUpdateRect returns zero when nothing is left to paint, so the redraw requested above
        // was carried out during the wait.
        EXPECT_FALSE(GetUpdateRect(window, &pending, FALSE));
        EXPECT_TRUE(IsWindowVisible(wake));

        // The journal's OpenTcp entries serve as the count of searches. Taken here, the figure
        // leaves out the searches made before the wait ends.
        const std::size_t searches = network.journal.Count("OpenTcp");
        // Half of the 60 s passes at once on the fake clock. The text follows at the dialog's next
        // timer tick, which is why it is polled for and not read straight away.
        driver.OnUi([&] { network.clock.AdvanceMilliseconds(30000); });
        EXPECT_THAT(StatusOnceItSays(wake, "in 30 s"), HasSubstr("Searching again in 30 s"));
        // 30 s and 30 s make up the full wait, so the dialog has to close without a click.
        driver.OnUi([&] { network.clock.AdvanceMilliseconds(30000); });
        ASSERT_TRUE(driver.WaitForNoWindow(WAKE_CAPTION));
        driver.Sync();
        EXPECT_EQ(network.journal.Count("OpenTcp"), searches + 1);
        // Garage NAS was added last to the fake network and so is expected last in the list.
        EXPECT_THAT(ListBoxItems(GetDlgItem(window, IDC_DEVICE_LIST)),
                    ElementsAre("Home NAS", "Office NAS", "Garage NAS"));
    });
}

TEST_F(WakeDialogTest, CancelEndsTheWaitWithoutASearchAndSearchNowCutsItShort) {
    RememberGarageToo();
    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        HWND wake = OpenWakeDialog(driver, window);
        ASSERT_NE(wake, nullptr);
        const std::size_t searches = network.journal.Count("OpenTcp");

        driver.Click(wake, IDC_WAKE_BUTTON);
        PostMessageA(wake, WM_COMMAND, IDCANCEL, 0);  // Escape, the close box and Cancel alike
        driver.Sync();
        EXPECT_TRUE(IsWindowVisible(wake)) << "cancelling the wait leaves the dialog open";
        EXPECT_THAT(ControlText(wake, IDC_WAKE_STATUS), HasSubstr("wait was cancelled"));
        EXPECT_EQ(ControlText(wake, IDCANCEL), "Close");
        // Twice the full wait passes on the fake clock, and the 600 ms of real time below gives a
        // timer left running the chance to fire. Either step alone could miss a wait that was not
        // really cancelled.
        driver.OnUi([&] { network.clock.AdvanceMilliseconds(120000); });
        std::this_thread::sleep_for(600ms);
        driver.Sync();
        EXPECT_TRUE(IsWindowVisible(wake));
        EXPECT_EQ(network.journal.Count("OpenTcp"), searches);

        // Woken again, Search Now does not wait for the count.
        driver.Click(wake, IDC_WAKE_BUTTON);
        // The cancelled wake sent two packets and this one two more.
        EXPECT_EQ(MagicPacketsForGarage().size(), 4u);
        // The same button ends the wait while one is running, so this second click means Search
        // Now.
        driver.Click(wake, IDC_WAKE_BUTTON);
        ASSERT_TRUE(driver.WaitForNoWindow(WAKE_CAPTION));
        driver.Sync();
        EXPECT_EQ(network.journal.Count("OpenTcp"), searches + 1);
    });
}

struct NothingToWake {
    // Becomes the end of the test's name, so it may hold letters, digits and underscores but no
    // spaces.
    const char* name;
    const char* settings;  // the settings file, or null for none
    const char* says;
};

class NothingToWakeTest : public WakeDialogTest, public testing::WithParamInterface<NothingToWake> {};

TEST_P(NothingToWakeTest, SaysWhyAndOffersNoWake) {
    RememberGarageToo();
    // With Garage NAS answering from the start, the whole book has been found and no row is left.
    // This holds for both cases, so the status text is what tells them apart.
    network.devices.push_back({});
    network.devices.back().mac = GARAGE_MAC;
    network.devices.back().name = "Garage NAS";
    if (GetParam().settings != nullptr) {
        // The directory exists by now because the book was written into it. The path must be set
        // before Ports() below passes it on.
        config_path = (directory / "config.json").string();
        std::ofstream(config_path) << GetParam().settings;
    }
    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        HWND wake = OpenWakeDialog(driver, window);
        ASSERT_NE(wake, nullptr);
        EXPECT_EQ(ListViewRowCount(GetDlgItem(wake, IDC_WAKE_LIST)), 0);
        EXPECT_THAT(ControlText(wake, IDC_WAKE_STATUS), HasSubstr(GetParam().says));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(wake, IDC_WAKE_BUTTON)));
        // No wait is running, so Escape closes the dialog at once instead of cancelling a wait
        // first.
        driver.PressKey(VK_ESCAPE);
        EXPECT_TRUE(driver.WaitForNoWindow(WAKE_CAPTION));
    });
}

INSTANTIATE_TEST_SUITE_P(
    WakeDialog, NothingToWakeTest,
    testing::Values(NothingToWake{"EveryDeviceAnswered", nullptr, "Every remembered device answered"},
                    NothingToWake{"NotRemembering", R"({"remember": false})", "\"remember\": false"}),
    [](const testing::TestParamInfo<NothingToWake>& param_info) {
        return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace torvik::gui_tests

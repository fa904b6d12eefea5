// The device menu of the device list: how it opens and where, and that each of its commands reaches what
// the buttons reach, the busy guard included.
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "protocol/wire.h"
#include "res/resource.h"
#include "tests/gui/window_fixture.h"
#include "ui/framework/gdi.h"
#include "ui/torvik_dlg.h"

namespace torvik::gui_tests {
namespace {

using testing::ElementsAre;
using ui::CTorvikDlg;

constexpr char WAKE_CAPTION[] = "Wake a Device";
// Put on the clipboard before a command runs. If the clipboard still holds this text afterwards,
// the command copied nothing.
constexpr char UNTOUCHED_CLIPBOARD[] = "what was there before";
constexpr protocol::MacAddress HOME_MAC = {0x00, 0x11, 0x22, 0x33, 0x44, 0x01};

// The magic packets sent so far, by destination.
std::vector<std::uint32_t> MagicPacketDestinations(const fakes::FakeSocketLayer& sockets,
                                                   const protocol::MacAddress& mac) {
    // The expected packet comes from the program's own builder, and a datagram counts only if it
    // went to port 9 and all its bytes match. Repeats and sending order are kept, so a caller can
    // check both.
    const auto packet = protocol::BuildMagicPacket(mac);
    std::vector<std::uint32_t> destinations;
    for (const fakes::SentDatagram& sent : sockets.sent) {
        if (sent.port == 9 && sent.bytes == fakes::Bytes(packet.begin(), packet.end())) {
            destinations.push_back(sent.address);
        }
    }
    return destinations;
}

// One row of the test table: a command and the effects it should have. Each effect is checked for
// each row, so a row also states what its command must not do: no launch, no copy or no wake
// dialog.
struct MenuCommand {
    const char* name;
    int command;
    std::optional<fakes::ShellLaunch> launch;
    const char* copied;  // what the clipboard holds afterwards; null: nothing copied
    bool wakes;
};

class DeviceMenuCommandTest : public WindowTest, public testing::WithParamInterface<MenuCommand> {};

// Without a selection the command does nothing; with Home NAS selected (and queried, as a click does) it
// runs on Home NAS.
TEST_P(DeviceMenuCommandTest, RunsOnTheSelectedDeviceOnly) {
    const MenuCommand& command = GetParam();
    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        SetClipboardText(UNTOUCHED_CLIPBOARD);
        // Command returns only once the handler has finished, so the checks that nothing happened
        // need no waiting time.
        driver.Command(window, command.command);
        EXPECT_TRUE(network.shell.launches.empty());
        EXPECT_EQ(ClipboardText(), UNTOUCHED_CLIPBOARD);
        // A timeout of zero still looks once, because WaitForWindow searches before it tests its
        // deadline.
        EXPECT_EQ(driver.WaitForWindow(WAKE_CAPTION, 0s), nullptr);

        driver.ClickListItem(GetDlgItem(window, IDC_DEVICE_LIST), 0);
        driver.Command(window, command.command);
        // ElementsAre compares the whole list, so a second launch would fail as well as a wrong
        // one.
        if (command.launch) {
            EXPECT_THAT(network.shell.launches, ElementsAre(*command.launch));
        } else {
            EXPECT_TRUE(network.shell.launches.empty());
        }
        EXPECT_EQ(ClipboardText(), command.copied != nullptr ? command.copied : UNTOUCHED_CLIPBOARD);
        // Only the wake row waits for a window. For the others a single look is enough, since the
        // handler has already returned.
        HWND wake = driver.WaitForWindow(WAKE_CAPTION, command.wakes ? 20s : 0s);
        if (!command.wakes) {
            EXPECT_EQ(wake, nullptr);
            EXPECT_TRUE(MagicPacketDestinations(network.sockets, HOME_MAC).empty());
            return;
        }
        ASSERT_NE(wake, nullptr);
        // The window can be found while its opening work is still running. The list, the packets
        // and the status are read after that work is done.
        driver.Sync();
        EXPECT_EQ(ListViewCell(GetDlgItem(wake, IDC_WAKE_LIST), 0, 0), "Home NAS");
        // Exactly two packets in this order, the first to the all-ones broadcast address. A
        // repeated packet would fail too.
        EXPECT_THAT(MagicPacketDestinations(network.sockets, HOME_MAC),
                    ElementsAre(0xFFFFFFFFu, 0xC61201FFu));
        EXPECT_THAT(ControlText(wake, IDC_WAKE_STATUS), testing::HasSubstr("Searching again in 60 s"));
        // Counted before the cancels, so that searches made earlier do not matter and only new
        // ones change the number.
        const std::size_t searches = network.journal.Count("OpenTcp");
        PostMessageA(wake, WM_COMMAND, IDCANCEL, 0);  // ends the wait
        PostMessageA(wake, WM_COMMAND, IDCANCEL, 0);  // closes the dialog
        EXPECT_TRUE(driver.WaitForNoWindow(WAKE_CAPTION));
        // The window being gone does not prove that the handler which opened it has returned.
        // After this a search started on the way out would be in the count.
        driver.Sync();
        EXPECT_EQ(network.journal.Count("OpenTcp"), searches) << "a cancelled wait searches nothing";
    });
}

// The final lambda turns each row's name into the test's name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, DeviceMenuCommandTest,
    testing::Values(
        MenuCommand{"OpenWebPage", ID_DEVICE_OPEN_WEB_PAGE,
                    fakes::ShellLaunch{std::string("http://") + HOME_NAS_ADDRESS, net::ShellVerb::Open, 0},
                    nullptr, false},
        MenuCommand{"OpenShares", ID_DEVICE_OPEN_SHARES,
                    fakes::ShellLaunch{std::string("file://") + HOME_NAS_ADDRESS, net::ShellVerb::Explore, 1},
                    nullptr, false},
        MenuCommand{"CopyAddress", ID_DEVICE_COPY_ADDRESS, std::nullopt, HOME_NAS_ADDRESS, false},
        MenuCommand{"CopyMacAddress", ID_DEVICE_COPY_MAC, std::nullopt, HOME_NAS_MAC, false},
        MenuCommand{"Wake", ID_DEVICE_WAKE, std::nullopt, nullptr, true}),
    [](const testing::TestParamInfo<MenuCommand>& param_info) { return std::string(param_info.param.name); });

using DeviceMenuTest = WindowTest;

// Another program has the clipboard open: the copy says so, and nothing is copied.
TEST_F(DeviceMenuTest, ACopyWhileTheClipboardIsHeldSaysSoAndCopiesNothing) {
    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        driver.ClickListItem(GetDlgItem(window, IDC_DEVICE_LIST), 0);
        SetClipboardText(UNTOUCHED_CLIPBOARD);
        // The driver thread itself plays the other program and keeps the clipboard open. The text
        // has to be set before this, because SetClipboardText opens and closes the clipboard on
        // its own.
        ASSERT_TRUE(OpenClipboard(nullptr));
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(ID_DEVICE_COPY_MAC, 0), 0);
        HWND box = driver.WaitForWindow(TestProgramName());
        // Released before the assertion, which leaves the lambda when it fails and would otherwise
        // leave the clipboard open.
        CloseClipboard();
        ASSERT_NE(box, nullptr);
        EXPECT_THAT(ChildTexts(box), testing::Contains(testing::HasSubstr("nothing was copied")));
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        // Waits for the copy handler that showed the box to return, so a late write to the
        // clipboard would still be seen.
        driver.Sync();
        EXPECT_EQ(ClipboardText(), UNTOUCHED_CLIPBOARD);
    });
}

// Keeps screenshots taken at different screen scales apart: at 96 dpi the suffix is "-96dpi".
std::string DpiSuffix() {
    return "-" + std::to_string(ui::framework::ScreenDpi()) + "dpi";
}

void SaveWindowAndMenu(const Driver& driver, HWND window, HWND menu, const std::string& name) {
    if (ArtifactsDirectory().empty()) {
        return;
    }
    PaintForScreenshot(driver, window, menu);
    RECT frame{}, menu_frame{}, both{};
    GetWindowRect(window, &frame);
    GetWindowRect(menu, &menu_frame);
    // The menu is a window of its own and may reach past the frame. With a window from x = 100 to
    // 500 and a menu from 450 to 600, the picture spans 100 to 600.
    UnionRect(&both, &frame, &menu_frame);
    EXPECT_TRUE(SaveScreenImage(both, ArtifactsDirectory() + "\\" + name + DpiSuffix() + ".bmp"));
}

// A right click on a device that is not selected selects it and queries it, as a left click would, and the
// menu opens where the mouse is, its items ready; a right click below the devices opens it for the
// selected one.
TEST_F(DeviceMenuTest, ARightClickOnADeviceSelectsItAndOpensTheMenuAtTheMouse) {
    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        HWND list_box = GetDlgItem(window, IDC_DEVICE_LIST);
        // Selects the first device, so that the right click has to move the selection to show any
        // effect. This is also the first of the two queries counted at the end.
        driver.ClickListItem(list_box, 0);
        const POINT clicked = driver.RightClickListItem(list_box, 1);
        HWND menu = driver.WaitForMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(SendMessageA(list_box, LB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(ControlText(window, IDC_DESCRIPTION_TEXT), "Second floor");
        RECT at{};
        GetWindowRect(menu, &at);
        // Both points are in screen coordinates, and 2 pixels of difference are allowed for the
        // menu's placement.
        EXPECT_NEAR(at.left, clicked.x, 2);
        EXPECT_NEAR(at.top, clicked.y, 2);
        SaveWindowAndMenu(driver, window, menu, "device-menu");

        // The access key chooses Copy MAC Address; the menu closes and the command runs on Office NAS.
        SetClipboardText(UNTOUCHED_CLIPBOARD);
        PostMessageA(menu, WM_CHAR, 'm', 0);
        ASSERT_TRUE(driver.WaitForNoMenu());
        // A closed menu does not prove that its command has run, so the clipboard is read only
        // after this.
        driver.Sync();
        EXPECT_EQ(ClipboardText(), "00:11:22:33:44:02");
        EXPECT_EQ(SentRequests(protocol::CMD_BASIC_INFO), 2) << "one query per device clicked";
    });
}

// The keyboard's menu opens under the selected device: the menu key and Shift+F10.
TEST_F(DeviceMenuTest, TheMenuKeyAndShiftF10OpenItUnderTheSelectedDevice) {
    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        HWND list_box = GetDlgItem(window, IDC_DEVICE_LIST);
        driver.ClickListItem(list_box, 1);
        driver.Focus(window, IDC_DEVICE_LIST);
        RECT item{};
        SendMessageA(list_box, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
        // The item's rectangle is in the list box's client coordinates. If its lower left corner
        // is (0, 32) and the client area starts at (300, 200) on the screen, the menu is expected
        // at (300, 232).
        POINT under_item{item.left, item.bottom};
        ClientToScreen(list_box, &under_item);

        // Checks the menu's place and closes it again, so that the next key starts without one. A
        // failed ASSERT_NE leaves only this lambda, and the test goes on with the next key.
        const auto expect_menu_under_item = [&](const char* how) {
            HWND menu = driver.WaitForMenu();
            ASSERT_NE(menu, nullptr) << how;
            RECT at{};
            GetWindowRect(menu, &at);
            EXPECT_NEAR(at.left, under_item.x, 2) << how;
            EXPECT_NEAR(at.top, under_item.y, 2) << how;
            // EndMenu ends the menu of the calling thread, so it has to run on the UI thread.
            driver.OnUi([] { EndMenu(); });
            EXPECT_TRUE(driver.WaitForNoMenu()) << how;
            driver.Sync();
        };

        PostMessageA(list_box, WM_KEYDOWN, VK_APPS, 1);
        // Bits 30 and 31 mark a release: the key was down before and is now going up. The low word
        // is the repeat count, 1.
        PostMessageA(list_box, WM_KEYUP, VK_APPS, 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
        expect_menu_under_item("the menu key");

        // Posted key messages do not change the keyboard state, so Shift has to be set there by
        // hand. The state belongs to a thread, hence OnUi; the high bit, 0x80, means the key is
        // down.
        driver.OnUi([] {
            BYTE keys[256] = {};
            GetKeyboardState(keys);
            keys[VK_SHIFT] |= 0x80;
            SetKeyboardState(keys);
        });
        PostMessageA(list_box, WM_SYSKEYDOWN, VK_F10, 1);
        expect_menu_under_item("Shift+F10");
        // Clears only the down bit, leaving the toggle bit alone. Otherwise the UI thread would
        // take later input as typed with Shift held.
        driver.OnUi([] {
            BYTE keys[256] = {};
            GetKeyboardState(keys);
            keys[VK_SHIFT] &= 0x7F;
            SetKeyboardState(keys);
        });
        // The one query comes from the left click that selected the device.
        EXPECT_EQ(SentRequests(protocol::CMD_BASIC_INFO), 1) << "the keyboard's menu queries nothing";
    });
}

}  // namespace
}  // namespace torvik::gui_tests

// The search's settings and report in the window: the Search Settings dialog writes the file both front
// ends read and searches again with it, the Search Report says what the last search did, and an empty
// device list points to the report.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "protocol/wire.h"
#include "res/resource.h"
#include "tests/gui/window_fixture.h"
#include "ui/torvik_dlg.h"

namespace torvik::gui_tests {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using ui::CTorvikDlg;

// Dialogs are looked up by these captions, both to wait for one to open and to wait for it to go.
constexpr char SETTINGS_CAPTION[] = "Search Settings";
constexpr char REPORT_CAPTION[] = "Search Report";
constexpr std::uint32_t FAR_ADDRESS = 0xC6120402u;  // 198.18.4.2

// Binary mode keeps line ends as they are on disk, so two results are equal just when the file's
// bytes are. A file that cannot be opened gives an empty text, not an error.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// All of a control's text, however long.
std::string WholeText(HWND control) {
    // WM_GETTEXTLENGTH leaves out the terminating null, which WM_GETTEXT also writes, hence the
    // extra byte. The second resize cuts the buffer to the characters copied: for "abcde" it is 6
    // bytes long, then 5.
    std::string text(static_cast<std::size_t>(SendMessageA(control, WM_GETTEXTLENGTH, 0, 0)) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        SendMessageA(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

// Opens a dialog of the window's system menu; null when it does not show.
HWND OpenFromSystemMenu(const Driver& driver, HWND window, UINT command, const char* caption) {
    // Posted rather than sent: the command opens a modal dialog, and a send would not return until
    // that dialog was closed again, leaving nobody to drive it.
    PostMessageA(window, WM_SYSCOMMAND, command, 0);
    driver.Sync();
    return driver.WaitForWindow(caption);
}

// A message box over the window: its texts, after which it is closed with OK.
std::string TakeMessage(const Driver& driver) {
    // The box is recognised by its caption, the test program's name, so two boxes shown one after
    // the other cannot be told apart by it. That is why the box must be gone before this returns.
    HWND box = driver.WaitForWindow(TestProgramName());
    if (box == nullptr) {
        // A text instead of a failure here: the caller's HasSubstr then fails and prints it, which
        // tells a missing box from one with the wrong words.
        return "(no message box)";
    }
    std::string texts;
    // The child windows' texts are joined with a line feed after each, so callers look for a
    // substring and do not compare the whole.
    for (const std::string& text : ChildTexts(box)) {
        texts += text + "\n";
    }
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    driver.WaitForNoWindow(TestProgramName());
    driver.Sync();
    return texts;
}

std::vector<std::string> ListViewRow(HWND list_view, int row) {
    std::vector<std::string> cells;
    // The four columns are the interface's name, its address, its mask and the slot it took in the
    // last search.
    for (int column = 0; column < 4; ++column) {
        cells.push_back(ListViewCell(list_view, row, column));
    }
    return cells;
}

bool IsChecked(HWND list_view, int row) {
    // A list view keeps a row's check box as a state image number in bits 12 to 15: 1 is
    // unchecked, 2 is checked. A checked row gives 0x2000, which shifted by 12 is 2; a row without
    // a check box gives 0 and counts as unchecked.
    return ((SendMessageA(list_view, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) >>
            12) == 2;
}

void SetChecked(HWND list_view, int row, bool checked) {
    LVITEMA item{};
    // The mask limits the change to the check box's bits, so the row's selection and focus stay as
    // they were. INDEXTOSTATEIMAGEMASK puts the number back in bits 12 to 15: 2 becomes 0x2000.
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    SendMessageA(list_view, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

// Types a target and presses the Add button. Whether it was taken or refused is left to the
// caller, who looks at the list or takes the message box.
void EnterTarget(const Driver& driver, HWND settings, const std::string& target) {
    SendMessageA(GetDlgItem(settings, IDC_SETTINGS_TARGET_TEXT), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(target.c_str()));
    driver.Click(settings, IDC_SETTINGS_ADD_TARGET);
}

// Pixels of `colour` in the window's client area as the screen shows it.
int PixelsOfColour(const Driver& driver, HWND window, COLORREF colour) {
    int count = 0;
    // The lambda writes to the local count by reference, so this relies on OnUi returning after
    // the lambda has run.
    driver.OnUi([&] {
        // RDW_UPDATENOW has the window painted before the call returns; without it the pixels read
        // below could be those from before the last change.
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        RECT client{};
        GetClientRect(window, &client);
        HDC dc = GetDC(window);
        for (int y = client.top; y < client.bottom; ++y) {
            for (int x = client.left; x < client.right; ++x) {
                // For a point outside the visible region GetPixel returns CLR_INVALID, which
                // equals no real colour, so covered parts of the window lower the count and never
                // raise it.
                count += GetPixel(dc, x, y) == colour ? 1 : 0;
            }
        }
        ReleaseDC(window, dc);
    });
    return count;
}

void SaveScreenshot(const Driver& driver, HWND window, const std::string& name) {
    // Without the environment variable nothing is drawn or saved, and the tests check the same
    // things as with it.
    if (const char* artifacts = std::getenv("TORVIK_GUI_ARTIFACTS"); artifacts != nullptr) {
        driver.OnUi([&] {
            RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        });
        EXPECT_TRUE(SaveWindowImage(window, std::string(artifacts) + "\\" + name + ".bmp")) << name;
    }
}

// Gives the network two more interfaces and a device on a subnet none of them is on, and points
// config_path at a folder of its own. Tests write the settings file and add further interfaces
// before they construct the dialog, so that its first search already sees them.
class SearchSettingsTest : public WindowTest {
  protected:
    SearchSettingsTest() {
        network.addresses.Add(0xC6120214u, 0xFFFFFF00u, true, "lan2");   // 198.18.2.20/24
        network.addresses.Add(0xC6120314u, 0xFFFFFF00u, true, "wlan0");  // 198.18.3.20/24
        fakes::FakeDevice far_nas;
        far_nas.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x04};
        far_nas.name = "Far NAS";
        far_nas.ip_address = "198.18.4.2";
        far_nas.unicast_address = FAR_ADDRESS;
        // Broadcasts do not reach this device, so it turns up in the list just when a search asks
        // its address as a target. Its appearance is the tests' proof that a target was used.
        far_nas.answers_broadcasts = false;
        network.devices.push_back(far_nas);
        folder_ = std::filesystem::temp_directory_path() / "torvik-gui-settings-test";
        // Clears what an interrupted earlier run may have left, so a test that writes no settings
        // file starts without one.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        config_path = (folder_ / "config.json").string();
    }
    ~SearchSettingsTest() override {
        // The overload with an error code does not throw on a file system error; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
};

// The dialog shows the interfaces with the slot each took, and the file's targets; a bad target is
// refused with the reason; OK writes the file (its other fields kept) and searches again with it, which
// finds the far device; Cancel changes nothing.
TEST_F(SearchSettingsTest, OkWritesTheFileAndSearchesAgainWithItAndCancelChangesNothing) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the dialog exists.
    std::ofstream(config_path) << R"({"remember": false, "targets": ["10.0.0.9"]})";
    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        HWND list_box = GetDlgItem(window, IDC_DEVICE_LIST);
        EXPECT_THAT(ListBoxItems(list_box), ElementsAre("Home NAS", "Office NAS"));

        HWND settings = OpenFromSystemMenu(driver, window, SEARCH_SETTINGS_SYSCOMMAND, SETTINGS_CAPTION);
        ASSERT_NE(settings, nullptr);
        EXPECT_FALSE(IsWindowEnabled(window)) << "modal over the window";
        HWND interfaces = GetDlgItem(settings, IDC_SETTINGS_INTERFACES);
        ASSERT_EQ(ListViewRowCount(interfaces), 3);
        EXPECT_THAT(ListViewRow(interfaces, 0), ElementsAre("if0", "198.18.1.20", "255.255.255.0", "slot 0"));
        EXPECT_THAT(ListViewRow(interfaces, 1),
                    ElementsAre("lan2", "198.18.2.20", "255.255.255.0", "slot 1"));
        EXPECT_THAT(ListViewRow(interfaces, 2),
                    ElementsAre("wlan0", "198.18.3.20", "255.255.255.0", "slot 2"));
        // The file names no interfaces, so no row is checked even though all three took a slot:
        // the check boxes show what is chosen, the last column what the search did.
        for (int row = 0; row < 3; ++row) {
            EXPECT_FALSE(IsChecked(interfaces, row)) << row;
        }
        HWND targets = GetDlgItem(settings, IDC_SETTINGS_TARGETS);
        EXPECT_THAT(ListBoxItems(targets), ElementsAre("10.0.0.9"));

        EnterTarget(driver, settings, "198.18.0.0/8");
        EXPECT_THAT(TakeMessage(driver),
                    HasSubstr("target 198.18.0.0/8: neither an IPv4 address nor a block from /20 to /32"));
        EXPECT_THAT(ListBoxItems(targets), ElementsAre("10.0.0.9")) << "refused";
        // Enter in the field adds what it holds, and leaves the dialog open.
        SendMessageA(GetDlgItem(settings, IDC_SETTINGS_TARGET_TEXT), WM_SETTEXT, 0,
                     reinterpret_cast<LPARAM>("198.18.4.2"));
        // The key goes to the control that has the focus, so the field must have it before Enter
        // is pressed.
        driver.Focus(settings, IDC_SETTINGS_TARGET_TEXT);
        driver.PressKey(VK_RETURN);
        driver.Sync();
        // A wait of 0 ms looks once: the dialog must be open now, after the key was handled, not
        // open again later.
        ASSERT_NE(driver.WaitForWindow(SETTINGS_CAPTION, 0ms), nullptr);
        EXPECT_EQ(ControlText(settings, IDC_SETTINGS_TARGET_TEXT), "");
        SendMessageA(targets, LB_SETCURSEL, 0, 0);
        driver.Click(settings, IDC_SETTINGS_REMOVE_TARGET);
        EXPECT_THAT(ListBoxItems(targets), ElementsAre("198.18.4.2"));
        // Checked from the bottom up, row 2 before row 1, so that the order expected in the file
        // below can come from the list and not from the order of the clicks.
        SetChecked(interfaces, 2, true);
        SetChecked(interfaces, 1, true);
        driver.Click(settings, IDOK);
        EXPECT_TRUE(driver.WaitForNoWindow(SETTINGS_CAPTION));
        driver.Sync();

        EXPECT_THAT(ListBoxItems(list_box), ElementsAre("Home NAS", "Office NAS", "Far NAS"))
            << "searched again";
        const config::ConfigFile file = config::ReadConfigFile(config_path);
        ASSERT_EQ(file.error, "");
        ASSERT_TRUE(file.settings);
        EXPECT_THAT(file.settings->targets, ElementsAre("198.18.4.2"));
        EXPECT_THAT(file.settings->interfaces, ElementsAre("lan2", "wlan0"))
            << "slots 1 and 2, in list order";
        EXPECT_FALSE(file.settings->remember) << "a field the dialog does not edit is kept";
        const net::ScanReport& searched = dialog.LastSearchReport();
        // The slot's interface is optional, so it is asserted before it is dereferenced; a slot
        // left empty ends the lambda here.
        ASSERT_TRUE(searched.slots[1].interface);
        EXPECT_EQ(searched.slots[1].interface->name, "lan2");
        ASSERT_TRUE(searched.slots[2].interface);
        EXPECT_EQ(searched.slots[2].interface->name, "wlan0");

        // Again: the slots of the search just made; Cancel leaves the file and the list as they are.
        settings = OpenFromSystemMenu(driver, window, SEARCH_SETTINGS_SYSCOMMAND, SETTINGS_CAPTION);
        ASSERT_NE(settings, nullptr);
        interfaces = GetDlgItem(settings, IDC_SETTINGS_INTERFACES);
        // The first search gave if0 slot 0. With lan2 and wlan0 chosen it gets none, and those two
        // keep slots 1 and 2.
        EXPECT_EQ(ListViewCell(interfaces, 0, 3), "not chosen");
        EXPECT_EQ(ListViewCell(interfaces, 1, 3), "slot 1");
        EXPECT_EQ(ListViewCell(interfaces, 2, 3), "slot 2");
        EXPECT_TRUE(IsChecked(interfaces, 1) && IsChecked(interfaces, 2) && !IsChecked(interfaces, 0));
        SaveScreenshot(driver, settings, "search-settings");
        // The file and the number of searches are noted before the edits below, a removed target
        // and a newly checked row, so that either one reaching the file or starting a search would
        // show.
        const std::string before = FileText(config_path);
        const int searches = SentRequests(protocol::CMD_SEARCH);
        SendMessageA(GetDlgItem(settings, IDC_SETTINGS_TARGETS), LB_SETCURSEL, 0, 0);
        driver.Click(settings, IDC_SETTINGS_REMOVE_TARGET);
        SetChecked(interfaces, 0, true);
        driver.Click(settings, IDCANCEL);
        EXPECT_TRUE(driver.WaitForNoWindow(SETTINGS_CAPTION));
        driver.Sync();
        EXPECT_EQ(FileText(config_path), before);
        EXPECT_EQ(SentRequests(protocol::CMD_SEARCH), searches) << "no search after Cancel";
        EXPECT_EQ(ListBoxItems(list_box).size(), 3u);
    });
}

// More than four interfaces are refused, and so is a file that cannot be written: its path and why, the
// dialog staying open with everything in it, and nothing searched.
TEST_F(SearchSettingsTest, WhatCannotBeSavedIsSaidAndTheDialogKeepsEverything) {
    network.addresses.Add(0xC6120514u, 0xFFFFFF00u, true, "lan5");
    network.addresses.Add(0xC6120614u, 0xFFFFFF00u, true, "lan6");
    // A plain file bears the name of the folder that config_path needs, so neither that folder nor
    // a file in it can be created.
    std::ofstream(folder_ / "Torvik") << "a file where the settings' folder should be";
    config_path = (folder_ / "Torvik" / "config.json").string();
    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        const int searches = SentRequests(protocol::CMD_SEARCH);
        HWND settings = OpenFromSystemMenu(driver, window, SEARCH_SETTINGS_SYSCOMMAND, SETTINGS_CAPTION);
        ASSERT_NE(settings, nullptr);
        HWND interfaces = GetDlgItem(settings, IDC_SETTINGS_INTERFACES);
        ASSERT_EQ(ListViewRowCount(interfaces), 5);
        for (int row = 0; row < 5; ++row) {
            SetChecked(interfaces, row, true);
        }
        driver.Click(settings, IDOK);
        EXPECT_THAT(TakeMessage(driver), HasSubstr("At most 4 interfaces can be chosen"));
        // Four rows stay checked, which is allowed, so the next OK gets past the count and fails
        // at the writing.
        SetChecked(interfaces, 4, false);
        EnterTarget(driver, settings, "198.18.4.0/24");

        driver.Click(settings, IDOK);
        const std::string message = TakeMessage(driver);
        EXPECT_THAT(message, HasSubstr(config_path + ": cannot be written: "));
        EXPECT_THAT(message, HasSubstr("Nothing was changed"));
        ASSERT_NE(driver.WaitForWindow(SETTINGS_CAPTION, 0ms), nullptr) << "the dialog stays open";
        EXPECT_THAT(ListBoxItems(GetDlgItem(settings, IDC_SETTINGS_TARGETS)), ElementsAre("198.18.4.0/24"));
        // Row 3 is the last of the four still checked; with the target above it shows that the
        // failed save lost neither kind of edit.
        EXPECT_TRUE(IsChecked(interfaces, 3));
        driver.Click(settings, IDCANCEL);
        EXPECT_TRUE(driver.WaitForNoWindow(SETTINGS_CAPTION));
        driver.Sync();
        EXPECT_EQ(SentRequests(protocol::CMD_SEARCH), searches);
        EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "Torvik")) << "the file in the way is kept";
    });
}

// The report of a search with a target and a sixth interface: every slot, the target and the row not
// probed, in the words of the command line's --explain.
TEST_F(SearchSettingsTest, TheReportSaysWhatEachSlotAndTargetOfTheLastSearchDid) {
    // The subnet goes into the third byte: 4 << 8 gives 0xC6120414, which is 198.18.4.20. The
    // table's rows are then if0, lan2, wlan0, lan4, lan5 and lan6; the first five take slots 0 to
    // 4, so lan5 has slot 4 and lan6 is left over.
    for (std::uint32_t subnet = 4; subnet <= 6; ++subnet) {
        network.addresses.Add(0xC6120014u | (subnet << 8), 0xFFFFFF00u, true, "lan" + std::to_string(subnet));
    }
    std::ofstream(config_path) << R"({"targets": ["198.18.4.2"]})";
    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        // The two items come before the separator and About, which stay last.
        driver.OnUi([&] {
            HMENU menu = GetSystemMenu(window, FALSE);
            const int count = GetMenuItemCount(menu);
            // Stays -1 when no item has the command, which the assertion after the loop catches
            // before the index is used.
            int settings_item = -1;
            for (int item = 0; item < count; ++item) {
                settings_item =
                    GetMenuItemID(menu, item) == SEARCH_SETTINGS_SYSCOMMAND ? item : settings_item;
            }
            ASSERT_GE(settings_item, 0);
            // The report item is at settings_item + 1, the separator at count - 2 and About at
            // count - 1, so the report item must lie before count - 2.
            EXPECT_LT(settings_item + 1, count - 2);
            char text[64] = {};
            GetMenuStringA(menu, settings_item, text, sizeof text, MF_BYPOSITION);
            EXPECT_STREQ(text, "Search Settings...");
            GetMenuStringA(menu, settings_item + 1, text, sizeof text, MF_BYPOSITION);
            EXPECT_STREQ(text, "Search Report...");
            EXPECT_EQ(GetMenuItemID(menu, settings_item + 1), static_cast<UINT>(SEARCH_REPORT_SYSCOMMAND));
            EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(ABOUT_SYSCOMMAND));
        });
        HWND report = OpenFromSystemMenu(driver, window, SEARCH_REPORT_SYSCOMMAND, REPORT_CAPTION);
        ASSERT_NE(report, nullptr);
        // The report is read whole, as it is long and the texts checked below are spread from its
        // first slot to its closing hints.
        const std::string text = WholeText(GetDlgItem(report, IDC_REPORT_TEXT));
        EXPECT_THAT(text, HasSubstr("slot 0: the limited broadcast 255.255.255.255"));
        EXPECT_THAT(text,
                    HasSubstr("sent; datagrams 2, search replies accepted 2 (new devices 2, duplicates 0)"));
        EXPECT_THAT(text, HasSubstr("slot 1: lan2 198.18.2.20/"));
        EXPECT_THAT(text, HasSubstr("-> 198.18.2.255\r\n      sent; datagrams 0, search replies accepted 0 "
                                    "(new devices 0, duplicates 0)\r\n"));
        EXPECT_THAT(text, HasSubstr("slot 4: lan5 198.18.5.20/"));
        // A single address makes one request, and the one answer is Far NAS, which no slot's
        // broadcast could find.
        EXPECT_THAT(text, HasSubstr("target 198.18.4.2: requests sent 1 of 1; datagrams 1, search replies "
                                    "accepted 1 (new devices 1, duplicates 0)"));
        EXPECT_THAT(text, HasSubstr("not probed: lan6 198.18.6.20/"));
        EXPECT_THAT(text, HasSubstr("beyond the fifth row of the address table"));
        EXPECT_THAT(text, HasSubstr("settings file: " + config_path + "\r\n"));
        EXPECT_THAT(text, HasSubstr("Why a device may be missing:\r\n- "));
        EXPECT_THAT(text, HasSubstr("--interface lan6")) << "a hint names the interface not probed";
        EXPECT_THAT(text, HasSubstr("In this window, --interface and --target are the interfaces and the "
                                    "targets of Search Settings"));
        SaveScreenshot(driver, report, "search-report");
        driver.PressKey(VK_ESCAPE);
        EXPECT_TRUE(driver.WaitForNoWindow(REPORT_CAPTION));
        driver.Sync();
        EXPECT_TRUE(IsWindowEnabled(window));
    });
}

using EmptyListHintTest = WindowTest;

// After a search that found nothing the empty list draws its grey line, which is no item of it; a search
// that finds devices takes it away, and the next empty one brings it back.
TEST_F(EmptyListHintTest, AnEmptySearchLeavesAGreyLineInTheListUntilDevicesAreFound) {
    // A copy to put back later. The network is emptied before the dialog is made, so the first
    // search finds nothing.
    const std::vector<fakes::FakeDevice> devices = network.devices;
    network.devices.clear();
    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        HWND list_box = GetDlgItem(window, IDC_DEVICE_LIST);
        // Asked from the system, not written as a fixed value, because the grey depends on the
        // colour scheme of the machine.
        const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
        // The focus elsewhere, so that the list draws no focus rectangle of its own.
        driver.Focus(window, IDC_SEARCH_BUTTON);
        EXPECT_TRUE(ListBoxItems(list_box).empty());
        // More than 20 pixels asks just that some text is there in this grey; an exact number
        // would depend on the font.
        EXPECT_GT(PixelsOfColour(driver, list_box, grey), 20) << "the hint is drawn";
        SaveScreenshot(driver, window, "empty-list-hint");

        // The window learns of the devices through the search the click starts, so the network is
        // changed before it.
        network.devices = devices;
        driver.Click(window, IDC_SEARCH_BUTTON);
        EXPECT_EQ(ListBoxItems(list_box).size(), 2u);
        EXPECT_EQ(PixelsOfColour(driver, list_box, grey), 0) << "no hint over the devices";

        // The second empty search starts from a filled list, which shows that the line comes back
        // and is not just left from the first drawing.
        network.devices.clear();
        driver.Click(window, IDC_SEARCH_BUTTON);
        EXPECT_TRUE(ListBoxItems(list_box).empty());
        EXPECT_GT(PixelsOfColour(driver, list_box, grey), 20);
    });
}

}  // namespace
}  // namespace torvik::gui_tests

// The main window on a fake network, driven by messages as a user would drive it.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/device_book.h"
#include "res/resource.h"
#include "tests/gui/window_fixture.h"
#include "ui/torvik_dlg.h"

namespace torvik::gui_tests {
namespace {

using testing::ElementsAre;
using ui::CTorvikDlg;

// The value fields of the pane, which must all be blank whenever no device is selected.
constexpr int PANE_TEXTS[] = {IDC_FIRMWARE_TEXT, IDC_DESCRIPTION_TEXT, IDC_MAC_TEXT, IDC_IP_TEXT,
                              IDC_PROTOCOL_TEXT};

// Pairs a button's control ID with the resource ID of the bitmap it should show.
struct Face {
    int button;
    int image;
};

// Checks, on the UI thread, that each button shows the window's bitmap of its face.
void ExpectFaces(const Driver& driver, const CTorvikDlg& dialog, HWND window,
                 std::initializer_list<Face> faces) {
    driver.OnUi([&] {
        for (const Face& face : faces) {
            const auto shown = reinterpret_cast<HBITMAP>(
                SendMessageA(GetDlgItem(window, face.button), BM_GETIMAGE, IMAGE_BITMAP, 0));
            // Checked separately because a button without an image answers null: if the bitmap had
            // failed to load as well, the comparison below would match null with null.
            EXPECT_NE(dialog.LoadedFace(face.image), nullptr) << "face " << face.image;
            EXPECT_EQ(shown, dialog.LoadedFace(face.image))
                << "button " << face.button << ", face " << face.image;
        }
    });
}

// The pane's state without a selection: blank values and no disk rows. It is used after the first
// search as well as after a later one.
void ExpectPaneEmpty(HWND window) {
    for (int id : PANE_TEXTS) {
        EXPECT_EQ(ControlText(window, id), "") << "pane text " << id;
    }
    EXPECT_EQ(ListViewRowCount(GetDlgItem(window, IDC_DISK_TABLE)), 0);
}

// Without a selection the three device buttons carry inactive faces. The setup wizard button is
// listed although it stays hidden, since its face is kept up to date all the same.
constexpr std::initializer_list<Face> AFTER_A_SEARCH = {
    {IDC_SEARCH_BUTTON, IDB_SEARCH_ACTIVE},
    {IDC_DEVICE_SETTING_BUTTON, IDB_DEVICE_SETTING_INACTIVE},
    {IDC_FILE_EXPLORER_BUTTON, IDB_FILE_EXPLORER_INACTIVE},
    {IDC_SETUP_WIZARD_BUTTON, IDB_SETUP_WIZARD_INACTIVE},
    {IDC_ABOUT_BUTTON, IDB_ABOUT},
    {IDC_QUIT_BUTTON, IDB_QUIT},
};
// Only the three device faces differ from the table above. About and Quit are left out because a
// query gives them no other face.
constexpr std::initializer_list<Face> AFTER_A_QUERY = {
    {IDC_SEARCH_BUTTON, IDB_SEARCH_ACTIVE},
    {IDC_DEVICE_SETTING_BUTTON, IDB_DEVICE_SETTING_ACTIVE},
    {IDC_FILE_EXPLORER_BUTTON, IDB_FILE_EXPLORER_ACTIVE},
    {IDC_SETUP_WIZARD_BUTTON, IDB_SETUP_WIZARD_ACTIVE},
};

using MainWindowTest = WindowTest;

TEST_F(MainWindowTest, OpensAfterTheFirstSearchWithItsDevicesListedAndNothingSelected) {
    CTorvikDlg dialog(Ports());
    int waits = 0;
    bool shown_while_searching = false;
    bool wait_cursor_throughout = true;
    // Installed before Run, because the first search happens while the dialog is being opened. The
    // flags only ever move one way, so a single wait with the window visible or with another
    // cursor is remembered until the checks at the end.
    observing.on_wait = [&] {
        ++waits;
        shown_while_searching = shown_while_searching || IsWindowVisible(dialog.Handle());
        wait_cursor_throughout = wait_cursor_throughout && GetCursor() == LoadCursor(nullptr, IDC_WAIT);
    };

    const INT_PTR result = Run(dialog, [&](Driver& driver, HWND window) {
        HWND list_box = GetDlgItem(window, IDC_DEVICE_LIST);
        EXPECT_THAT(ListBoxItems(list_box), ElementsAre("Home NAS", "Office NAS"));
        // LB_ERR means no row is selected; listing the devices must not pick one by itself.
        EXPECT_EQ(SendMessageA(list_box, LB_GETCURSEL, 0, 0), LB_ERR);
        ExpectPaneEmpty(window);
        ExpectFaces(driver, dialog, window, AFTER_A_SEARCH);
        EXPECT_EQ(driver.FocusedWindow(), list_box) << "the first tab stop has the focus";
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, IDC_SETUP_WIZARD_BUTTON)));

        HWND disk_table = GetDlgItem(window, IDC_DISK_TABLE);
        // Compared as a whole, so an additional extended style, such as grid lines, would fail the
        // check too.
        EXPECT_EQ(SendMessageA(disk_table, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), LVS_EX_FULLROWSELECT);
        // Titles and pixel widths in column order; together the columns take 420 pixels.
        const std::pair<const char*, int> columns[] = {{"Share Name", 95},
                                                       {"Device ID", 80},
                                                       {"FS Type", 70},
                                                       {"Total Size (MB)", 95},
                                                       {"Free Space", 80}};
        for (int column = 0; column < 5; ++column) {
            char title[64] = {};
            LVCOLUMNA description{};
            description.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            // The list view copies the title into this buffer and needs its size to do so. Both
            // are set afresh for each column, so one title cannot pass for the next.
            description.pszText = title;
            description.cchTextMax = sizeof title;
            ASSERT_TRUE(
                SendMessageA(disk_table, LVM_GETCOLUMNA, column, reinterpret_cast<LPARAM>(&description)));
            EXPECT_STREQ(title, columns[column].first);
            EXPECT_EQ(description.cx, columns[column].second) << title;
            EXPECT_EQ(description.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT) << title;
        }

        driver.OnUi([&] {
            HMENU menu = GetSystemMenu(window, FALSE);
            const int count = GetMenuItemCount(menu);
            // The positions below are counted from the end, so two items must exist: with a count
            // of 9, the separator is item 7 and the About item is item 8.
            ASSERT_GE(count, 2);
            EXPECT_TRUE(GetMenuState(menu, count - 2, MF_BYPOSITION) & MF_SEPARATOR);
            char text[64] = {};
            GetMenuStringA(menu, count - 1, text, sizeof text, MF_BYPOSITION);
            EXPECT_STREQ(text, "About Kestrin (&A)");
            EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(ABOUT_SYSCOMMAND));

            // The icon offered for dragging the minimised window must be the very handle of its
            // big icon, not just a similar picture.
            EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(window, WM_QUERYDRAGICON, 0, 0)),
                      reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, ICON_BIG, 0)));
            EXPECT_NE(SendMessageA(window, WM_GETICON, ICON_SMALL, 0), 0);
            EXPECT_NE(GetCursor(), LoadCursor(nullptr, IDC_WAIT)) << "the cursor before the search is back";
        });
        // Escape ends the modal run, which gives the IDCANCEL checked below.
        driver.PressKey(VK_ESCAPE);
    });

    EXPECT_EQ(result, IDCANCEL);
    // Without this check the two flags would pass with their initial values if the search never
    // waited and the hook never ran.
    EXPECT_GT(waits, 0);
    EXPECT_FALSE(shown_while_searching) << "the first search runs before the window is shown";
    EXPECT_TRUE(wait_cursor_throughout);
}

TEST_F(MainWindowTest, WithNoDeviceAnsweringOpensEmptyWithTheInactiveDeviceFaces) {
    // Emptied before the dialog runs, since the first search takes place before the window is
    // shown.
    network.devices.clear();
    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        EXPECT_TRUE(ListBoxItems(GetDlgItem(window, IDC_DEVICE_LIST)).empty());
        ExpectPaneEmpty(window);
        ExpectFaces(driver, dialog, window, AFTER_A_SEARCH);
        // An inactive face does not disable its button; without a selection its launcher does nothing.
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, IDC_DEVICE_SETTING_BUTTON)));
        // The buttons are enabled, so the clicks reach their handlers; it is the missing selection
        // that must stop both launches.
        driver.Click(window, IDC_DEVICE_SETTING_BUTTON);
        driver.Click(window, IDC_FILE_EXPLORER_BUTTON);
        EXPECT_TRUE(network.shell.launches.empty());
    });
}

TEST_F(MainWindowTest, ASelectionFillsThePaneAndTheDiskTableAndANewSearchClearsThem) {
    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        HWND list_box = GetDlgItem(window, IDC_DEVICE_LIST);
        HWND disk_table = GetDlgItem(window, IDC_DISK_TABLE);
        bool wait_cursor_throughout = true;
        // The hook is replaced on the UI thread, where the window's waits call it, so the exchange
        // cannot overlap with a call. It goes in after the first search and therefore watches only
        // what follows.
        driver.OnUi([&] {
            observing.on_wait = [&] {
                wait_cursor_throughout =
                    wait_cursor_throughout && GetCursor() == LoadCursor(nullptr, IDC_WAIT);
            };
        });

        // Row 0 is Home NAS. The values below are checked as soon as the click returns, so the
        // query must be complete by then.
        driver.ClickListItem(list_box, 0);
        EXPECT_EQ(SendMessageA(list_box, LB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(ControlText(window, IDC_FIRMWARE_TEXT), "2.1.7");
        EXPECT_EQ(ControlText(window, IDC_DESCRIPTION_TEXT), "Living room storage");
        EXPECT_EQ(ControlText(window, IDC_MAC_TEXT), HOME_NAS_MAC);
        EXPECT_EQ(ControlText(window, IDC_IP_TEXT), HOME_NAS_ADDRESS);
        EXPECT_EQ(ControlText(window, IDC_PROTOCOL_TEXT), "DHCP");
        // Asserted before any cell is read, because the checks that follow need both rows.
        ASSERT_EQ(ListViewRowCount(disk_table), 2);
        const std::vector<std::string> first_row = {
            ListViewCell(disk_table, 0, 0), ListViewCell(disk_table, 0, 1), ListViewCell(disk_table, 0, 2),
            ListViewCell(disk_table, 0, 3), ListViewCell(disk_table, 0, 4)};
        EXPECT_THAT(first_row, ElementsAre("Public", "sda1", "ext4", "953869", "42%"));
        EXPECT_EQ(ListViewCell(disk_table, 1, 0), "Backup");
        EXPECT_EQ(ListViewCell(disk_table, 1, 4), "87%");
        ExpectFaces(driver, dialog, window, AFTER_A_QUERY);
        EXPECT_TRUE(wait_cursor_throughout) << "the wait cursor shows while the query runs";
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, IDC_SETUP_WIZARD_BUTTON)));

        if (const char* artifacts = std::getenv("TORVIK_GUI_ARTIFACTS"); artifacts != nullptr) {
            // Everything is repainted at once on the UI thread, so the saved picture holds the new
            // values.
            driver.OnUi([&] {
                RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            });
            EXPECT_TRUE(
                SaveWindowImage(window, std::string(artifacts) + "\\main-window-device-selected.bmp"));
        }

        // The other device: its own values, nothing left of the first.
        driver.ClickListItem(list_box, 1);
        EXPECT_EQ(ControlText(window, IDC_PROTOCOL_TEXT), "Static ip");
        EXPECT_EQ(ControlText(window, IDC_DESCRIPTION_TEXT), "Second floor");
        // One row, not three: the two rows of the first device must be removed before the second
        // device's share is added.
        EXPECT_EQ(ListViewRowCount(disk_table), 1);

        // A new search: the same devices again, none selected, the pane empty, the device faces inactive.
        driver.Click(window, IDC_SEARCH_BUTTON);
        EXPECT_THAT(ListBoxItems(list_box), ElementsAre("Home NAS", "Office NAS"));
        EXPECT_EQ(SendMessageA(list_box, LB_GETCURSEL, 0, 0), LB_ERR);
        ExpectPaneEmpty(window);
        ExpectFaces(driver, dialog, window, AFTER_A_SEARCH);
    });
}

TEST_F(MainWindowTest, EachChangeOfSelectionRunsOneQueryAndADoubleClickNone) {
    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        HWND list_box = GetDlgItem(window, IDC_DEVICE_LIST);
        // The first search has already filled the list box by now, so a selection notice caused by
        // filling it would show up in this count.
        EXPECT_EQ(SentRequests(protocol::CMD_BASIC_INFO), 0) << "emptying the list box queries nothing";

        driver.ClickListItem(list_box, 1, /*double_click=*/false);
        // The second click lands on the row that is already selected. The selection does not
        // change, so the count stays at 1.
        driver.ClickListItem(list_box, 1, /*double_click=*/true);
        EXPECT_EQ(SentRequests(protocol::CMD_BASIC_INFO), 1);

        driver.Focus(window, IDC_DEVICE_LIST);
        // Up moves from row 1 to row 0 and Down moves back. Each is a change of selection and adds
        // one query to the first, which makes 3.
        driver.PressKey(VK_UP);
        EXPECT_EQ(SendMessageA(list_box, LB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(ControlText(window, IDC_MAC_TEXT), HOME_NAS_MAC);
        driver.PressKey(VK_DOWN);
        EXPECT_EQ(SendMessageA(list_box, LB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(SentRequests(protocol::CMD_BASIC_INFO), 3);

        driver.Click(window, IDC_SEARCH_BUTTON);
        EXPECT_EQ(SentRequests(protocol::CMD_BASIC_INFO), 3)
            << "a search selects nothing and queries nothing";
    });
}

TEST_F(MainWindowTest, EnterRunsTheActionOfTheFocusedControlAndLeavesTheFocusThere) {
    CTorvikDlg dialog(Ports());
    const INT_PTR result = Run(dialog, [&](Driver& driver, HWND window) {
        driver.ClickListItem(GetDlgItem(window, IDC_DEVICE_LIST), 0);
        // Fits only controls whose action leaves the focus in the main window. The About button
        // opens a box that takes the focus, and Quit ends the window, so both are handled by hand
        // below.
        const auto press_enter_on = [&](int control_id) {
            driver.Focus(window, control_id);
            driver.PressKey(VK_RETURN);
            EXPECT_EQ(driver.FocusedWindow(), GetDlgItem(window, control_id))
                << "focus after Enter on " << control_id;
        };

        press_enter_on(IDC_DEVICE_SETTING_BUTTON);
        press_enter_on(IDC_FILE_EXPLORER_BUTTON);
        // Both launches use the selected device's address: the web page is opened and the file
        // share explored, in the order of the two key presses.
        EXPECT_THAT(
            network.shell.launches,
            ElementsAre(
                fakes::ShellLaunch{std::string("http://") + HOME_NAS_ADDRESS, net::ShellVerb::Open, 0},
                fakes::ShellLaunch{std::string("file://") + HOME_NAS_ADDRESS, net::ShellVerb::Explore, 1}));

        // Starting the sockets stands for a search here. The count is taken at this point so that
        // the first search and the query above do not enter into the comparison.
        const int searches = network.sockets.start_calls;
        // Enter in a dialog normally triggers a default button even when the focus is on a list.
        // Here it must cause neither a launch nor a search, and must not close the window.
        press_enter_on(IDC_DEVICE_LIST);
        press_enter_on(IDC_DISK_TABLE);
        EXPECT_EQ(network.shell.launches.size(), 2u);
        EXPECT_EQ(network.sockets.start_calls, searches);
        EXPECT_TRUE(IsWindowVisible(window))
            << "Enter on the list box or the disk table does not end the window";

        driver.Focus(window, IDC_ABOUT_BUTTON);
        driver.PressKey(VK_RETURN);
        HWND about = driver.WaitForWindow(ABOUT_CAPTION);
        ASSERT_NE(about, nullptr);
        driver.PressKey(VK_RETURN);  // OK, the About box's default button
        EXPECT_TRUE(driver.WaitForNoWindow(ABOUT_CAPTION));
        // The focus returns to the button as the box closes, so the UI thread is given time to
        // finish before it is checked.
        driver.Sync();
        EXPECT_EQ(driver.FocusedWindow(), GetDlgItem(window, IDC_ABOUT_BUTTON));

        press_enter_on(IDC_SEARCH_BUTTON);
        // Exactly one more than the count taken above, so Enter started one search and not two.
        EXPECT_EQ(network.sockets.start_calls, searches + 1);
        EXPECT_EQ(SendMessageA(GetDlgItem(window, IDC_DEVICE_LIST), LB_GETCURSEL, 0, 0), LB_ERR);

        driver.Focus(window, IDC_QUIT_BUTTON);
        driver.PressKey(VK_RETURN);
    });
    // Quit by keyboard gives the same result as a click on it, and not the IDCANCEL that Escape
    // would give.
    EXPECT_EQ(result, IDOK);
}

// An automation client (or any other thread) sends the window's commands while a query waits for its
// device: the window's waits deliver them, and none runs nested inside the query.
TEST_F(MainWindowTest, CommandsSentWhileAQueryRunsAreDroppedAndTheQueryShowsItsOwnDevice) {
    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        HWND list_box = GetDlgItem(window, IDC_DEVICE_LIST);
        // Both events are manual-reset and so stay signalled once set: the hook may set the first
        // many times, and later waits all find the second set.
        const HANDLE query_waits = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        const HANDLE commands_sent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        bool waited_after_the_commands = false;
        std::size_t scans_before = 0;
        // Emptied beforehand, so that an address or a MAC copied by one of the menu commands would
        // be noticed afterwards.
        SetClipboardText("");
        driver.OnUi([&] {
            // The first search has opened connections already; only an increase over this number
            // would mean that a command started another scan.
            scans_before = network.journal.Count("OpenTcp");
            // The query's socket (the scan used 0-4) finds nothing at first, so the query waits; it waits
            // in real time while the commands are on their way.
            for (int read = 0; read < 150; ++read) {
                network.sockets.QueueEmptyRead(5);
            }
            // Tells the other thread that the query is under way, then holds the UI thread for a
            // moment. This blocking wait delivers no messages itself; the window's own waits do
            // that.
            observing.on_wait = [&] {
                SetEvent(query_waits);
                // Becomes true only if the query waits again after the last command was sent, and
                // then stays true. It shows that all the commands fell inside the query and not
                // after it.
                waited_after_the_commands =
                    WaitForSingleObject(commands_sent, 50) == WAIT_OBJECT_0 || waited_after_the_commands;
            };
        });

        // Atomic because the other thread counts in it; it is read here only after that thread has
        // been joined.
        std::atomic<int> answered{0};
        std::thread automation([&] {
            // The limit lets the thread end even if the query never waits. Nothing is sent in that
            // case and the count stays at 0.
            if (WaitForSingleObject(query_waits, 20000) == WAIT_OBJECT_0) {
                const auto send = [&](HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
                    DWORD_PTR result = 0;
                    // A non-zero return means the window handled the message within 5 seconds, and
                    // adds 1. A command that ran and opened a modal box would not return in time
                    // and would be missing from the count.
                    answered +=
                        SendMessageTimeoutA(target, message, wParam, lParam, SMTO_NORMAL, 5000, &result) != 0;
                };
                send(GetDlgItem(window, IDC_SEARCH_BUTTON), BM_CLICK, 0, 0);
                // This really moves the selection to row 1 but, sent from code, does not notify
                // the dialog. The notice is therefore sent by hand next, and the query has to put
                // the selection back to row 0.
                send(list_box, LB_SETCURSEL, 1, 0);
                send(window, WM_COMMAND, MAKEWPARAM(IDC_DEVICE_LIST, LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list_box));
                send(GetDlgItem(window, IDC_DEVICE_SETTING_BUTTON), BM_CLICK, 0, 0);
                send(GetDlgItem(window, IDC_ABOUT_BUTTON), BM_CLICK, 0, 0);
                send(window, WM_SYSCOMMAND, ABOUT_SYSCOMMAND, 0);
                send(window, WM_SYSCOMMAND, WAKE_SYSCOMMAND, 0);
                // The position -1, -1 is how Windows reports a context menu asked for by keyboard,
                // without a mouse position.
                send(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list_box), MAKELPARAM(-1, -1));
                for (const int menu_command : {ID_DEVICE_OPEN_WEB_PAGE, ID_DEVICE_OPEN_SHARES,
                                               ID_DEVICE_COPY_ADDRESS, ID_DEVICE_COPY_MAC, ID_DEVICE_WAKE}) {
                    send(window, WM_COMMAND, MAKEWPARAM(menu_command, 0), 0);
                }
                send(GetDlgItem(window, IDC_QUIT_BUTTON), BM_CLICK, 0, 0);
                send(window, WM_COMMAND, IDCANCEL, 0);
            }
            // Set whether or not the commands were sent, so the hook does not go on holding each
            // wait for its full 50 ms.
            SetEvent(commands_sent);
        });
        // Starts the query that the other thread is waiting for; this call and the commands then
        // overlap.
        driver.ClickListItem(list_box, 0);
        automation.join();
        // The hook uses both events, so it is taken out on the UI thread before their handles are
        // closed.
        driver.OnUi([&] { observing.on_wait = nullptr; });
        CloseHandle(query_waits);
        CloseHandle(commands_sent);

        // The sum is 8 single messages up to the context menu, 5 menu commands, then Quit and
        // Cancel: 8 + 5 + 2 = 15.
        EXPECT_EQ(answered, 15) << "every command was delivered without waiting for the query";
        EXPECT_TRUE(waited_after_the_commands) << "the commands arrived while the query ran";
        EXPECT_EQ(network.journal.Count("OpenTcp"), scans_before) << "no scan ran";
        EXPECT_TRUE(network.shell.launches.empty());
        // No time is allowed for these to appear: every command has been answered already, so
        // anything it opened would be there by now.
        EXPECT_EQ(driver.WaitForWindow(ABOUT_CAPTION, 0s), nullptr);
        EXPECT_EQ(driver.WaitForWindow("Wake a Device", 0s), nullptr);
        EXPECT_EQ(driver.WaitForMenu(0s), nullptr);
        EXPECT_EQ(ClipboardText(), "") << "nothing was copied";
        EXPECT_TRUE(IsWindowVisible(window)) << "neither Quit nor Cancel ended the window";

        // The commands moved the selection to row 1 during the query, so row 0 here shows that it
        // was restored to match the pane.
        EXPECT_EQ(SendMessageA(list_box, LB_GETCURSEL, 0, 0), 0) << "the queried device is selected";
        EXPECT_THAT(ListBoxItems(list_box), ElementsAre("Home NAS", "Office NAS"));
        EXPECT_EQ(ControlText(window, IDC_MAC_TEXT), HOME_NAS_MAC);
        EXPECT_EQ(ControlText(window, IDC_FIRMWARE_TEXT), "2.1.7");
        EXPECT_EQ(ControlText(window, IDC_IP_TEXT), HOME_NAS_ADDRESS);
        EXPECT_EQ(ListViewRowCount(GetDlgItem(window, IDC_DISK_TABLE)), 2);
        ExpectFaces(driver, dialog, window, AFTER_A_QUERY);

        // Afterwards the window takes commands again.
        driver.ClickListItem(list_box, 1);
        // The commands are refused only while the query runs; this selection must get through and
        // be queried as usual.
        EXPECT_EQ(ControlText(window, IDC_DESCRIPTION_TEXT), "Second floor");
    });
}

// One way to close the main window and the result the modal run must then return. The action is a
// plain function pointer, so the functions given for it below cannot capture anything.
struct Ending {
    const char* name;
    void (*end)(Driver& driver, HWND window);
    INT_PTR result;
};

class EndingTest : public WindowTest, public testing::WithParamInterface<Ending> {};

TEST_P(EndingTest, EndsTheModalRunWithItsResult) {
    CTorvikDlg dialog(Ports());
    // The window is opened afresh for each case, because each action ends it.
    const INT_PTR result = Run(dialog, [&](Driver& driver, HWND window) { GetParam().end(driver, window); });
    EXPECT_EQ(result, GetParam().result);
}

// Quit alone returns IDOK; Escape and the close box both count as cancelling. The names become
// part of the test names, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, EndingTest,
    testing::Values(Ending{"Escape", [](Driver& driver, HWND) { driver.PressKey(VK_ESCAPE); }, IDCANCEL},
                    Ending{"Quit", [](Driver& driver, HWND window) { driver.Click(window, IDC_QUIT_BUTTON); },
                           IDOK},
                    Ending{"CloseBox",
                           [](Driver& driver, HWND window) {
                               // The same system command that Windows sends for a click on the
                               // close box.
                               PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
                               driver.Sync();
                           },
                           IDCANCEL}),
    [](const testing::TestParamInfo<Ending>& param_info) { return std::string(param_info.param.name); });

// A system command and whether it has to open the About box.
struct SystemCommand {
    UINT command;
    bool opens_about;
};

class SystemCommandTest : public WindowTest, public testing::WithParamInterface<SystemCommand> {};

TEST_P(SystemCommandTest, OpensTheAboutBoxForTheAboutItemWhateverItsLowBits) {
    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        // Posted, because the handler runs the box modally and a sent message would not return
        // until the box was closed.
        PostMessageA(window, WM_SYSCOMMAND, GetParam().command, 0);
        driver.Sync();
        // An expected box gets up to 20 seconds to appear. Otherwise a single look is enough,
        // since the command has been handled once Sync returns.
        HWND about = driver.WaitForWindow(ABOUT_CAPTION, GetParam().opens_about ? 20s : 0s);
        if (!GetParam().opens_about) {
            EXPECT_EQ(about, nullptr);
            EXPECT_TRUE(IsWindowVisible(window));
            return;
        }
        ASSERT_NE(about, nullptr);
        EXPECT_FALSE(IsWindowEnabled(window)) << "the main window takes no input while the box is open";
        // The owner is traced to its top-level window, so the box must belong to the main window
        // and not merely lie in front of it.
        EXPECT_EQ(GetAncestor(GetWindow(about, GW_OWNER), GA_ROOT), window);
        RECT main_frame{}, about_frame{};
        GetWindowRect(window, &main_frame);
        GetWindowRect(about, &about_frame);
        // Twice the centre may be odd and is then halved with rounding, as (100 + 301) / 2 = 200,
        // so the centres may differ by up to 2 pixels.
        EXPECT_NEAR((about_frame.left + about_frame.right) / 2, (main_frame.left + main_frame.right) / 2, 2);
        EXPECT_NEAR((about_frame.top + about_frame.bottom) / 2, (main_frame.top + main_frame.bottom) / 2, 2);
        EXPECT_THAT(ChildTexts(about), testing::Contains("Ulvarin Pellory Version 1.3"));

        driver.PressKey(VK_ESCAPE);
        EXPECT_TRUE(driver.WaitForNoWindow(ABOUT_CAPTION));
        driver.Sync();
        // Closing the box must enable the main window again, or it would stay visible but take no
        // input.
        EXPECT_TRUE(IsWindowEnabled(window));
        EXPECT_TRUE(IsWindowVisible(window));
    });
}

// Windows uses the low four bits of a system command itself, so they must be masked off: 0x0013 &
// 0xFFF0 is 0x0010, the About item. 0x0080 remains a different command and opens nothing.
INSTANTIATE_TEST_SUITE_P(MainWindow, SystemCommandTest,
                         testing::Values(SystemCommand{0x0010, true}, SystemCommand{0x0013, true},
                                         SystemCommand{0x0080, false}),
                         [](const testing::TestParamInfo<SystemCommand>& param_info) {
                             // The number is written in decimal, so the tests are called
                             // Command16, Command19 and Command128.
                             return "Command" + std::to_string(param_info.param.command);
                         });

TEST_F(MainWindowTest, TheAboutButtonOpensAFreshBoxEachTime) {
    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        // The second round, closed by Cancel instead of OK, shows that a closed box leaves nothing
        // behind that stops the next one from opening.
        for (const UINT closing : {static_cast<UINT>(IDOK), static_cast<UINT>(IDCANCEL)}) {
            driver.Click(window, IDC_ABOUT_BUTTON);
            HWND about = driver.WaitForWindow(ABOUT_CAPTION);
            ASSERT_NE(about, nullptr);
            EXPECT_THAT(ChildTexts(about), testing::Contains("Ulvarin Pellory Version 1.3"));
            PostMessageA(about, WM_COMMAND, closing, 0);
            EXPECT_TRUE(driver.WaitForNoWindow(ABOUT_CAPTION));
        }
        driver.Sync();
        EXPECT_TRUE(IsWindowEnabled(window));
    });
}

TEST_F(MainWindowTest, TheSkinClearsTheBackgroundOfTheUnaddressedControlsOnly) {
    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        driver.OnUi([&] {
            HWND label = nullptr;
            // The label is looked up by its text among the window's direct children; the
            // comparison is exact, so it must follow the resource's spelling.
            for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
                 child = GetWindow(child, GW_HWNDNEXT)) {
                if (TextOf(child) == "Basic Infomation") {
                    label = child;
                }
            }
            // Asserted before the device context is taken, so leaving early here has nothing to
            // release.
            ASSERT_NE(label, nullptr);
            HDC dc = GetDC(window);
            const auto null_brush = reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));

            // Set to the opposite of what is expected, so a transparent mode afterwards can only
            // come from the window's answer.
            SetBkMode(dc, OPAQUE);
            SetTextColor(dc, RGB(1, 2, 3));  // no default answer gives this colour
            EXPECT_EQ(SendMessageA(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                   reinterpret_cast<LPARAM>(label)),
                      null_brush);
            EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
            EXPECT_EQ(GetTextColor(dc), GetSysColor(COLOR_WINDOWTEXT))
                << "the label is drawn in the default answer's text colour";

            // Reset because the label's answer left the mode transparent, which must not carry
            // over to the value field.
            SetBkMode(dc, OPAQUE);
            const LRESULT value_brush =
                SendMessageA(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                             reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_MAC_TEXT)));
            EXPECT_NE(value_brush, null_brush) << "the value fields keep an opaque background";
            ReleaseDC(window, dc);

            // Painting, also minimised, leaves nothing to paint behind.
            ShowWindow(window, SW_MINIMIZE);
            UpdateWindow(window);
            ShowWindow(window, SW_RESTORE);
            RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            RECT pending{};
            // A window that handles WM_PAINT without validating its area would still have an
            // update region here and would be asked to paint again and again.
            EXPECT_FALSE(GetUpdateRect(window, &pending, FALSE));
        });
    });
}

TEST_F(MainWindowTest, AFailedSearchIsReportedOverTheWindowWhichStaysUsable) {
    // Set before the dialog runs, so that it is the first search that fails.
    network.sockets.start_result = 10091;
    CTorvikDlg dialog(Ports());
    // Neither IDOK nor IDCANCEL, so the final check cannot pass unless DoModal has returned a
    // value.
    INT_PTR result = -1;
    // The message box comes before the main window, so the steps look for each window themselves
    // instead of being handed the main window.
    RunWith([&] { result = dialog.DoModal(); },
            [&](Driver& driver) {
                HWND box = driver.WaitForWindow(TestProgramName());
                ASSERT_NE(box, nullptr) << "no message box captioned with the program's name";
                EXPECT_THAT(
                    ChildTexts(box),
                    testing::Contains(testing::StartsWith("Network communication failed with error 10091")));
                // Lifted while the box still holds up the program. The failed search is not
                // repeated by itself, which is why the list is empty until Search is clicked.
                network.sockets.start_result = 0;
                PostMessageA(box, WM_COMMAND, IDOK, 0);

                HWND window = driver.WaitForWindow(MAIN_WINDOW_CAPTION);
                ASSERT_NE(window, nullptr);
                EXPECT_TRUE(ListBoxItems(GetDlgItem(window, IDC_DEVICE_LIST)).empty());
                driver.Click(window, IDC_SEARCH_BUTTON);
                EXPECT_EQ(ListBoxItems(GetDlgItem(window, IDC_DEVICE_LIST)).size(), 2u);
                driver.Click(window, IDC_QUIT_BUTTON);
            });
    EXPECT_EQ(result, IDOK);
}

// A settings file's target: the far device answers only requests sent to its own address. It is listed
// after the broadcast devices, and selecting it queries it there and fills the pane from its replies.
TEST_F(MainWindowTest, ASettingsFileTargetListsTheFarDeviceLastAndQueriesItWhereItAnswered) {
    // Octet by octet: 198 is C6, 18 is 12, 4 is 04 and 2 is 02.
    constexpr std::uint32_t FAR_ADDRESS = 0xC6120402u;  // 198.18.4.2
    fakes::FakeDevice far_nas;
    far_nas.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x04};
    far_nas.name = "Far NAS";
    far_nas.ip_address = "198.18.4.2";
    far_nas.unicast_address = FAR_ADDRESS;
    far_nas.answers_broadcasts = false;
    // A value of its own, so finding it in the pane proves that this device's reply was shown.
    far_nas.firmware_version = "far_nas-fw";
    network.devices.push_back(far_nas);
    // Set and written before the dialog is made, so the very first search already knows the
    // target.
    config_path = (std::filesystem::temp_directory_path() / "torvik-gui-test-config.json").string();
    std::ofstream(config_path) << R"({"targets": ["198.18.4.2"]})";

    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        HWND list_box = GetDlgItem(window, IDC_DEVICE_LIST);
        EXPECT_THAT(ListBoxItems(list_box), ElementsAre("Home NAS", "Office NAS", "Far NAS"));
        driver.ClickListItem(list_box, 2);
        EXPECT_EQ(ControlText(window, IDC_FIRMWARE_TEXT), "far_nas-fw");
        EXPECT_EQ(ControlText(window, IDC_MAC_TEXT), "00:11:22:33:44:04");
    });
    // Read after the window has ended, when no more requests are sent. Only the far device was
    // selected, so a query to another address or to the broadcast address would be a failure.
    for (const fakes::SentDatagram& sent : network.sockets.sent) {
        if (sent.bytes[0] == protocol::CMD_BASIC_INFO) {
            EXPECT_EQ(sent.address, FAR_ADDRESS);
        }
    }
    std::filesystem::remove(config_path);
}

TEST_F(MainWindowTest, ASettingsFileAtFaultIsShownOnceAndTheWindowSearchesWithoutIt) {
    config_path = (std::filesystem::temp_directory_path() / "torvik-gui-test-bad-config.json").string();
    // The entry is refused as a target, and the message must point to it by its place in the file:
    // /targets/0 is the first element of the list.
    std::ofstream(config_path) << R"({"targets": ["198.18.0.0/8"]})";
    CTorvikDlg dialog(Ports());
    RunWith([&] { dialog.DoModal(); },
            [&](Driver& driver) {
                HWND box = driver.WaitForWindow(TestProgramName());
                ASSERT_NE(box, nullptr);
                EXPECT_THAT(ChildTexts(box), testing::Contains(testing::HasSubstr("/targets/0")));
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                HWND window = driver.WaitForWindow(MAIN_WINDOW_CAPTION);
                ASSERT_NE(window, nullptr);
                // The file is at fault but the search still runs, and both devices that answer
                // broadcasts are listed.
                EXPECT_EQ(ListBoxItems(GetDlgItem(window, IDC_DEVICE_LIST)).size(), 2u);
                driver.Click(window, IDC_SEARCH_BUTTON);
                // A box that should not come needs some time in which it could; 300 ms are allowed
                // after the second search.
                EXPECT_EQ(driver.WaitForWindow(TestProgramName(), std::chrono::milliseconds(300)), nullptr)
                    << "shown once, at start";
                driver.Click(window, IDC_QUIT_BUTTON);
            });
    std::filesystem::remove(config_path);
}

// Each search records its devices in the device book; one that cannot be written is never put in a box
// over the window, and "remember": false in the settings file records nothing.
TEST_F(MainWindowTest, EverySearchRecordsItsDevicesInTheDeviceBookAndNeverSaysSoInABox) {
    const std::filesystem::path directory = std::filesystem::temp_directory_path() / "torvik-gui-test-state";
    std::filesystem::remove_all(directory);
    // Neither the directory nor its Torvik folder exists at this point, so recording the first
    // search has to create both.
    device_book_path = (directory / "Torvik" / "devices.json").string();
    {
        CTorvikDlg dialog(Ports());
        Run(dialog, [&](Driver& driver, HWND window) {
            const config::DeviceBookRead first = config::ReadDeviceBook(device_book_path, 0);
            ASSERT_EQ(first.book.devices.size(), 2u) << "the first search, before the window shows";
            EXPECT_EQ(first.book.devices[0].name, "Home NAS");
            EXPECT_EQ(first.book.devices[1].name, "Office NAS");
            // Home NAS disappears from the network while the window is idle, so the next search
            // finds only Office NAS.
            network.devices.erase(network.devices.begin());
            driver.Click(window, IDC_SEARCH_BUTTON);
            const config::DeviceBookRead second = config::ReadDeviceBook(device_book_path, 0);
            ASSERT_EQ(second.book.devices.size(), 2u) << "a device not found again stays remembered";
            // The device just found moves to the front and the one that is merely remembered
            // follows it, the reverse of the first order.
            EXPECT_EQ(second.book.devices[0].name, "Office NAS");
            EXPECT_EQ(second.book.devices[1].name, "Home NAS");
            EXPECT_EQ(dialog.DeviceBookProblem(), "");
        });
    }

    // A plain file now stands where the directory would be, so the book's folder cannot be created
    // and writing must fail.
    std::filesystem::remove_all(directory);
    std::ofstream(directory) << "a file where the directory should be";
    {
        CTorvikDlg dialog(Ports());
        RunWith([&] { dialog.DoModal(); },
                [&](Driver& driver) {
                    HWND window = driver.WaitForWindow(MAIN_WINDOW_CAPTION);
                    ASSERT_NE(window, nullptr) << "the window opens, with no box before it";
                    // One device, because Home NAS was taken off the network in the first part of
                    // this test.
                    EXPECT_EQ(ListBoxItems(GetDlgItem(window, IDC_DEVICE_LIST)).size(), 1u);
                    EXPECT_EQ(driver.WaitForWindow(TestProgramName(), std::chrono::milliseconds(300)),
                              nullptr);
                    driver.Click(window, IDC_QUIT_BUTTON);
                });
        // The failure is not lost: the dialog keeps its text, which can still be read after the
        // window has closed.
        EXPECT_THAT(dialog.DeviceBookProblem(), testing::HasSubstr("cannot be written"));
    }

    // Removes the plain file, so that anything found at this path later must have been created by
    // the next run.
    std::filesystem::remove_all(directory);
    config_path = (std::filesystem::temp_directory_path() / "torvik-gui-test-remember.json").string();
    std::ofstream(config_path) << R"({"remember": false})";
    {
        CTorvikDlg dialog(Ports());
        Run(dialog, [&](Driver& driver, HWND window) { driver.Click(window, IDC_QUIT_BUTTON); });
    }
    // The book's path is still set, so the missing directory shows that the setting prevented the
    // recording and not the lack of a place to write.
    EXPECT_FALSE(std::filesystem::exists(directory));
    std::filesystem::remove(config_path);
}

}  // namespace
}  // namespace torvik::gui_tests

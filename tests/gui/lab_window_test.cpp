// The program itself (the application object, the system's sockets, address table and waits) against
// simulated devices in the lab. Runs only in a lab's host namespace: it broadcasts.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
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
    // Tested first, so a run outside the lab skips without reading the address table. Only the
    // variable's presence counts, its value is not looked at.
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
        // One foreign interface refuses the run even beside a lab interface, because a broadcast
        // could leave through it.
        if (!loopback && !lab) {
            why_not = "an interface outside the lab: " + net::FormatDottedQuad(entry.address);
            return false;
        }
        // Loopback is tolerated but does not count, so a host with nothing but loopback ends with
        // false.
        lab_interface = lab_interface || lab;
    }
    // Written on success too, so callers read the reason only after a false result.
    why_not = "no lab interface";
    return lab_interface;
}

// The application runs in the first function while the second drives its window; the Quit click at
// the end is what lets StartApplication return.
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
            // The order in which the devices answer is not fixed, so the names are compared as a
            // set. The check also guarantees the two rows that the index arithmetic below relies
            // on.
            ASSERT_THAT(devices, UnorderedElementsAre("HomeNAS", "OfficeNAS"));

            // With OfficeNAS on row 0, home is 1 and the other device is 1 - home = 0; otherwise
            // the two are swapped.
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
                // The repaint completes on the UI thread before the image is taken, so the picture
                // shows the selected device and not a stale pane.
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

// The program as Windows names it; a cross build run under Wine sees the build tree through drive Z:.
std::string WindowsPath(std::string path) {
    // For example /build/torvik-cli.exe becomes Z:\build\torvik-cli.exe; a path without a leading
    // slash gets no drive, only its slashes turned.
    if (!path.empty() && path.front() == '/') {
        path = "Z:" + path;
    }
    for (char& character : path) {
        character = character == '/' ? '\\' : character;
    }
    return path;
}

// Runs torvik-cli.exe with `arguments` (and this process's environment); what it wrote on its standard
// output, or an empty text when it did not end within a minute.
std::string RunCommandLine(const std::string& arguments, const std::filesystem::path& output_file) {
    // The handle must be inheritable, and CreateProcessA must be told to inherit handles, or the
    // child could not write to the file.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE output = CreateFileA(output_file.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // Only standard output goes to the file. Error messages go to this process's own error stream
    // and so cannot mix with the JSON that the caller checks.
    startup.hStdInput = startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdOutput = output;
    // No separate program name is passed, so CreateProcessA takes it from the command line; the
    // quotes keep a path with spaces together.
    std::string command_line = "\"" + WindowsPath(TORVIK_CLI_PROGRAM) + "\" " + arguments;
    PROCESS_INFORMATION process{};
    bool ended = false;
    if (CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process) != FALSE) {
        ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(output);
    std::ifstream in(output_file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A program that could not be started also gives an empty text, since ended stays false. The
    // exit code is not consulted.
    return ended ? text.str() : std::string();
}

// FarNAS sits behind the lab's router, where no broadcast reaches: the window finds it once its address is
// added as a target in Search Settings, and the command line then finds it too, from the same file.
TEST(LabWindowTest, ATargetAddedInSearchSettingsFindsTheRoutedDeviceAndTheCommandLineReadsTheSameFile) {
    std::string why_not;
    if (!InsideTheLab(why_not)) {
        GTEST_SKIP() << "sends broadcasts, so it runs in the lab only: " << why_not;
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "torvik-lab-settings";
    // Whatever an earlier, interrupted run left is cleared first, so the test starts from a file
    // without targets.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string config_path = (folder / "config.json").string();
    std::ofstream(config_path) << "{}\n";  // a file TORVIK_CONFIG names must be there
    // The child process inherits the Win32 environment, while getenv reads the C runtime's copy.
    // Setting both makes the window and the command line use one file.
    SetEnvironmentVariableA("TORVIK_CONFIG", config_path.c_str());
    _putenv_s("TORVIK_CONFIG", config_path.c_str());
    ASSERT_EQ(config::ConfigFilePath(), config_path);

    ui::CTorvikApp application;
    RunDriven([&] { EXPECT_FALSE(application.StartApplication()); },
              [&](Driver& driver) {
                  HWND window = driver.WaitForWindow(MAIN_WINDOW_CAPTION);
                  ASSERT_NE(window, nullptr) << "the main window never showed";
                  driver.Sync();
                  HWND list_box = GetDlgItem(window, IDC_DEVICE_LIST);
                  ASSERT_THAT(ListBoxItems(list_box), UnorderedElementsAre("HomeNAS", "OfficeNAS"));

                  // Posted rather than sent, so this thread does not wait on the command and is
                  // free to drive the dialog it opens.
                  PostMessageA(window, WM_SYSCOMMAND, SEARCH_SETTINGS_SYSCOMMAND, 0);
                  HWND settings = driver.WaitForWindow("Search Settings");
                  ASSERT_NE(settings, nullptr);
                  SendMessageA(GetDlgItem(settings, IDC_SETTINGS_TARGET_TEXT), WM_SETTEXT, 0,
                               reinterpret_cast<LPARAM>("198.18.4.2"));
                  driver.Click(settings, IDC_SETTINGS_ADD_TARGET);
                  ASSERT_THAT(ListBoxItems(GetDlgItem(settings, IDC_SETTINGS_TARGETS)),
                              ElementsAre("198.18.4.2"));
                  driver.Click(settings, IDOK);
                  EXPECT_TRUE(driver.WaitForNoWindow("Search Settings"));
                  // Nobody clicks Search here: accepting the settings must itself lead to the
                  // search that adds FarNAS.
                  driver.Sync();
                  const std::vector<std::string> devices = ListBoxItems(list_box);
                  ASSERT_EQ(devices.size(), 3u);
                  EXPECT_EQ(devices[2], "FarNAS") << "the unicast device after the broadcast ones";
                  driver.Click(window, IDC_QUIT_BUTTON);
              });

    // Run after the window has ended, so the target can reach the command line only through the
    // saved file.
    const std::string scanned = RunCommandLine("scan --json", folder / "scan.json");
    EXPECT_THAT(scanned, testing::HasSubstr("\"name\": \"FarNAS\""));
    EXPECT_THAT(scanned, testing::HasSubstr("\"reached_via\": \"unicast\""));
    // Later tests in this process must not find the variable; an empty value makes _putenv_s
    // remove it from the C runtime's copy.
    SetEnvironmentVariableA("TORVIK_CONFIG", nullptr);
    _putenv_s("TORVIK_CONFIG", "");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace torvik::gui_tests

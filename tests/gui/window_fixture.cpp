/*
 * Runs a modal window on the test's thread while a script drives it from a second one. The
 * script's end, normal or by an exception, leads into a loop that closes what is still open, so
 * the modal call can return. The atomic flag tells that loop to stop, and the join keeps the
 * script's captured references alive until the thread is done. The fixture's constructor sets up
 * the two fake devices that the windows find.
 */
#include "tests/gui/window_fixture.h"

#include <exception>
#include <thread>

namespace torvik::gui_tests {

WindowTest::WindowTest() {
    network.addresses.Add(0xC6120114, 0xFFFFFF00);  // 198.18.1.20/24

    fakes::FakeDevice home;
    home.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x01};
    home.name = "Home NAS";
    home.ip_address = "198.18.1.20";
    home.firmware_version = "2.1.7";
    home.description = "Living room storage";
    home.ip_mode = 1;
    // Differs from the address in the search reply, .21 against .20, so a test can tell which of
    // the two a window shows.
    home.configured_ip_address = HOME_NAS_ADDRESS;
    home.disks = {{"Public", "sda1", "ext4", 953869, 42}, {"Backup", "sdb1", "xfs", 1907729, 87}};
    network.devices.push_back(home);

    fakes::FakeDevice office;
    office.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x02};
    office.name = "Office NAS";
    office.ip_address = "198.18.1.30";
    office.http_port = 8080;
    office.firmware_version = "3.0";
    office.description = "Second floor";
    office.ip_mode = 0;
    office.configured_ip_address = "198.18.1.30";
    office.disks = {{"Projects", "md0", "ext4", 5723166, 12}};
    network.devices.push_back(office);
}

void RunDriven(const std::function<void()>& run_on_this_thread, const std::function<void(Driver&)>& script) {
    Driver driver;
    std::atomic<bool> finished{false};
    std::thread thread([&] {
        try {
            script(driver);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the driver stopped: " << error.what();
        }
        // Whatever still runs ends: boxes with OK, windows with Cancel. Bounded, also when a test failed.
        for (int round = 0; round < 100 && !finished; ++round) {
            // The windows are listed anew each round because closing a box can leave its owner
            // still to close. 100 rounds of 100 ms bound this to about 10 s.
            for (HWND window : driver.TopWindows()) {
                PostMessageA(window, WM_COMMAND, TextOf(window) == MAIN_WINDOW_CAPTION ? IDCANCEL : IDOK, 0);
            }
            std::this_thread::sleep_for(100ms);
        }
    });
    run_on_this_thread();
    // Must come before the join, or the closing loop would run through all its rounds.
    finished = true;
    driver.MarkFinished();
    thread.join();
}

INT_PTR RunDialog(ui::framework::CDialog& dialog, const std::function<void(Driver&, HWND)>& script) {
    INT_PTR result = -1;
    RunDriven([&] { result = dialog.DoModal(); },
              [&](Driver& driver) {
                  HWND window = driver.WaitForWindow(MAIN_WINDOW_CAPTION);
                  // A failure here leaves the script alone, and the closing loop still runs.
                  ASSERT_NE(window, nullptr) << "the main window never showed";
                  driver.Sync();
                  script(driver, window);
              });
    return result;
}

int WindowTest::SentRequests(std::uint16_t command) const {
    int count = 0;
    for (const fakes::SentDatagram& datagram : network.sockets.sent) {
        count += protocol::ReadCommand(datagram.bytes) == command ? 1 : 0;
    }
    return count;
}

std::string TestProgramName() {
    return "torvik_gui_tests";
}

}  // namespace torvik::gui_tests

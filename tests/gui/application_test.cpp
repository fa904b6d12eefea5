// The application's start: the socket layer check, the main window's modal run, the program's end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "res/resource.h"
#include "tests/gui/window_fixture.h"
#include "ui/torvik_app.h"

namespace torvik::gui_tests {
namespace {

using ApplicationTest = WindowTest;

TEST_F(ApplicationTest, AFailedSocketStartShowsTheMessageWithoutOwnerAndNoWindow) {
    int starts = 0;
    ui::CTorvikApp application(
        [&] {
            ++starts;
            return false;
        },
        Ports());
    bool carry_on = true;
    RunWith([&] { carry_on = application.StartApplication(); },
            [&](Driver& driver) {
                HWND box = driver.WaitForWindow(TestProgramName());
                ASSERT_NE(box, nullptr) << "no message box captioned with the program's name";
                EXPECT_THAT(ChildTexts(box), testing::Contains("Socket init failed"));
                EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
                EXPECT_EQ(driver.TopWindows().size(), 1u) << "the message is the program's only window";
                PostMessageA(box, WM_COMMAND, IDOK, 0);
            });
    EXPECT_FALSE(carry_on);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(network.sockets.start_calls, 0) << "no window, so no search";
}

TEST_F(ApplicationTest, RunsTheMainWindowUntilItIsClosedAndThenEnds) {
    ui::CTorvikApp application([] { return true; }, Ports());
    bool carry_on = true;
    RunWith([&] { carry_on = application.StartApplication(); },
            [&](Driver& driver) {
                HWND window = driver.WaitForWindow(MAIN_WINDOW_CAPTION);
                ASSERT_NE(window, nullptr);
                driver.OnUi([&] { EXPECT_EQ(application.MainWindow(), window); });
                EXPECT_EQ(ListBoxItems(GetDlgItem(window, IDC_DEVICE_LIST)).size(), 2u);
                // The About box, asked for with no parent, is owned by the application's main window.
                driver.Click(window, IDC_ABOUT_BUTTON);
                HWND about = driver.WaitForWindow(ABOUT_CAPTION);
                ASSERT_NE(about, nullptr);
                EXPECT_EQ(GetWindow(about, GW_OWNER), window);
                PostMessageA(about, WM_COMMAND, IDOK, 0);
                ASSERT_TRUE(driver.WaitForNoWindow(ABOUT_CAPTION));
                PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
                EXPECT_TRUE(driver.WaitForNoWindow(MAIN_WINDOW_CAPTION));
            });
    EXPECT_FALSE(carry_on) << "no message loop follows the main window";
    EXPECT_EQ(application.MainWindow(), nullptr);
}

}  // namespace
}  // namespace torvik::gui_tests

// The window at the display scaling the run was started with (tests/gui/run-gui-test --dpi): no column
// header of the disk table cut, every face as large as its button. TORVIK_EXPECTED_DPI names the scaling
// the run must have, so that a setting that did not take cannot pass as 96 DPI.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "res/resource.h"
#include "tests/gui/window_fixture.h"
#include "ui/framework/gdi.h"
#include "ui/torvik_dlg.h"

namespace torvik::gui_tests {
namespace {

using ui::CTorvikDlg;

// The least room a header keeps on each side of its title, at 96 DPI.
constexpr int HEADER_TEXT_MARGIN = 4;

int TextWidthIn(HWND window, HFONT font, const std::string& text) {
    HDC dc = GetDC(window);
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return extent.cx;
}

using HighDpiTest = WindowTest;

TEST_F(HighDpiTest, NoColumnHeaderIsCutAndEveryFaceIsAsLargeAsItsButton) {
    const int dpi = ui::framework::ScreenDpi();
    if (const char* expected = std::getenv("TORVIK_EXPECTED_DPI"); expected != nullptr) {
        ASSERT_EQ(dpi, std::atoi(expected)) << "the run's display scaling did not take";
    }
    EXPECT_TRUE(IsProcessDPIAware()) << "the manifest declares the program DPI-aware";

    CTorvikDlg dialog(Ports());
    Run(dialog, [&](Driver& driver, HWND window) {
        driver.ClickListItem(GetDlgItem(window, IDC_DEVICE_LIST), 0);

        HWND disk_table = GetDlgItem(window, IDC_DISK_TABLE);
        HWND header = reinterpret_cast<HWND>(SendMessageA(disk_table, LVM_GETHEADER, 0, 0));
        ASSERT_NE(header, nullptr);
        const auto font = reinterpret_cast<HFONT>(SendMessageA(header, WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr);
        const int margin = MulDiv(HEADER_TEXT_MARGIN, dpi, 96);
        for (int column = 0; column < 5; ++column) {
            char title[64] = {};
            LVCOLUMNA description{};
            description.mask = LVCF_TEXT | LVCF_WIDTH;
            description.pszText = title;
            description.cchTextMax = sizeof title;
            ASSERT_TRUE(
                SendMessageA(disk_table, LVM_GETCOLUMNA, column, reinterpret_cast<LPARAM>(&description)));
            EXPECT_LE(TextWidthIn(header, font, title) + 2 * margin, description.cx)
                << "\"" << title << "\" is cut at " << dpi << " DPI";
        }

        for (const int button : {IDC_SEARCH_BUTTON, IDC_DEVICE_SETTING_BUTTON, IDC_FILE_EXPLORER_BUTTON,
                                 IDC_ABOUT_BUTTON, IDC_QUIT_BUTTON}) {
            HWND control = GetDlgItem(window, button);
            const auto face = reinterpret_cast<HBITMAP>(SendMessageA(control, BM_GETIMAGE, IMAGE_BITMAP, 0));
            BITMAP image{};
            ASSERT_NE(GetObjectA(face, sizeof image, &image), 0) << "button " << button;
            RECT client{};
            GetClientRect(control, &client);
            // At 96 DPI the faces are a few pixels larger or smaller than their buttons, by design.
            EXPECT_NEAR(image.bmWidth, client.right, client.right * 0.15)
                << "button " << button << " at " << dpi;
            EXPECT_NEAR(image.bmHeight, client.bottom, client.bottom * 0.15)
                << "button " << button << " at " << dpi;
        }

        if (!ArtifactsDirectory().empty()) {
            PaintForScreenshot(driver, window);
            EXPECT_TRUE(SaveWindowImage(
                window, ArtifactsDirectory() + "\\main-window-" + std::to_string(dpi) + "dpi.bmp"));
        }
    });
}

}  // namespace
}  // namespace torvik::gui_tests

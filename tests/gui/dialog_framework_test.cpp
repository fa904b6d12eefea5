// The dialog layer's own guarantees, on the About box's template: exceptions stop at the platform's
// callback and come out of DoModal, and a WM_QUIT ends the modal run and is left for the loop outside.
#include <stdexcept>

#include <gtest/gtest.h>

#include "res/resource.h"
#include "tests/gui/window_fixture.h"
#include "ui/framework/dialog.h"

namespace torvik::gui_tests {
namespace {

// Throws from one of two handlers. With the flag set it fails while the window is being
// initialised; without it the box opens normally and fails when OK arrives.
class ThrowingDialog : public ui::framework::CDialog {
  public:
    explicit ThrowingDialog(bool throw_at_start) : CDialog(IDD_ABOUTBOX), m_throwAtStart(throw_at_start) {}

  protected:
    bool OnInitDialog() override {
        if (m_throwAtStart) {
            throw std::runtime_error("at start");
        }
        return CDialog::OnInitDialog();
    }
    void OnOK() override { throw std::runtime_error("on OK"); }

  private:
    bool m_throwAtStart;
};

TEST(DialogFrameworkTest, AnExceptionInAHandlerEndsTheRunAndComesOutOfDoModal) {
    // This half needs no driver, because the exception ends DoModal before the box waits for
    // input.
    ThrowingDialog at_start(true);
    EXPECT_THROW(at_start.DoModal(), std::runtime_error);
    EXPECT_EQ(at_start.Handle(), nullptr) << "the window is gone";

    ThrowingDialog on_ok(false);
    bool thrown = false;
    RunDriven(
        [&] {
            try {
                on_ok.DoModal();
            } catch (const std::runtime_error& error) {
                // The text is compared so that another runtime_error does not pass for the one
                // thrown by OnOK.
                thrown = std::string(error.what()) == "on OK";
            }
        },
        [&](Driver& driver) {
            HWND box = driver.WaitForWindow(ABOUT_CAPTION);
            ASSERT_NE(box, nullptr);
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            // Returns when the marker arrives or when the run has ended, whichever comes first.
            driver.Sync();
        });
    EXPECT_TRUE(thrown);
    EXPECT_EQ(on_ok.Handle(), nullptr);
}

TEST(DialogFrameworkTest, AQuitMessageEndsTheRunAndStaysForTheLoopOutside) {
    ui::framework::CDialog box(IDD_ABOUTBOX);
    INT_PTR result = 0;
    RunDriven([&] { result = box.DoModal(); },
              [&](Driver& driver) {
                  ASSERT_NE(driver.WaitForWindow(ABOUT_CAPTION), nullptr);
                  // The 3 is the exit code, checked below to show that the very same message
                  // survives.
                  PostThreadMessageA(driver.UiThread(), WM_QUIT, 3, 0);
                  driver.WaitForNoWindow(ABOUT_CAPTION);
              });
    EXPECT_EQ(result, -1);
    MSG quit{};
    // PM_REMOVE also takes the WM_QUIT off this thread's queue, where it would end the next
    // message loop to run.
    ASSERT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 3u);
}

}  // namespace
}  // namespace torvik::gui_tests

// The window's waits: painting goes on, input stays queued, other threads get answers.
#include <atomic>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/framework/win32.h"
#include "ui/responsive_waiting.h"

namespace torvik::gui_tests {
namespace {

using testing::ElementsAre;

// A plain window that counts what reaches it.
class CountingWindow {
  public:
    CountingWindow() {
        static const ATOM window_class = [] {
            WNDCLASSA description{};
            description.lpfnWndProc = &CountingWindow::Procedure;
            description.hInstance = GetModuleHandleA(nullptr);
            description.lpszClassName = "TorvikGuiTestCounting";
            return RegisterClassA(&description);
        }();
        m_window = CreateWindowExA(0, MAKEINTATOM(window_class), "counting", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                   10, 10, 200, 100, nullptr, nullptr, GetModuleHandleA(nullptr), this);
        UpdateWindow(m_window);
        paints = 0;
    }
    ~CountingWindow() { DestroyWindow(m_window); }
    HWND Handle() const { return m_window; }

    int paints = 0;
    int key_downs = 0;

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            SetWindowLongPtrA(
                window, GWLP_USERDATA,
                reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
        }
        auto* self = reinterpret_cast<CountingWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self != nullptr && message == WM_PAINT) {
            ++self->paints;
            PAINTSTRUCT paint{};
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            return 0;
        }
        if (self != nullptr && message == WM_KEYDOWN) {
            ++self->key_downs;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }
    HWND m_window;
};

// Takes no time; invalidates the window at every wait, as a covered window would be.
class InvalidatingWaiting : public net::Waiting {
  public:
    explicit InvalidatingWaiting(HWND window) : m_window(window) {}
    std::vector<unsigned> slices;
    int readable_at = -1;  // the WaitReadable call (from 0) that finds a datagram

    void Pause(unsigned milliseconds) override {
        slices.push_back(milliseconds);
        InvalidateRect(m_window, nullptr, TRUE);
    }
    bool WaitAnyReadable(std::span<const net::SocketHandle>, unsigned milliseconds) override {
        slices.push_back(milliseconds);
        InvalidateRect(m_window, nullptr, TRUE);
        return static_cast<int>(slices.size()) - 1 == readable_at;
    }
    std::uint64_t NowMilliseconds() override { return 0; }

  private:
    HWND m_window;
};

TEST(ResponsiveWaitingTest, PaintsDuringAWaitAndLeavesInputInTheQueue) {
    CountingWindow window;
    InvalidatingWaiting inner(window.Handle());
    ui::ResponsiveWaiting waiting(inner);
    PostMessageA(window.Handle(), WM_KEYDOWN, VK_RETURN, 1);

    waiting.Pause(250);
    EXPECT_THAT(inner.slices, ElementsAre(100u, 100u, 50u));
    EXPECT_GE(window.paints, 3);
    EXPECT_EQ(window.key_downs, 0);
    MSG queued{};
    EXPECT_TRUE(PeekMessageA(&queued, window.Handle(), WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));

    inner.slices.clear();
    inner.readable_at = 1;
    EXPECT_TRUE(waiting.WaitReadable(7, 1000)) << "a datagram ends the wait early";
    EXPECT_THAT(inner.slices, ElementsAre(100u, 100u));
    inner.slices.clear();
    inner.readable_at = -1;
    EXPECT_FALSE(waiting.WaitReadable(7, 150));
    EXPECT_THAT(inner.slices, ElementsAre(100u, 50u));
    EXPECT_EQ(window.key_downs, 0);
}

// Really sleeps, as the system's port does.
class SleepingWaiting : public net::Waiting {
  public:
    void Pause(unsigned milliseconds) override { Sleep(milliseconds); }
    bool WaitAnyReadable(std::span<const net::SocketHandle>, unsigned milliseconds) override {
        Sleep(milliseconds);
        return false;
    }
    std::uint64_t NowMilliseconds() override { return GetTickCount64(); }
};

TEST(ResponsiveWaitingTest, AnswersOtherThreadsWhileALongWaitRuns) {
    CountingWindow window;
    SleepingWaiting inner;
    ui::ResponsiveWaiting waiting(inner);
    std::atomic<bool> answered{false};
    std::thread other([&] {
        Sleep(200);
        DWORD_PTR result = 0;
        // Far shorter than the wait: only a thread that keeps retrieving its messages answers in time.
        answered = SendMessageTimeoutA(window.Handle(), WM_NULL, 0, 0, SMTO_NORMAL, 1500, &result) != 0;
    });
    waiting.Pause(3000);
    other.join();
    EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace torvik::gui_tests

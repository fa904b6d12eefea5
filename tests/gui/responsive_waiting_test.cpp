// The window's waits: they end for a window to paint or a message sent from another thread, handle it and
// wait on; input stays queued. First the system's wait that makes this possible, then the window's.
#include <atomic>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/win32/waiting.h"
#include "tests/unit/platform/socket_port_support.h"
#include "ui/framework/win32.h"
#include "ui/responsive_waiting.h"

namespace torvik::gui_tests {
namespace {

using platform::WaitEnd;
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
    // Whether a key-down still waits in the queue, unhandled.
    bool KeyDownQueued() const {
        MSG queued{};
        return PeekMessageA(&queued, m_window, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE) != FALSE;
    }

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

// A socket on 127.0.0.1 to wait on, and one to send it datagrams from.
class LoopbackPair {
  public:
    LoopbackPair() {
        m_started = m_sockets.Start() == 0;
        receiver = m_sockets.OpenUdp();
        m_sender = m_sockets.OpenUdp();
        m_port = platform::test_support::BindToLoopback(receiver);
    }
    ~LoopbackPair() {
        m_sockets.Close(receiver);
        m_sockets.Close(m_sender);
        if (m_started) {
            m_sockets.Release();
        }
    }
    bool Ready() const { return m_started && m_port != 0 && m_sender != net::INVALID_SOCKET_HANDLE; }
    void Send() {
        const std::uint8_t byte = 1;
        m_sockets.SendTo(m_sender, &byte, 1, 0x7F000001, m_port);
    }
    void Drain() {
        std::uint8_t buffer[16];
        std::uint32_t source = 0;
        while (m_sockets.Receive(receiver, buffer, sizeof buffer, source) >= 0) {
        }
    }

    net::SocketHandle receiver = net::INVALID_SOCKET_HANDLE;

  private:
    net::SocketLayer& m_sockets = platform::SystemSockets();
    bool m_started = false;
    net::SocketHandle m_sender = net::INVALID_SOCKET_HANDLE;
    std::uint16_t m_port = 0;
};

constexpr unsigned WAKE_MASK = ui::ResponsiveWaiting::WAKE_MASK;

// Lets the window's first paints (the display's exposures come in their own time) run their course.
void LetTheWindowSettle(platform::MessageQueueWaiting& waiting) {
    for (int round = 0; round < 20; ++round) {
        ui::ResponsiveWaiting::DispatchPendingPaint();
        if (waiting.WaitForSocketsOrMessages({}, 50, QS_PAINT) != WaitEnd::Messages) {
            return;
        }
    }
}

TEST(MessageQueueWaitingTest, EndsForADatagramOrAWindowToPaintOrASentMessageButNotForInput) {
    platform::MessageQueueWaiting& waiting = platform::SystemMessageQueueWaiting();
    CountingWindow window;
    LoopbackPair sockets;
    ASSERT_TRUE(sockets.Ready());
    const net::SocketHandle receiver[] = {sockets.receiver};
    LetTheWindowSettle(waiting);

    // Input does not end a wait: it runs its full time. GetTickCount64 moves in steps of up to 16 ms.
    PostMessageA(window.Handle(), WM_KEYDOWN, VK_RETURN, 1);
    const std::uint64_t start = waiting.NowMilliseconds();
    EXPECT_EQ(waiting.WaitForSocketsOrMessages(receiver, 200, WAKE_MASK), WaitEnd::TimedOut);
    EXPECT_GE(waiting.NowMilliseconds() - start + 16u, 200u);

    // What is there before the wait ends it at once; a datagram comes before the messages.
    InvalidateRect(window.Handle(), nullptr, TRUE);
    EXPECT_EQ(waiting.WaitForSocketsOrMessages(receiver, 20000, WAKE_MASK), WaitEnd::Messages);
    ui::ResponsiveWaiting::DispatchPendingPaint();
    sockets.Send();
    ASSERT_TRUE(platform::SystemWaiting().WaitReadable(sockets.receiver, 2000));  // delivered, not read
    InvalidateRect(window.Handle(), nullptr, TRUE);
    EXPECT_EQ(waiting.WaitForSocketsOrMessages(receiver, 20000, WAKE_MASK), WaitEnd::Readable);
    sockets.Drain();
    ui::ResponsiveWaiting::DispatchPendingPaint();

    // What comes from another thread during the wait ends it: a window to paint, a datagram, a message
    // sent to the window (which is answered once the thread looks at its queue).
    const HANDLE painted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE read = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> answered{false};
    std::thread other([&] {
        Sleep(100);
        InvalidateRect(window.Handle(), nullptr, TRUE);
        if (WaitForSingleObject(painted, 20000) == WAIT_OBJECT_0) {
            sockets.Send();
        }
        if (WaitForSingleObject(read, 20000) == WAIT_OBJECT_0) {
            DWORD_PTR result = 0;
            answered = SendMessageTimeoutA(window.Handle(), WM_NULL, 0, 0, SMTO_NORMAL, 20000, &result) != 0;
        }
    });
    EXPECT_EQ(waiting.WaitForSocketsOrMessages(receiver, 20000, WAKE_MASK), WaitEnd::Messages);
    EXPECT_GE(ui::ResponsiveWaiting::DispatchPendingPaint(), 1);
    SetEvent(painted);
    EXPECT_EQ(waiting.WaitForSocketsOrMessages(receiver, 20000, WAKE_MASK), WaitEnd::Readable);
    sockets.Drain();
    SetEvent(read);
    EXPECT_EQ(waiting.WaitForSocketsOrMessages({}, 20000, WAKE_MASK), WaitEnd::Messages);
    ui::ResponsiveWaiting::DispatchPendingPaint();
    other.join();
    CloseHandle(painted);
    CloseHandle(read);
    EXPECT_TRUE(answered);
    EXPECT_EQ(window.key_downs, 0);
    EXPECT_TRUE(window.KeyDownQueued());
}

// Takes no real time. Each wait is answered from a script; a Messages answer invalidates the window, as
// a window uncovered meanwhile would be, and takes `elapsed_ms` of the clock.
class ScriptedWaiting : public platform::MessageQueueWaiting {
  public:
    explicit ScriptedWaiting(HWND window) : m_window(window) {}
    struct Answer {
        WaitEnd end;
        unsigned elapsed_ms = 0;  // for Messages and Readable; TimedOut takes the time asked for
    };
    std::deque<Answer> script;
    std::vector<unsigned> asked;  // the time each wait was given

    WaitEnd WaitForSocketsOrMessages(std::span<const net::SocketHandle>, unsigned milliseconds,
                                     unsigned) override {
        asked.push_back(milliseconds);
        const Answer answer = script.empty() ? Answer{WaitEnd::TimedOut} : script.front();
        if (!script.empty()) {
            script.pop_front();
        }
        m_now += answer.end == WaitEnd::TimedOut ? milliseconds : answer.elapsed_ms;
        if (answer.end == WaitEnd::Messages) {
            InvalidateRect(m_window, nullptr, TRUE);
        }
        return answer.end;
    }
    void Pause(unsigned) override {}
    bool WaitAnyReadable(std::span<const net::SocketHandle>, unsigned) override { return false; }
    std::uint64_t NowMilliseconds() override { return m_now; }

  private:
    HWND m_window;
    std::uint64_t m_now = 0;
};

TEST(ResponsiveWaitingTest, PaintsWhenAskedAndWaitsOutTheRestWithoutDispatchingInput) {
    CountingWindow window;
    ScriptedWaiting inner(window.Handle());
    ui::ResponsiveWaiting waiting(inner);
    PostMessageA(window.Handle(), WM_KEYDOWN, VK_RETURN, 1);

    inner.script = {{WaitEnd::Messages, 30}, {WaitEnd::Messages, 40}};
    waiting.Pause(250);
    EXPECT_THAT(inner.asked, ElementsAre(250u, 220u, 180u));
    EXPECT_EQ(window.paints, 2);

    inner.asked.clear();
    inner.script = {{WaitEnd::Messages, 30}, {WaitEnd::Readable, 10}};
    EXPECT_TRUE(waiting.WaitReadable(7, 1000)) << "a datagram ends the wait early";
    EXPECT_THAT(inner.asked, ElementsAre(1000u, 970u));

    // A wait whose time runs out amid messages has nothing readable, and ends.
    inner.asked.clear();
    inner.script = {{WaitEnd::Messages, 60}, {WaitEnd::Messages, 60}, {WaitEnd::Messages, 0}};
    EXPECT_FALSE(waiting.WaitReadable(7, 100));
    EXPECT_THAT(inner.asked, ElementsAre(100u, 40u, 0u));
    EXPECT_EQ(window.paints, 6);

    EXPECT_EQ(window.key_downs, 0);
    EXPECT_TRUE(window.KeyDownQueued());
}

TEST(ResponsiveWaitingTest, AnswersOtherThreadsWhileALongWaitRuns) {
    CountingWindow window;
    ui::ResponsiveWaiting waiting(platform::SystemMessageQueueWaiting());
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

// The main window on a fake network: two devices answering on the first interface, the window run on
// this thread and driven from a second one.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/waiting.h"
#include "tests/fakes/fake_network.h"
#include "tests/gui/gui_driver.h"
#include "ui/torvik_dlg.h"

namespace torvik::gui_tests {

inline constexpr char MAIN_WINDOW_CAPTION[] = "Ulvarin Pellory";
inline constexpr char ABOUT_CAPTION[] = "About";

// Hands every wait on to the fake network's, which takes no real time, after letting a test look at the
// window while the engine waits. As on the system's, a wait that may end for messages ends before it
// begins when one of the kinds asked for came since the thread last looked.
class ObservingWaiting : public platform::MessageQueueWaiting {
  public:
    explicit ObservingWaiting(net::Waiting& inner) : m_inner(inner) {}
    std::function<void()> on_wait;

    void Pause(unsigned milliseconds) override {
        Observe();
        m_inner.Pause(milliseconds);
    }
    bool WaitAnyReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds) override {
        Observe();
        return m_inner.WaitAnyReadable(sockets, milliseconds);
    }
    platform::WaitEnd WaitForSocketsOrMessages(std::span<const net::SocketHandle> sockets,
                                               unsigned milliseconds, unsigned wake_mask) override {
        Observe();
        if (LOWORD(GetQueueStatus(wake_mask)) != 0) {
            return platform::WaitEnd::Messages;
        }
        if (sockets.empty()) {
            m_inner.Pause(milliseconds);
            return platform::WaitEnd::TimedOut;
        }
        return m_inner.WaitAnyReadable(sockets, milliseconds) ? platform::WaitEnd::Readable
                                                              : platform::WaitEnd::TimedOut;
    }
    std::uint64_t NowMilliseconds() override { return m_inner.NowMilliseconds(); }

  private:
    void Observe() {
        if (on_wait) {
            on_wait();
        }
    }
    net::Waiting& m_inner;
};

// What the fake devices report.
inline constexpr char HOME_NAS_MAC[] = "00:11:22:33:44:01";
inline constexpr char HOME_NAS_ADDRESS[] = "198.18.1.21";  // from its network configuration

// Runs `run_on_this_thread` (a modal run) while `script` drives it from another thread; afterwards
// whatever still runs is closed: boxes with OK, the main window with Cancel.
void RunDriven(const std::function<void()>& run_on_this_thread, const std::function<void(Driver&)>& script);
// The same for a dialog, once its window shows; the modal result.
INT_PTR RunDialog(ui::framework::CDialog& dialog, const std::function<void(Driver&, HWND)>& script);

class WindowTest : public testing::Test {
  protected:
    WindowTest();

    ui::WindowPorts Ports() {
        return {network.sockets, observing, network.addresses, network.shell, config_path, device_book_path};
    }

    INT_PTR Run(ui::framework::CDialog& dialog, const std::function<void(Driver&, HWND)>& script) {
        return RunDialog(dialog, script);
    }
    void RunWith(const std::function<void()>& run_on_this_thread,
                 const std::function<void(Driver&)>& script) {
        RunDriven(run_on_this_thread, script);
    }

    // Management requests with this command code sent so far.
    int SentRequests(std::uint16_t command) const;

    fakes::FakeNetwork network;
    ObservingWaiting observing{network.waiting};
    std::string config_path;  // the window's settings file; none unless a test gives one
    std::string device_book_path;  // the window's device book; none unless a test gives one
};

// The name the message boxes are captioned with: this program's file name without its extension.
std::string TestProgramName();

}  // namespace torvik::gui_tests

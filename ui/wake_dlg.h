// Wake a Device: a list of devices (the remembered ones the last search did not find, or the one device
// the device menu's Wake names) and a Wake button that sends the chosen device Wake-on-LAN's magic packet
// as the command line's wake does. A device woken, the dialog counts down a wait in which the device can
// start, and ends with IDOK when it is over (or Search Now cuts it short): the window then searches
// again. The count runs on a timer in the dialog's own loop, so both windows paint and take input
// throughout; Cancel (Escape, the close box) ends the wait without a search and leaves the dialog open,
// and ends the dialog with IDCANCEL when no wait runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/device_book.h"
#include "net/engine.h"
#include "res/resource.h"
#include "ui/framework/controls.h"
#include "ui/framework/dialog.h"

namespace torvik::ui {

// How long a woken device is given before the window searches again, unless cut short.
inline constexpr unsigned WAKE_SEARCH_DELAY_SECONDS = 60;

class CWakeDlg : public framework::CDialog, public net::MessageBoxes {
  public:
    enum { IDD = IDD_WAKE_DIALOG };

    // Sends the magic packet for a MAC address; failures to send at all are shown through `messages`.
    using SendWake = std::function<std::vector<net::WakeSend>(const protocol::MacAddress& mac,
                                                              net::MessageBoxes& messages)>;

    struct Setup {
        std::vector<config::RememberedDevice> devices;
        // Shown under an empty list in place of the default text: why there is nothing to offer.
        std::string note;
        SendWake send_wake;
        // The clock the wait is counted on.
        net::Waiting& clock;
        unsigned delay_seconds = WAKE_SEARCH_DELAY_SECONDS;
        // Wakes the first device as soon as the dialog opens (the device menu's Wake).
        bool wake_at_once = false;
    };

    explicit CWakeDlg(Setup setup);
    ~CWakeDlg() override;

    static const framework::MessageMap& ClassMessageMap();

    // The devices woken so far, in order.
    const std::vector<protocol::MacAddress>& Woken() const { return m_woken; }

    // net::MessageBoxes: shown over this dialog.
    void ShowMessage(const std::string& text) override;

  protected:
    const framework::MessageMap& GetMessageMap() const override;
    void DoDataExchange(framework::DataExchange& exchange) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

  private:
    void OnWakeButton();
    void OnTimer(UINT_PTR timer);
    void WakeSelected();
    void StartWaiting();
    void StopWaiting(const std::string& status);
    void ShowRemaining();
    void SetStatus(const std::string& text);

    framework::CListCtrl m_list;
    framework::CStatic m_status;
    framework::CButton m_wakeButton;
    framework::CButton m_closeButton;

    Setup m_setup;
    std::vector<protocol::MacAddress> m_woken;
    bool m_waiting = false;
    std::uint64_t m_waitEnds = 0;
    std::string m_sentText;            // what the latest wake sent, shown above the count
    std::uint64_t m_shownSeconds = 0;  // the count the status shows, rewritten only when it changes
};

}  // namespace torvik::ui

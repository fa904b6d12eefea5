/*
 * Fills a list with the devices it was given, sends a wake through the callback in the setup, and
 * then counts down to a deadline on a window timer. WakeSelected sends and, if at least one send
 * went out, hands over to StartWaiting; OnTimer then refreshes the count until the deadline ends
 * the dialog with IDOK. The flag m_waiting decides what the two buttons mean: Wake becomes Search
 * Now, and Close becomes Cancel. List rows and m_setup.devices share one index, so their order
 * must stay the same while the dialog is open.
 */
#include "ui/wake_dlg.h"

#include <utility>

#include "ui/framework/application.h"

namespace torvik::ui {

using framework::MessageMap;
using framework::MessageMapEntry;

namespace {

constexpr UINT_PTR COUNTDOWN_TIMER = 1;
// The count is shown in whole seconds; a tick this often keeps it on time.
constexpr UINT COUNTDOWN_TICK_MS = 250;

// One list column; OnInitDialog turns its width into pixels.
struct WakeColumn {
    const char* title;
    int width;  // dialog units: the list scales with the dialog
};
constexpr WakeColumn WAKE_COLUMNS[] = {
    {"Name", 58}, {"MAC Address", 68}, {"Address", 64}, {"Last Seen (UTC)", 90}};

constexpr char NOTHING_TO_WAKE[] = "Every remembered device answered the last search.";

// A device without a name is labelled by its MAC address alone.
std::string DeviceLabel(const config::RememberedDevice& device) {
    const std::string mac = protocol::FormatMac(device.mac);
    return device.name.empty() ? mac : device.name + " (" + mac + ")";
}

// "sent to 255.255.255.255 and 198.18.1.255; not sent to 198.18.4.2 (error 10051)".
std::string SendsText(const std::vector<net::WakeSend>& sends) {
    // Successes and failures are gathered separately, so mixed results still read as two groups,
    // each in the order of the sends.
    std::string sent;
    std::string failed;
    for (const net::WakeSend& send : sends) {
        const std::string destination = net::FormatDottedQuad(send.destination);
        if (send.sent) {
            sent += (sent.empty() ? "" : ", ") + destination;
        } else {
            failed +=
                (failed.empty() ? "" : ", ") + destination + " (error " + std::to_string(send.error) + ")";
        }
    }
    std::string text;
    if (!sent.empty()) {
        text = "sent to " + sent;
    }
    if (!failed.empty()) {
        // One operand has to be a std::string here, because + cannot join two string literals.
        text += (text.empty() ? "" : "; ") + std::string("not sent to ") + failed;
    }
    return text;
}

}  // namespace

// The setup holds its clock by reference, so that clock must outlive the dialog.
CWakeDlg::CWakeDlg(Setup setup) : CDialog(IDD), m_setup(std::move(setup)) {}

CWakeDlg::~CWakeDlg() = default;

const MessageMap& CWakeDlg::ClassMessageMap() {
    static constexpr MessageMapEntry entries[] = {
        framework::OnCommand<&CWakeDlg::OnWakeButton>(BN_CLICKED, IDC_WAKE_BUTTON),
        framework::OnTimer<&CWakeDlg::OnTimer>(),
    };
    static const MessageMap map{&CDialog::ClassMessageMap(), entries};
    return map;
}

const MessageMap& CWakeDlg::GetMessageMap() const {
    return ClassMessageMap();
}

void CWakeDlg::DoDataExchange(framework::DataExchange& exchange) {
    CDialog::DoDataExchange(exchange);
    framework::BindControl(exchange, IDC_WAKE_LIST, m_list);
    framework::BindControl(exchange, IDC_WAKE_STATUS, m_status);
    framework::BindControl(exchange, IDC_WAKE_BUTTON, m_wakeButton);
    framework::BindControl(exchange, IDCANCEL, m_closeButton);
}

bool CWakeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    int column = 0;
    for (const WakeColumn& wake_column : WAKE_COLUMNS) {
        // MapDialogRect converts the rectangle in place; as left is 0, right comes back as the
        // column's width in pixels.
        RECT width{0, 0, wake_column.width, 0};
        MapDialogRect(m_hWnd, &width);
        m_list.InsertColumn(column++, wake_column.title, LVCFMT_LEFT, width.right);
    }
    // Row n must show devices[n]: WakeSelected uses the selected row as an index into the vector,
    // so sorting or skipping rows here would wake the wrong device.
    int row = 0;
    for (const config::RememberedDevice& device : m_setup.devices) {
        m_list.InsertItem(row, device.name.c_str());
        m_list.SetItemText(row, 1, protocol::FormatMac(device.mac).c_str());
        m_list.SetItemText(row, 2, device.ip_address.c_str());
        m_list.SetItemText(row, 3, config::FormatUtcTime(device.last_seen).c_str());
        ++row;
    }
    if (m_setup.devices.empty()) {
        m_wakeButton.Enable(false);
        SetStatus(m_setup.note.empty() ? NOTHING_TO_WAKE : m_setup.note);
        m_closeButton.Focus();
        return false;
    }
    m_list.SelectItem(0);
    // The note goes in before an immediate wake, whose own status text must replace it.
    SetStatus(m_setup.note);
    m_list.Focus();
    if (m_setup.wake_at_once) {
        WakeSelected();
    }
    return false;  // the focus is set
}

// Enter: the default button, Wake (Search Now while the wait runs).
void CWakeDlg::OnOK() {
    OnWakeButton();
}

void CWakeDlg::OnCancel() {
    if (m_waiting) {
        StopWaiting(m_sentText + "\nNo search: the wait was cancelled.");
        return;
    }
    EndDialog(IDCANCEL);
}

void CWakeDlg::OnWakeButton() {
    if (m_waiting) {
        // KillTimer leaves a tick that is already queued, so m_waiting is cleared too and OnTimer
        // ignores it.
        KillTimer(m_hWnd, COUNTDOWN_TIMER);
        m_waiting = false;
        EndDialog(IDOK);
        return;
    }
    WakeSelected();
}

// Sends to the selected device and starts the wait only if a packet left; otherwise the status
// tells why and the list stays usable for another try.
void CWakeDlg::WakeSelected() {
    const int row = m_list.GetSelectedItem();
    if (row < 0 || static_cast<std::size_t>(row) >= m_setup.devices.size()) {
        SetStatus("Choose the device to wake.");
        return;
    }
    const config::RememberedDevice& device = m_setup.devices[static_cast<std::size_t>(row)];
    // The dialog passes itself as the message view, so boxes raised while sending appear over it.
    const std::vector<net::WakeSend> sends = m_setup.send_wake(device.mac, *this);
    // One successful destination is enough: with two sends, one of them failed, the wait still
    // starts and the status names both.
    bool any_sent = false;
    for (const net::WakeSend& send : sends) {
        any_sent = any_sent || send.sent;
    }
    const std::string label = DeviceLabel(device);
    if (!any_sent) {
        SetStatus("The magic packet for " + label + " could not be sent" +
                  (sends.empty() ? std::string(".") : ": " + SendsText(sends) + "."));
        return;
    }
    // A device woken again after a cancelled wait is added a second time.
    m_woken.push_back(device.mac);
    m_sentText = "Magic packet for " + label + " " + SendsText(sends) + ".";
    StartWaiting();
}

// m_sentText must be set beforehand, since ShowRemaining puts it above the count.
void CWakeDlg::StartWaiting() {
    m_waiting = true;
    // The product is computed in 64 bits, so a long delay cannot overflow; 60 seconds gives a
    // deadline 60000 ms from now.
    m_waitEnds = m_setup.clock.NowMilliseconds() + std::uint64_t{m_setup.delay_seconds} * 1000u;
    m_list.Enable(false);
    m_wakeButton.SetText("Search &Now");
    m_closeButton.SetText("Cancel");
    // Zero differs from the first count of a nonzero delay, so ShowRemaining writes the status at
    // once, even if an earlier wait ended on the same number.
    m_shownSeconds = 0;
    ShowRemaining();
    SetTimer(m_hWnd, COUNTDOWN_TIMER, COUNTDOWN_TICK_MS, nullptr);
}

void CWakeDlg::StopWaiting(const std::string& status) {
    KillTimer(m_hWnd, COUNTDOWN_TIMER);
    m_waiting = false;
    // The list is enabled before it gets the focus below, as a disabled window cannot take
    // keyboard input.
    m_list.Enable(true);
    m_wakeButton.SetText("&Wake");
    m_closeButton.SetText("Close");
    SetStatus(status);
    m_list.Focus();
}

void CWakeDlg::OnTimer(UINT_PTR timer) {
    if (timer != COUNTDOWN_TIMER || !m_waiting) {
        return;
    }
    // The clock decides, not a count of ticks, so late or merged timer messages do not add up to a
    // longer wait.
    if (m_setup.clock.NowMilliseconds() >= m_waitEnds) {
        KillTimer(m_hWnd, COUNTDOWN_TIMER);
        m_waiting = false;
        EndDialog(IDOK);
        return;
    }
    ShowRemaining();
}

void CWakeDlg::ShowRemaining() {
    const std::uint64_t now = m_setup.clock.NowMilliseconds();
    // The values are unsigned: past the deadline a plain subtraction would wrap to a huge number.
    const std::uint64_t left_ms = m_waitEnds > now ? m_waitEnds - now : 0;
    // Rounds up, so 59750 ms shows as 60 and 1 ms as 1; 0 is reached only at the deadline.
    const std::uint64_t seconds = (left_ms + 999) / 1000;
    if (seconds == m_shownSeconds) {
        return;
    }
    m_shownSeconds = seconds;
    SetStatus(m_sentText + "\nSearching again in " + std::to_string(seconds) +
              " s, while the device starts.");
}

void CWakeDlg::SetStatus(const std::string& text) {
    m_status.SetText(text);
}

void CWakeDlg::ShowMessage(const std::string& text) {
    framework::ShowMessageBox(m_hWnd, text);
}

}  // namespace torvik::ui

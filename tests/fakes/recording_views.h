// Recording fakes of the people-facing ports: message boxes, the shell, the details view (information
// pane, disk table, button faces) and the device list box. Each keeps what it was given and writes one
// journal line per call.
#pragma once

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/details_view.h"
#include "net/ports.h"
#include "protocol/device_list.h"
#include "tests/fakes/journal.h"

namespace torvik::fakes {

// Journal: "ShowMessage <text>".
class RecordingMessageBoxes : public net::MessageBoxes {
  public:
    explicit RecordingMessageBoxes(Journal& journal) : journal_(journal) {}
    std::vector<std::string> shown;
    void ShowMessage(const std::string& text) override;

  private:
    Journal& journal_;
};

struct ShellLaunch {
    std::string url;
    net::ShellVerb verb = net::ShellVerb::Open;
    int show_command = -1;
    bool operator==(const ShellLaunch&) const = default;
};

// Journal: "Launch open|explore <show command> <url>".
class RecordingShell : public net::Shell {
  public:
    explicit RecordingShell(Journal& journal) : journal_(journal) {}
    std::vector<ShellLaunch> launches;
    // What the next launches answer, and the form of a host's shares this desktop wants.
    net::LaunchResult result{true, {}};
    net::SharesUrlForm shares_form = net::SharesUrlForm::File;

    net::LaunchResult Launch(const std::string& url, net::ShellVerb verb, int show_command) override;
    net::SharesUrlForm SharesForm() const override { return shares_form; }

  private:
    Journal& journal_;
};

inline constexpr int DISK_COLUMNS = 5;
using DiskRow = std::array<std::string, DISK_COLUMNS>;

// Journal: "SetPaneText <field> <text>", "DeleteDiskRow <row>", "InsertDiskRow <row> <text>",
// "SetDiskCell <row> <column> <text>", "ActivateLauncher <launcher>". Row and column numbers outside the
// table throw std::out_of_range: the window would silently ignore them, a test must not.
class RecordingDetailsView : public net::DetailsView {
  public:
    explicit RecordingDetailsView(Journal& journal) : journal_(journal) {}
    std::map<net::PaneField, std::string> pane;
    std::vector<DiskRow> rows;
    std::set<net::Launcher> active_launchers;

    std::string PaneText(net::PaneField field) const {
        const auto found = pane.find(field);
        return found == pane.end() ? std::string() : found->second;
    }

    void SetPaneText(net::PaneField field, const std::string& text) override;
    int DiskRowCount() override { return static_cast<int>(rows.size()); }
    void DeleteDiskRow(int row) override;
    void InsertDiskRow(int row, const std::string& first_column) override;
    void SetDiskCell(int row, int column, const std::string& text) override;
    void ActivateLauncher(net::Launcher launcher) override;

  private:
    Journal& journal_;
};

// Journal: "AppendDeviceName <name>", "DeleteFirstDeviceName", "DeleteAllDeviceNames <count>",
// "RepaintNow", "BeginBatch <expected items>", "EndBatch". A deletion that does not match the items held,
// and a batch begun inside a batch or ended outside one, throw std::logic_error: the device list must
// never ask for them.
class RecordingDeviceListView : public protocol::DeviceListView {
  public:
    explicit RecordingDeviceListView(Journal& journal) : journal_(journal) {}
    std::vector<std::string> items;
    int repaints = 0;
    bool in_batch = false;

    void AppendDeviceName(const char* name) override;
    void DeleteFirstDeviceName() override;
    void DeleteAllDeviceNames(std::size_t count) override;
    void RepaintNow() override;
    void BeginBatch(std::size_t expected_items) override;
    void EndBatch() override;

  private:
    Journal& journal_;
};

}  // namespace torvik::fakes

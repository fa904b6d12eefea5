#include "tests/fakes/recording_views.h"

#include <stdexcept>

namespace torvik::fakes {

void RecordingMessageBoxes::ShowMessage(const std::string& text) {
    shown.push_back(text);
    journal_.Add("ShowMessage " + text);
}

net::LaunchResult RecordingShell::Launch(const std::string& url, net::ShellVerb verb, int show_command) {
    launches.push_back({url, verb, show_command});
    journal_.Add(std::string("Launch ") + (verb == net::ShellVerb::Open ? "open " : "explore ") +
                 std::to_string(show_command) + " " + url);
    return result;
}

namespace {

const char* NameOf(net::PaneField field) {
    switch (field) {
        case net::PaneField::Firmware:
            return "Firmware";
        case net::PaneField::IpAddress:
            return "IpAddress";
        case net::PaneField::Description:
            return "Description";
        case net::PaneField::Mac:
            return "Mac";
        case net::PaneField::Protocol:
            return "Protocol";
    }
    return "?";
}

const char* NameOf(net::Launcher launcher) {
    switch (launcher) {
        case net::Launcher::DeviceSetting:
            return "DeviceSetting";
        case net::Launcher::FileExplorer:
            return "FileExplorer";
        case net::Launcher::SetupWizard:
            return "SetupWizard";
    }
    return "?";
}

}  // namespace

void RecordingDetailsView::SetPaneText(net::PaneField field, const std::string& text) {
    pane[field] = text;
    journal_.Add(std::string("SetPaneText ") + NameOf(field) + " " + text);
}

void RecordingDetailsView::DeleteDiskRow(int row) {
    if (row < 0 || row >= DiskRowCount()) {
        throw std::out_of_range("DeleteDiskRow " + std::to_string(row));
    }
    rows.erase(rows.begin() + row);
    journal_.Add("DeleteDiskRow " + std::to_string(row));
}

void RecordingDetailsView::InsertDiskRow(int row, const std::string& first_column) {
    if (row < 0 || row > DiskRowCount()) {
        throw std::out_of_range("InsertDiskRow " + std::to_string(row));
    }
    rows.insert(rows.begin() + row, DiskRow{first_column});
    journal_.Add("InsertDiskRow " + std::to_string(row) + " " + first_column);
}

void RecordingDetailsView::SetDiskCell(int row, int column, const std::string& text) {
    if (row < 0 || row >= DiskRowCount() || column < 1 || column >= DISK_COLUMNS) {
        throw std::out_of_range("SetDiskCell " + std::to_string(row) + " " + std::to_string(column));
    }
    rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
    journal_.Add("SetDiskCell " + std::to_string(row) + " " + std::to_string(column) + " " + text);
}

void RecordingDetailsView::ActivateLauncher(net::Launcher launcher) {
    active_launchers.insert(launcher);
    journal_.Add(std::string("ActivateLauncher ") + NameOf(launcher));
}

void RecordingDeviceListView::AppendDeviceName(const char* name) {
    items.emplace_back(name);
    journal_.Add("AppendDeviceName " + items.back());
}

void RecordingDeviceListView::DeleteFirstDeviceName() {
    if (items.empty()) {
        throw std::out_of_range("DeleteFirstDeviceName on an empty list box");
    }
    items.erase(items.begin());
    journal_.Add("DeleteFirstDeviceName");
}

void RecordingDeviceListView::DeleteAllDeviceNames(std::size_t count) {
    if (count != items.size()) {
        throw std::logic_error("DeleteAllDeviceNames " + std::to_string(count) + " on a list box of " +
                               std::to_string(items.size()));
    }
    items.clear();
    journal_.Add("DeleteAllDeviceNames " + std::to_string(count));
}

void RecordingDeviceListView::RepaintNow() {
    ++repaints;
    journal_.Add("RepaintNow");
}

void RecordingDeviceListView::BeginBatch(std::size_t expected_items) {
    if (in_batch) {
        throw std::logic_error("BeginBatch inside a batch");
    }
    in_batch = true;
    journal_.Add("BeginBatch " + std::to_string(expected_items));
}

void RecordingDeviceListView::EndBatch() {
    if (!in_batch) {
        throw std::logic_error("EndBatch outside a batch");
    }
    in_batch = false;
    journal_.Add("EndBatch");
}

}  // namespace torvik::fakes

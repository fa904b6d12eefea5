// The detail query as the window shows it: the pane, the disk table and the launchers filled from the
// query's value as it comes in.
#include "net/details_view.h"

#include <utility>

namespace torvik::net {
namespace {

void DeleteDiskRows(DetailsView& view) {
    for (int row = view.DiskRowCount() - 1; row >= 0; --row) {
        view.DeleteDiskRow(row);
    }
}

class ShownProgress final : public QueryProgress {
  public:
    explicit ShownProgress(DetailsView& view) : view_(view) {}

    void RecordKnown(const protocol::DEVICE_INFO& record) override {
        for (const PaneField field :
             {PaneField::Firmware, PaneField::IpAddress, PaneField::Mac, PaneField::Description}) {
            view_.SetPaneText(field, PaneText(field, record));
        }
        // Any other mode leaves the text as it is.
        if (record.ip_mode == 0 || record.ip_mode == 1) {
            view_.SetPaneText(PaneField::Protocol, PaneText(PaneField::Protocol, record));
        }
    }

    void DisksKnown(const std::vector<protocol::DiskEntry>& disks) override {
        DeleteDiskRows(view_);
        for (const protocol::DiskEntry& disk : disks) {
            const int row = view_.DiskRowCount();
            view_.InsertDiskRow(row, disk.share_name);
            view_.SetDiskCell(row, DEVICE_ID, disk.device_id);
            view_.SetDiskCell(row, FS_TYPE, disk.fs_type);
            view_.SetDiskCell(row, TOTAL_SIZE, protocol::FormatTotalSize(disk.total_size_mb));
            view_.SetDiskCell(row, FREE_SPACE, protocol::FormatFreeSpace(disk.free_percent));
        }
    }

    void ExchangesEnded() override {
        view_.ActivateLauncher(Launcher::DeviceSetting);
        view_.ActivateLauncher(Launcher::FileExplorer);
        view_.ActivateLauncher(Launcher::SetupWizard);
    }

  private:
    DetailsView& view_;
};

}  // namespace

std::string PaneText(PaneField field, const protocol::DEVICE_INFO& record) {
    switch (field) {
        case PaneField::Firmware:
            return protocol::FieldText(record.firmware_version);
        case PaneField::IpAddress:
            return protocol::FieldText(record.ip_address);
        case PaneField::Description:
            return protocol::FieldText(record.description);
        case PaneField::Mac:
            return protocol::FormatMac(protocol::MacOf(record));
        case PaneField::Protocol:
            return record.ip_mode == 0 ? "Static ip" : record.ip_mode == 1 ? "DHCP" : "";
    }
    return {};
}

void ClearDetails(DetailsView& view) {
    view.SetPaneText(PaneField::Protocol, "");
    view.SetPaneText(PaneField::Mac, "");
    view.SetPaneText(PaneField::IpAddress, "");
    view.SetPaneText(PaneField::Firmware, "");
    view.SetPaneText(PaneField::Description, "");
    DeleteDiskRows(view);
}

void QueryDeviceDetails(const NetPorts& ports, const BroadcastTable& broadcast_table,
                        protocol::DeviceList& devices, long selection, DetailsView& view) {
    const protocol::DEVICE_INFO* listed = devices.RecordAt(selection);
    if (listed == nullptr) {
        return;
    }
    ClearDetails(view);
    ShownProgress progress(view);
    DeviceDetails details =
        QueryDevice(ports, broadcast_table, *listed, devices.ReachAt(selection), &progress);
    // The launchers and a later query use what this one learnt (the configured address, the entries).
    devices.ReplaceRecordAt(selection, std::move(details.record));
}

}  // namespace torvik::net

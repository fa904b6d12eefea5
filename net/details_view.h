// The window's information pane, disk table and launcher buttons, as a detail query is shown in them.
// The view speaks in fields and launchers of its own; the window maps them to its controls and faces.
// The command line reads the query's value directly and has no such view.
#pragma once

#include <string>

#include "net/engine.h"

namespace torvik::net {

enum class PaneField { Firmware, IpAddress, Description, Mac, Protocol };
enum class Launcher { DeviceSetting, FileExplorer, SetupWizard };

class DetailsView {
  public:
    virtual ~DetailsView() = default;
    virtual void SetPaneText(PaneField field, const std::string& text) = 0;
    virtual int DiskRowCount() = 0;
    virtual void DeleteDiskRow(int row) = 0;
    // Inserts a row at `row` with the text of its first column.
    virtual void InsertDiskRow(int row, const std::string& first_column) = 0;
    virtual void SetDiskCell(int row, int column, const std::string& text) = 0;
    // Shows the launcher's button with its active face: a queried device can be opened.
    virtual void ActivateLauncher(Launcher launcher) = 0;
};

// The disk table's columns.
enum DiskColumn { SHARE_NAME = 0, DEVICE_ID = 1, FS_TYPE = 2, TOTAL_SIZE = 3, FREE_SPACE = 4 };

// The text the pane shows in `field` for a queried record: "Static ip" or "DHCP" for the protocol (empty
// for another mode), the record's texts, the MAC as FormatMac writes it.
std::string PaneText(PaneField field, const protocol::DEVICE_INFO& record);

// Empties the information pane and the disk table.
void ClearDetails(DetailsView& view);

// The window's detail query of the record at `selection` (nothing happens for an index outside the list):
// the pane and the disk table emptied, the query run, what it found shown as it comes in (the pane once
// the basic information and network configuration are in, the disk table when its reply came), the
// launchers activated, and the listed record replaced by the queried one.
void QueryDeviceDetails(const NetPorts& ports, const BroadcastTable& broadcast_table,
                        protocol::DeviceList& devices, long selection, DetailsView& view);

}  // namespace torvik::net

// The information pane and the disk table as the command line keeps them: the detail query fills this
// view as it would fill the window, and the command prints what it holds.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "net/ports.h"
#include "protocol/wire.h"

namespace torvik::cli {

inline constexpr int DISK_COLUMNS = 5;
using DiskCells = std::array<std::string, DISK_COLUMNS>;

// A disk-table row is a DiskEntry again: the numbers are read back from the texts the query wrote
// ("%lu", "%d%%").
using DiskRow = protocol::DiskEntry;

class CliDetailsView final : public net::DetailsView {
  public:
    // The pane's text of a control; empty when it was never set.
    std::string PaneText(int control_id) const;
    const std::vector<DiskCells>& DiskCellsInOrder() const { return rows_; }
    std::vector<DiskRow> DiskRows() const;

    void SetPaneText(int control_id, const std::string& text) override { pane_[control_id] = text; }
    int DiskRowCount() override { return static_cast<int>(rows_.size()); }
    void DeleteDiskRow(int row) override;
    void InsertDiskRow(int row, const std::string& first_column) override;
    void SetDiskCell(int row, int column, const std::string& text) override;
    // The command line has no buttons.
    void SetButtonFace(int, int) override {}

  private:
    std::map<int, std::string> pane_;
    std::vector<DiskCells> rows_;
};

}  // namespace torvik::cli

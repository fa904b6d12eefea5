#include "cli/details_view.h"

#include <cstdlib>

namespace torvik::cli {
namespace {

// The number at the start of a cell the query wrote with "%lu" or "%d%%"; 0 for anything else.
unsigned long LeadingNumber(const std::string& text) {
    return std::strtoul(text.c_str(), nullptr, 10);
}

}  // namespace

std::string CliDetailsView::PaneText(int control_id) const {
    const auto found = pane_.find(control_id);
    return found == pane_.end() ? std::string() : found->second;
}

std::vector<DiskRow> CliDetailsView::DiskRows() const {
    std::vector<DiskRow> rows;
    rows.reserve(rows_.size());
    for (const DiskCells& cells : rows_) {
        rows.push_back({cells[0], cells[1], cells[2], static_cast<std::uint32_t>(LeadingNumber(cells[3])),
                        static_cast<std::uint16_t>(LeadingNumber(cells[4]))});
    }
    return rows;
}

// Like the window's list view, row and column numbers outside the table are ignored.
void CliDetailsView::DeleteDiskRow(int row) {
    if (row >= 0 && row < DiskRowCount()) {
        rows_.erase(rows_.begin() + row);
    }
}

void CliDetailsView::InsertDiskRow(int row, const std::string& first_column) {
    const int at = row < 0 || row > DiskRowCount() ? DiskRowCount() : row;
    rows_.insert(rows_.begin() + at, DiskCells{first_column});
}

void CliDetailsView::SetDiskCell(int row, int column, const std::string& text) {
    if (row >= 0 && row < DiskRowCount() && column >= 0 && column < DISK_COLUMNS) {
        rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
    }
}

}  // namespace torvik::cli

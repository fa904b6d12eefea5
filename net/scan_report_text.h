// What a scan did, in the words every front end shows it with (the command line's --explain, the window's
// Search Report): one entry per slot, per target and per row not probed. Each front end lays the entries
// out its own way; the words are the same.
#pragma once

#include <string>
#include <vector>

#include "net/engine.h"

namespace torvik::net {

struct ReportEntry {
    std::string label;    // "slot 0", "target 198.18.4.0/24", "not probed", "unicast"
    std::string request;  // where the request went and what stood behind it; empty for none
    std::string figures;  // what came of it; empty when nothing can have come
};

std::vector<ReportEntry> DescribeScan(const ScanReport& report);

// The report as plain lines for a window: a heading, each entry's request and, indented below, its
// figures; then the hints under a heading of their own, when there are any.
std::vector<std::string> ScanReportLines(const ScanReport& report, const std::vector<std::string>& hints);

}  // namespace torvik::net

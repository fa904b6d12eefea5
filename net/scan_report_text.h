// What a scan did, in the words every front end shows it with (the command line's --explain, the window's
// Search Report): a heading, then one entry per slot, per target, per row not probed and for the settings
// file. Each front end lays the entries out its own way (the command line wraps them for a terminal); the
// words are the same, and so are the hints (net/scan_hints.h).
#pragma once

#include <string>
#include <vector>

#include "net/engine.h"
#include "net/scan_hints.h"

namespace torvik::net {

struct ReportEntry {
    std::string label;    // "slot 0", "target 198.18.4.0/24", "unicast", "not probed", "settings file"
    std::string request;  // where the request went and what stood behind it; empty when there is nothing
    std::string figures;  // what came of it; empty when nothing can have come
};

// Why a row of the address table was not probed.
std::string WhyNotProbed(NotProbedRow::Why why);
// "What the scan did (listened 1.0 s):"; without the time for a scan that sent nothing.
std::string ReportHeading(const ScanReport& report);
std::vector<ReportEntry> DescribeScan(const ScanReport& report, const HintContext& context);

// The whole report as plain lines, for a window: the heading, each entry (its figures indented on a line
// of their own), then the hints under a heading of their own, when there are any.
inline constexpr char HINTS_HEADING[] = "Why a device may be missing:";
std::vector<std::string> ScanReportLines(const ScanReport& report, const HintContext& context);

}  // namespace torvik::net

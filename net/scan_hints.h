// Why a device may be missing from a scan, in sentences drawn from the scan's report, for every front end
// that shows the report (the command line's --explain, the window's search report). Each sentence follows
// from the report's figures and names the option, and the interface, that helps.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "net/engine.h"

namespace torvik::net {

// What the front end knows beside the report.
struct HintContext {
    std::size_t devices_found = 0;
    // The settings file whose interfaces or targets the scan used; empty when it used none.
    std::string settings_file;
};

// The hints, most telling first; empty when the figures give no reason to think a device is missing. A scan
// that sent nothing gets the one hint that says so (and the settings file's), since nothing else can be
// told of it.
std::vector<std::string> ScanHints(const ScanReport& report, const HintContext& context);

// "h1 198.18.1.1/24": the row's name (when it has one) and address with its prefix length (a mask that is
// no prefix is written out).
std::string DescribeInterface(const Ipv4Interface& row);
// What --interface takes for the row: its name, or its address when it has none.
std::string InterfaceArgument(const Ipv4Interface& row);
// "error 101: Network is unreachable", or "error 101" when the system has no words for it.
std::string DescribeError(int code, const std::string& text);

}  // namespace torvik::net

// scan --explain: what each slot and target of a scan did, and, when nothing was found, the likely reasons
// with the option that helps.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/engine.h"

namespace torvik::cli {

// Readable sentences from the report's figures; never empty when no device was found.
std::vector<std::string> ExplainHints(const net::ScanReport& report, std::size_t devices_found);

// The "explain" object of `scan --json --explain`.
nlohmann::ordered_json ExplainJson(const net::ScanReport& report, std::size_t devices_found);
// The same as text, for a person at a terminal.
void PrintExplain(std::ostream& out, const net::ScanReport& report, std::size_t devices_found);

}  // namespace torvik::cli

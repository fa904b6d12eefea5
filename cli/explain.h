// scan --explain: what each slot and target of a scan did, and the likely reasons a device is missing, with
// the option that helps (the sentences of net/scan_hints.h).
#pragma once

#include <ostream>

#include <nlohmann/json.hpp>

#include "net/engine.h"
#include "net/scan_hints.h"

namespace torvik::cli {

// The width every line of the text fits in.
inline constexpr std::size_t EXPLAIN_COLUMNS = 100;

// The "explain" object of `scan --json --explain`.
nlohmann::ordered_json ExplainJson(const net::ScanReport& report, const net::HintContext& context);
// The same as text, for a person at a terminal: every line at most EXPLAIN_COLUMNS wide.
void PrintExplain(std::ostream& out, const net::ScanReport& report, const net::HintContext& context);

}  // namespace torvik::cli

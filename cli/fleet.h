// The detail queries of every device a session's scan listed, run side by side (net/fleet_query.h), for the
// commands that query a whole fleet: metrics, exporter and scan --details.
#pragma once

#include <vector>

#include <CLI/CLI.hpp>

#include "cli/session.h"
#include "net/fleet_query.h"

namespace torvik::cli {

// --parallel Q on `command`: how many detail queries are in flight at once.
CLI::Option* AddParallelOption(CLI::App* command, unsigned& in_flight);

// Queries every listed device of the session's latest scan, `in_flight` at a time, in list order. A stop
// request ends the queries in flight at once and starts no more. On a terminal, standard error says how
// many are done and how many are still awaited.
std::vector<net::DeviceDetails> QueryEveryDevice(Session& session, unsigned in_flight);

}  // namespace torvik::cli

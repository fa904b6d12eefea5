// The exporter's page for people: the latest round as one HTML document, rendered once per round and served
// as it is. It needs nothing else: no script, no stylesheet or image from anywhere, so the policy below
// forbids all of them.
//
// Every text a device sent is escaped: its bytes are shown as Latin-1 characters, markup as text, control
// characters as \xHH. Links to a device are built only from a well-formed dotted-quad address, as the
// launchers build theirs.
#pragma once

#include <string>

#include "cli/metrics.h"

namespace torvik::cli {

// The Content-Security-Policy to serve the page with: nothing may load or run, styles only from the page.
inline constexpr char DASHBOARD_CONTENT_SECURITY_POLICY[] =
    "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// The page of the exporter's rounds: the latest completed round's devices (sorted by name, the first 1,000
// of them, those that are not up marked so), when it ended, and whether the latest round's scan could
// send. The page reloads itself every `refresh_seconds`.
std::string RenderDashboard(const ExporterRounds& rounds, int refresh_seconds);

// The page before the first round has ended: it says so and reloads itself every `refresh_seconds`.
std::string RenderDashboardWaiting(int refresh_seconds);

}  // namespace torvik::cli

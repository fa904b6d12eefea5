// torvik-cli metrics: one round of scan and queries, printed in Prometheus's text format (for node_exporter's
// textfile collector, run from a timer).
#include <memory>

#include "cli/commands.h"
#include "cli/fleet.h"
#include "cli/metrics.h"

namespace torvik::cli {
namespace {

constexpr char EXAMPLES[] = R"(Examples:
  torvik-cli metrics                                 one round, printed on standard output
  torvik-cli metrics > torvik.prom.tmp && mv torvik.prom.tmp torvik.prom
                                                     for node_exporter's textfile collector
  torvik-cli metrics --parallel 64                   query up to 64 devices at once

Exit codes: 0 done, 2 usage, 3 no request could be sent or the network layer failed (nothing is printed
then, so a file written from standard output keeps its last good round).)";

}  // namespace

Command AddMetricsCommand(CLI::App& app) {
    CLI::App* metrics = app.add_subcommand(
        "metrics", "Search, query every device, and print Prometheus metrics (text format 0.0.4)");
    auto in_flight = std::make_shared<unsigned>(net::DEFAULT_QUERIES_IN_FLIGHT);
    AddParallelOption(metrics, *in_flight);
    metrics->footer(EXAMPLES);

    return {metrics, [in_flight](Session& session) {
                const MetricsRound round = RunMetricsRound(session, *in_flight);
                // A round that could not search is no news of the devices: the error is on standard error.
                if (!round.scan_succeeded) {
                    return EXIT_NETWORK_FAILURE;
                }
                session.out() << FormatMetrics(round);
                return session.ExitCode(EXIT_DONE);
            }};
}

}  // namespace torvik::cli

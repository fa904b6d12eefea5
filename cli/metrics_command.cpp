// torvik-cli metrics: one round of scan and queries, printed in Prometheus's text format (for node_exporter's
// textfile collector, run from a timer).
#include <memory>

#include "cli/commands.h"
#include "cli/fleet.h"
#include "cli/metrics.h"

namespace torvik::cli {

Command AddMetricsCommand(CLI::App& app) {
    CLI::App* metrics = app.add_subcommand(
        "metrics", "Search, query every device, and print Prometheus metrics (text format 0.0.4)");
    auto in_flight = std::make_shared<unsigned>(net::DEFAULT_QUERIES_IN_FLIGHT);
    AddParallelOption(metrics, *in_flight);

    return {metrics, [in_flight](Session& session) {
                const MetricsRound round = RunMetricsRound(session, *in_flight);
                session.out() << FormatMetrics(round);
                return round.scan_succeeded ? session.ExitCode(EXIT_DONE) : EXIT_NETWORK_FAILURE;
            }};
}

}  // namespace torvik::cli

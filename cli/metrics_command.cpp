// torvik-cli metrics: one round of scan and queries, printed in Prometheus's text format (for node_exporter's
// textfile collector, run from a timer).
#include "cli/commands.h"
#include "cli/metrics.h"

namespace torvik::cli {
namespace {

constexpr char EXAMPLES[] = R"(Examples:
  torvik-cli metrics                                 one round, printed on standard output
  torvik-cli metrics > torvik.prom.tmp && mv torvik.prom.tmp torvik.prom
                                                     for node_exporter's textfile collector

Exit codes: 0 done, 2 usage, 3 no request could be sent or the network layer failed (nothing is printed
when the scan could not search).)";

}  // namespace

Command AddMetricsCommand(CLI::App& app) {
    CLI::App* metrics = app.add_subcommand(
        "metrics", "Search, query every device, and print Prometheus metrics (text format 0.0.4)");
    metrics->footer(EXAMPLES);

    return {metrics, [](Session& session) {
                const MetricsRound round = RunMetricsRound(session);
                // A scan that sent nothing measured nothing: no metrics rather than a fleet of zero devices.
                if (!session.Searched()) {
                    return EXIT_NETWORK_FAILURE;
                }
                session.out() << FormatMetrics(round);
                return session.ExitCode(EXIT_DONE);
            }};
}

}  // namespace torvik::cli

// torvik-cli metrics: one round of scan and queries, printed in Prometheus's text format (for node_exporter's
// textfile collector, run from a timer).
#include <memory>

#include "cli/commands.h"
#include "cli/metrics.h"

namespace torvik::cli {

Command AddMetricsCommand(CLI::App& app) {
    struct Options {
        ReachArguments reach;
    };
    auto options = std::make_shared<Options>();
    CLI::App* metrics = app.add_subcommand(
        "metrics", "Search, query every device, and print Prometheus metrics (text format 0.0.4)");
    AddReachOptions(metrics, options->reach);

    return {metrics, [options](Session& session) {
                if (const int usage = session.UseReach(options->reach); usage != EXIT_DONE) {
                    return usage;
                }
                session.out() << FormatMetrics(RunMetricsRound(session));
                return session.ExitCode(EXIT_DONE);
            }};
}

}  // namespace torvik::cli

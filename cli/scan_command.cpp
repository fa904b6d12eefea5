// torvik-cli scan: one discovery scan, the devices listed; with --explain, what the scan did and why a
// device may be missing.
#include <memory>

#include "cli/commands.h"
#include "cli/explain.h"
#include "cli/output.h"

namespace torvik::cli {
namespace {

constexpr char EXAMPLES[] = R"(Examples:
  torvik-cli scan                          list the devices on the local networks
  torvik-cli scan --json                   the same as JSON (docs/json.md describes every field)
  torvik-cli scan --explain                the list, then what each slot did and why a device may be missing
  torvik-cli scan --wait 5                 listen 5 s for devices that answer late
  torvik-cli scan --interface eth1         probe eth1 (name or address) instead of the table's first rows
  torvik-cli scan --target 10.0.9.0/24     also ask every address of 10.0.9.0/24 directly (unicast)

Exit codes: 0 done (also when no device answered), 2 usage, 3 no request could be sent or the network
layer failed (nothing is listed then).)";

}  // namespace

Command AddScanCommand(CLI::App& app) {
    struct Options {
        bool json = false;
        bool explain = false;
    };
    auto options = std::make_shared<Options>();
    CLI::App* scan = app.add_subcommand("scan", "Search the local networks once and list the devices");
    scan->add_flag("--json", options->json, "Print JSON: the devices and where each slot's request went");
    scan->add_flag("--explain", options->explain,
                   "After the list, what each slot and target did and why a device may be missing");
    scan->footer(EXAMPLES);

    return {scan, [options](Session& session) {
                net::ScanReport report;
                session.Scan(&report);
                const net::HintContext context{session.devices().Count(), session.settings_file()};
                // A scan that sent nothing lists nothing: its empty list would read as "no device there".
                // Its report still says what happened, when asked for.
                if (!session.Searched() && !options->explain) {
                    return EXIT_NETWORK_FAILURE;
                }
                if (options->json) {
                    nlohmann::ordered_json more = nlohmann::ordered_json::object();
                    if (options->explain) {
                        more["explain"] = ExplainJson(report, context);
                    }
                    PrintDeviceListJson(session.out(), session.devices(), session.broadcast_table(), more);
                } else {
                    if (session.Searched()) {
                        PrintDeviceList(session.out(), session.devices());
                    } else {
                        session.out() << "No request could be sent: nothing was searched.\n";
                    }
                    if (options->explain) {
                        PrintExplain(session.out(), report, context);
                    }
                }
                return session.Searched() ? session.ExitCode(EXIT_DONE) : EXIT_NETWORK_FAILURE;
            }};
}

}  // namespace torvik::cli

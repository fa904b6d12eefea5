// torvik-cli scan: one discovery scan, the devices listed; with --explain, what the scan did and why a
// device may be missing; with --details, every device's detail query too (an inventory).
#include <algorithm>
#include <memory>
#include <vector>

#include "cli/commands.h"
#include "cli/explain.h"
#include "cli/fleet.h"
#include "cli/inventory.h"
#include "cli/output.h"
#include "cli/terminal.h"

namespace torvik::cli {
namespace {

constexpr char EXAMPLES[] = R"(Examples:
  torvik-cli scan                          list the devices on the local networks
  torvik-cli scan --json                   the same as JSON (docs/json.md describes every field)
  torvik-cli scan --explain                the list, then what each slot did and why a device may be missing
  torvik-cli scan --wait 5                 listen 5 s for devices that answer late
  torvik-cli scan --interface eth1         probe eth1 (name or address) instead of the table's first rows
  torvik-cli scan --target 10.0.9.0/24     also ask every address of 10.0.9.0/24 directly (unicast)
  torvik-cli scan --details                every device with its details, queried side by side
  torvik-cli scan --details --csv > inventory.csv
                                           the same as CSV, one line per disk

Exit codes: 0 done (also when no device answered), 2 usage, 3 no request could be sent or the network
layer failed (nothing is listed then), 5 with --details: a device left requests unanswered (every device
is listed with what it did answer; the JSON says "complete": false).)";

}  // namespace

Command AddScanCommand(CLI::App& app) {
    struct Options {
        bool json = false;
        bool explain = false;
        bool details = false;
        bool csv = false;
        unsigned in_flight = net::DEFAULT_QUERIES_IN_FLIGHT;
    };
    auto options = std::make_shared<Options>();
    CLI::App* scan = app.add_subcommand("scan", "Search the local networks once and list the devices");
    CLI::Option* json =
        scan->add_flag("--json", options->json, "Print JSON: the devices and where each slot's request went");
    CLI::Option* explain =
        scan->add_flag("--explain", options->explain,
                       "After the list, what each slot and target did and why a device may be missing");
    CLI::Option* details = scan->add_flag(
        "--details", options->details,
        "Query every device found, side by side, and list each with its details (an inventory)");
    scan->add_flag("--csv", options->csv, "With --details: print CSV, one line per disk")
        ->needs(details)
        ->excludes(json)
        ->excludes(explain);
    AddParallelOption(scan, options->in_flight)->needs(details);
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
                std::vector<net::DeviceDetails> queried;
                if (options->details) {
                    queried = QueryEveryDevice(session, options->in_flight);
                }
                const Inventory inventory{session.devices(), queried};
                if (options->csv) {
                    WriteBytesAsTheyAre(session.out());
                    PrintInventoryCsv(session.out(), inventory);
                } else if (options->json) {
                    nlohmann::ordered_json more = nlohmann::ordered_json::object();
                    if (options->explain) {
                        more["explain"] = ExplainJson(report, context);
                    }
                    if (options->details) {
                        PrintInventoryJson(session.out(), inventory, session.broadcast_table(), more);
                    } else {
                        PrintDeviceListJson(session.out(), session.devices(), session.broadcast_table(),
                                            more);
                    }
                } else {
                    if (!session.Searched()) {
                        session.out() << "No request could be sent: nothing was searched.\n";
                    } else if (options->details) {
                        PrintInventory(session.out(), inventory);
                    } else {
                        PrintDeviceList(session.out(), session.devices());
                    }
                    if (options->explain) {
                        PrintExplain(session.out(), report, context);
                    }
                }
                if (!session.Searched()) {
                    return EXIT_NETWORK_FAILURE;
                }
                // Every device is listed with what it did answer; one whose query missed replies makes the
                // inventory incomplete, as `info` is for one device.
                const std::size_t incomplete = static_cast<std::size_t>(
                    std::count_if(queried.begin(), queried.end(), [](const net::DeviceDetails& device) {
                        return device.outcome.started && !device.outcome.Complete();
                    }));
                if (incomplete > 0) {
                    session.err() << ERROR_PREFIX << "warning: " << incomplete << " of " << queried.size()
                                  << (queried.size() == 1 ? " device" : " devices")
                                  << " did not answer every request; what they did answer is listed (exit "
                                     "code 5).\n";
                    return session.ExitCode(EXIT_INCOMPLETE);
                }
                return session.ExitCode(EXIT_DONE);
            }};
}

}  // namespace torvik::cli

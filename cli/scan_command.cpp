// torvik-cli scan: one discovery scan, the devices listed; with --explain, what the scan did and why a
// device may be missing; with --details, every device's detail query too (an inventory).
#include <memory>

#include "cli/commands.h"
#include "cli/explain.h"
#include "cli/fleet.h"
#include "cli/inventory.h"
#include "cli/output.h"
#include "cli/terminal.h"

namespace torvik::cli {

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
        scan->add_flag("--json", options->json, "Print JSON: the devices and the broadcast table");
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

    return {scan, [options](Session& session) {
                net::ScanReport report;
                session.Scan(options->explain ? &report : nullptr);
                const std::size_t found = session.devices().Count();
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
                        more["explain"] = ExplainJson(report, found);
                    }
                    if (options->details) {
                        PrintInventoryJson(session.out(), inventory, session.broadcast_table(),
                                           session.ReachInEffect(), more);
                    } else {
                        PrintDeviceListJson(session.out(), session.devices(), session.broadcast_table(),
                                            session.ReachInEffect(), more);
                    }
                } else {
                    if (options->details) {
                        PrintInventory(session.out(), inventory);
                    } else {
                        PrintDeviceList(session.out(), session.devices());
                    }
                    if (options->explain) {
                        PrintExplain(session.out(), report, found);
                    }
                }
                return session.ExitCode(EXIT_DONE);
            }};
}

}  // namespace torvik::cli

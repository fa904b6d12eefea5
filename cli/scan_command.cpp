// torvik-cli scan: one discovery scan, the devices listed; with --explain, what the scan did and why a
// device may be missing.
#include <memory>

#include "cli/commands.h"
#include "cli/explain.h"
#include "cli/output.h"

namespace torvik::cli {

Command AddScanCommand(CLI::App& app) {
    struct Options {
        bool json = false;
        bool explain = false;
        ReachArguments reach;
    };
    auto options = std::make_shared<Options>();
    CLI::App* scan = app.add_subcommand("scan", "Search the local networks once and list the devices");
    scan->add_flag("--json", options->json, "Print JSON: the devices and the broadcast table");
    scan->add_flag("--explain", options->explain,
                   "After the list, what each slot and target did and why a device may be missing");
    AddReachOptions(scan, options->reach);

    return {scan, [options](Session& session) {
                if (const int usage = session.UseReach(options->reach); usage != EXIT_DONE) {
                    return usage;
                }
                net::ScanReport report;
                session.Scan(options->explain ? &report : nullptr);
                const std::size_t found = session.devices().Count();
                if (options->json) {
                    nlohmann::ordered_json document =
                        DeviceListJson(session.devices(), session.broadcast_table(), session.ReachInEffect());
                    if (options->explain) {
                        document["explain"] = ExplainJson(report, found);
                    }
                    PrintJson(session.out(), document);
                } else {
                    PrintDeviceList(session.out(), session.devices());
                    if (options->explain) {
                        PrintExplain(session.out(), report, found);
                    }
                }
                return session.ExitCode(EXIT_DONE);
            }};
}

}  // namespace torvik::cli

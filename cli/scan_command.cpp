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
    };
    auto options = std::make_shared<Options>();
    CLI::App* scan = app.add_subcommand("scan", "Search the local networks once and list the devices");
    scan->add_flag("--json", options->json, "Print JSON: the devices and the broadcast table");
    scan->add_flag("--explain", options->explain,
                   "After the list, what each slot and target did and why a device may be missing");

    return {scan, [options](Session& session) {
                net::ScanReport report;
                session.Scan(options->explain ? &report : nullptr);
                const std::size_t found = session.devices().Count();
                if (options->json) {
                    nlohmann::ordered_json more = nlohmann::ordered_json::object();
                    if (options->explain) {
                        more["explain"] = ExplainJson(report, found);
                    }
                    PrintDeviceListJson(session.out(), session.devices(), session.broadcast_table(),
                                        session.ReachInEffect(), more);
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

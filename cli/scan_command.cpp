// torvik-cli scan: one discovery scan, the devices listed.
#include <memory>

#include "cli/commands.h"
#include "cli/output.h"

namespace torvik::cli {

Command AddScanCommand(CLI::App& app) {
    struct Options {
        bool json = false;
    };
    auto options = std::make_shared<Options>();
    CLI::App* scan = app.add_subcommand("scan", "Search the local networks once and list the devices");
    scan->add_flag("--json", options->json, "Print JSON: the devices and the broadcast table");

    return {scan, [options](Session& session) {
                session.Scan();
                if (options->json) {
                    PrintJson(session.out(), DeviceListJson(session.devices(), session.broadcast_table()));
                } else {
                    PrintDeviceList(session.out(), session.devices());
                }
                return session.ExitCode(EXIT_DONE);
            }};
}

}  // namespace torvik::cli

// torvik-cli info: a scan, then the detail query of one device.
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/output.h"

namespace torvik::cli {

Command AddInfoCommand(CLI::App& app) {
    struct Options {
        std::string device;
        bool json = false;
    };
    auto options = std::make_shared<Options>();
    CLI::App* info = app.add_subcommand("info", "Search, then show one device's details and disk table");
    info->add_option("DEVICE", options->device, "List index, MAC address or exact name")->required();
    info->add_flag("--json", options->json,
                   "Print JSON: every field of the device, its entries and its disks");

    return {info, [options](Session& session) {
                session.Scan();
                const long index = session.Select(options->device);
                if (index < 0) {
                    return session.ExitCode(EXIT_NO_DEVICE);
                }
                const net::DeviceDetails queried = session.Query(index);
                if (options->json) {
                    PrintJson(session.out(), InfoJson(session.devices(), static_cast<std::size_t>(index),
                                                      queried, session.ReachInEffect()));
                } else {
                    PrintDetails(session.out(), queried);
                }
                return session.ExitCode(EXIT_DONE);
            }};
}

}  // namespace torvik::cli

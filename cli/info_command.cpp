// torvik-cli info: a scan, then the detail query of one device.
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/output.h"

namespace torvik::cli {
namespace {

constexpr char EXAMPLES[] = R"(Examples:
  torvik-cli info 0                          details of the first device listed
  torvik-cli info 00-11-22-aa-bb-cc          details of the device with this MAC address
  torvik-cli info "office nas" --json        by name (any case), as JSON
  torvik-cli info 0 --target 10.0.9.5        a device on another subnet, asked at its own address

Exit codes: 0 every request answered, 1 no such device, 2 usage, 3 network failure, 5 some requests
went unanswered (what did answer is shown, the JSON says "complete": false).)";

// "the disk table", "the basic information and entry page 2".
std::string UnansweredList(const net::QueryOutcome& outcome) {
    std::string list;
    for (std::size_t i = 0; i < outcome.unanswered.size(); ++i) {
        list += i == 0 ? "" : (i + 1 == outcome.unanswered.size() ? " and " : ", ");
        list += RequestText(outcome.unanswered[i]);
    }
    return list;
}

}  // namespace

Command AddInfoCommand(CLI::App& app) {
    struct Options {
        std::string device;
        bool json = false;
    };
    auto options = std::make_shared<Options>();
    CLI::App* info = app.add_subcommand("info", "Search, then show one device's details and disk table");
    info->add_option("DEVICE", options->device, "List index, MAC address or name (any case)")->required();
    info->add_flag("--json", options->json,
                   "Print JSON: every field of the device, its entries and its disks, and whether every "
                   "request was answered");
    info->footer(EXAMPLES);

    return {info, [options](Session& session) {
                session.Scan();
                if (!session.Searched()) {
                    return session.ExitCode(EXIT_NETWORK_FAILURE);
                }
                const long index = session.Select(options->device);
                if (index < 0) {
                    return session.ExitCode(EXIT_NO_DEVICE);
                }
                const net::DeviceDetails queried = session.Query(index);
                if (options->json) {
                    nlohmann::ordered_json document = {{"schema_version", JSON_SCHEMA_VERSION}};
                    nlohmann::ordered_json details = DetailsJson(queried);
                    for (auto& [key, value] : details.items()) {
                        document[key] = std::move(value);
                    }
                    PrintJson(session.out(), document);
                } else {
                    PrintDetails(session.out(), queried);
                }
                // A query that could not start has said why (a network failure); one that ran and missed
                // replies is incomplete.
                if (queried.outcome.started && !queried.outcome.Complete()) {
                    session.err() << ERROR_PREFIX << "warning: the device did not answer "
                                  << UnansweredList(queried.outcome)
                                  << "; what it did answer is shown (exit code 5).\n";
                    return session.ExitCode(EXIT_INCOMPLETE);
                }
                return session.ExitCode(EXIT_DONE);
            }};
}

}  // namespace torvik::cli

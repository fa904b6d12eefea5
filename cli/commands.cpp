#include <array>
#include <iterator>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/cli.h"
#include "cli/commands.h"

#ifndef TORVIK_VERSION
#error "TORVIK_VERSION must be defined by the build"
#endif

namespace torvik::cli {
namespace {

constexpr char EXAMPLES[] = R"(Examples:
  torvik-cli scan                        list the devices on the local networks
  torvik-cli scan --json                 the same as JSON, with the broadcast table
  torvik-cli info 0                      details of the first device listed
  torvik-cli info 00-11-22-aa-bb-cc      details of the device with this MAC address
  torvik-cli info "Office NAS" --json    details of the device with this name, as JSON
  torvik-cli open web 0                  the device's web pages in the default browser
  torvik-cli open files 0 --print        print the URL of the device's shares instead of opening it
  torvik-cli scan --explain              the list, then what each slot did and why a device may be missing
  torvik-cli scan --interface eth1       probe eth1 (name or address) instead of the table's first rows
  torvik-cli scan --target 10.0.9.0/24   also ask every address of 10.0.9.0/24 directly (unicast)
  torvik-cli scan --details --csv        every device with its details, one CSV line per disk
  torvik-cli wake 00:11:22:aa:bb:cc --wait 120   wake a device and scan until it answers
  torvik-cli watch --json                a line for each device that appears, changes or goes
  torvik-cli metrics                     Prometheus metrics of every device, e.g. for a textfile collector
  torvik-cli exporter --interval 60      serve them at http://127.0.0.1:9640/metrics

Unicast (--target, or "targets" in the configuration file) reaches devices on other subnets, VLANs or
behind a router, if they answer search requests sent to their own address: the protocol promises only
broadcasts, so this is opt-in. The configuration file ($TORVIK_CONFIG, else
$XDG_CONFIG_HOME/torvik/config.json; %APPDATA%\Torvik\config.json on Windows) may hold
{"targets": [...], "interfaces": [...]}; options on the command line replace it, --no-config ignores it.

DEVICE is a list index (as scan shows it), a MAC address (colons or dashes, any case) or a device's
exact name. Every command runs its own scan first, which takes about one second; a device that does
not answer a detail request is waited for about 20 seconds.

Exit codes: 0 done (also when no device answered), 1 no such device or nothing to open, 2 usage,
3 network failure, 4 the browser or file manager could not be started.)";

// Puts the reach options on `command`, after its own.
void AddReachOptions(CLI::App* command, ReachArguments& arguments) {
    command
        ->add_option("--interface", arguments.interfaces,
                     "Probe this interface (name or IPv4 address) on slots 1-4 instead of the first "
                     "rows of the address table; repeatable, at most 4")
        ->type_name("IF");
    command
        ->add_option("--target", arguments.targets,
                     "Also ask this address, or every address of this block (/20 to /32), by unicast; "
                     "for devices that answer requests sent to them; repeatable")
        ->type_name("T");
    command->add_flag("--no-config", arguments.no_config, "Ignore the configuration file");
}

}  // namespace

int RunCli(int argc, const char* const* argv, CliEnvironment& environment) {
    CLI::App app{"Finds NAS devices on the local IPv4 networks, shows their details and opens them.",
                 "torvik-cli"};
    app.set_version_flag("--version", std::string("torvik-cli ") + TORVIK_VERSION);
    app.require_subcommand(1);
    app.footer(EXAMPLES);

    const Command commands[] = {AddScanCommand(app),    AddInfoCommand(app),  AddOpenCommand(app),
                                AddWakeCommand(app),    AddWatchCommand(app), AddMetricsCommand(app),
                                AddExporterCommand(app)};
    std::array<ReachArguments, std::size(commands)> reach;
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        if (commands[i].searches) {
            AddReachOptions(commands[i].parser, reach[i]);
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version are printed on standard output and end the run successfully.
        return app.exit(error, environment.out, environment.err) == 0 ? EXIT_DONE : EXIT_USAGE;
    }

    for (std::size_t i = 0; i < std::size(commands); ++i) {
        if (commands[i].parser->parsed()) {
            Session session(environment);
            if (commands[i].searches) {
                if (const int usage = session.UseReach(reach[i]); usage != EXIT_DONE) {
                    return usage;
                }
            }
            return commands[i].run(session);
        }
    }
    return EXIT_USAGE;
}

}  // namespace torvik::cli

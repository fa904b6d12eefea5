// The subcommands of torvik-cli. Each file adds its subcommand and its own options to the parser and
// returns how to run it once the arguments are parsed. RunCli (commands.cpp) gives every command that
// searches the reach options (--interface, --target, --no-config), settles them with the configuration
// file before the command runs, and runs the one that was given on a session of its own.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

#include "cli/session.h"

namespace torvik::cli {

struct Command {
    CLI::App* parser = nullptr;
    std::function<int(Session&)> run;
    // The command scans: it takes the reach options, and its session's scans reach what they say.
    bool searches = true;
};

Command AddScanCommand(CLI::App& app);
Command AddInfoCommand(CLI::App& app);
Command AddOpenCommand(CLI::App& app);
Command AddWakeCommand(CLI::App& app);
Command AddDevicesCommand(CLI::App& app);
Command AddWatchCommand(CLI::App& app);
Command AddMetricsCommand(CLI::App& app);
Command AddExporterCommand(CLI::App& app);

}  // namespace torvik::cli

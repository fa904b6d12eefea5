// The subcommands of torvik-cli. Each file adds its subcommand and options to the parser and returns how to
// run it once the arguments are parsed; RunCli (commands.cpp) runs the one that was given.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

#include "cli/session.h"

namespace torvik::cli {

struct Command {
    CLI::App* parser = nullptr;
    std::function<int(Session&)> run;
};

Command AddScanCommand(CLI::App& app);
Command AddInfoCommand(CLI::App& app);
Command AddOpenCommand(CLI::App& app);
Command AddWakeCommand(CLI::App& app);
Command AddWatchCommand(CLI::App& app);
Command AddMetricsCommand(CLI::App& app);
Command AddExporterCommand(CLI::App& app);

}  // namespace torvik::cli

#include <iostream>

#include "cli/cli.h"
#include "cli/stop.h"
#include "cli/terminal.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    torvik::cli::PrepareConsoleOutput();
    // Ctrl-C ends watch and exporter in the middle of a scan or query without waiting them out.
    torvik::cli::StoppableWaiting waiting(torvik::platform::SystemWaiting());
    torvik::cli::CliEnvironment environment{
        torvik::platform::SystemSockets(),     waiting,   torvik::platform::SystemAddressTable(),
        torvik::platform::SystemShell(),       std::cout, std::cerr,
        torvik::cli::StandardErrorIsTerminal()};
    return torvik::cli::RunCli(argc, argv, environment);
}

#include <iostream>

#include "cli/cli.h"
#include "cli/terminal.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    torvik::cli::PrepareConsoleOutput();
    torvik::cli::CliEnvironment environment{torvik::platform::SystemSockets(),
                                            torvik::platform::SystemWaiting(),
                                            torvik::platform::SystemAddressTable(),
                                            torvik::platform::SystemShell(),
                                            std::cout,
                                            std::cerr,
                                            torvik::cli::StandardErrorIsTerminal()};
    return torvik::cli::RunCli(argc, argv, environment);
}

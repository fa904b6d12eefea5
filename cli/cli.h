// torvik-cli: the scan, the detail query and the launchers of the window, from a terminal.
#pragma once

#include <ostream>

#include "net/ports.h"

namespace torvik::cli {

inline constexpr int EXIT_DONE = 0;       // also when no device answered
inline constexpr int EXIT_NO_DEVICE = 1;  // no such device, or nothing to launch
inline constexpr int EXIT_USAGE = 2;
// The scan or the query reported a failure; also a scan none of whose requests could be sent.
inline constexpr int EXIT_NETWORK_FAILURE = 3;
inline constexpr int EXIT_DESKTOP_FAILED = 4;  // open: the browser or file manager did not take the URL
inline constexpr int EXIT_INCOMPLETE = 5;      // info: the device left requests unanswered

// What every error message of the command line begins with.
inline constexpr char ERROR_PREFIX[] = "torvik-cli: ";

// What a run of the command line works with: the platform's ports and the two output streams.
struct CliEnvironment {
    net::SocketLayer& sockets;
    net::Waiting& waiting;
    net::AddressTable& addresses;
    net::Shell& shell;
    std::ostream& out;
    std::ostream& err;
    bool show_progress = false;  // progress lines on `err`, for a person watching a terminal
};

// Parses the arguments, runs the command and returns the exit code.
int RunCli(int argc, const char* const* argv, CliEnvironment& environment);

}  // namespace torvik::cli

// The serving loop: one UDP socket on port 1640 of every address of the namespace, answering as every
// device of the scenario, with the misbehaviour it describes.
#pragma once

#include <cstdint>
#include <string>

#include "sim/scenario.h"

namespace torvik::sim {

struct ServeOptions {
    std::uint16_t port = protocol::PROTOCOL_PORT;
    std::string log_path;    // JSON lines of every request received; empty for none
    std::string ready_path;  // created once the socket is bound, so a lab knows the device is listening
};

// Serves until SIGINT or SIGTERM. 0 after a clean end, 3 when the socket cannot be set up (the reason on
// stderr).
int Serve(const Scenario& scenario, const ServeOptions& options);

}  // namespace torvik::sim

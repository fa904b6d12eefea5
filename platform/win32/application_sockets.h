// The socket layer as the Windows program starts it once for its whole life: Windows Sockets 1.1.
#pragma once

#include <functional>

namespace torvik::platform {

// The socket-layer calls the start-up makes, so that its version test can be run against stand-ins.
struct ApplicationSocketCalls {
    // WSAStartup: the version asked for (low byte major, high byte minor); 0 and the version granted
    // (same layout) on success, an error code otherwise.
    std::function<int(unsigned short requested, unsigned short& granted)> start;
    std::function<void()> cleanup;                  // WSACleanup
    std::function<void(int error)> set_last_error;  // WSASetLastError
};

// Starts the socket layer at version 1.1 and insists that exactly 1.1 is granted. On another version the
// start is undone and the socket layer's last error is WSAVERNOTSUPPORTED (10092). False on any failure.
// The layer is never released again: it stays started until the process ends.
bool StartSocketLayerForApplication(const ApplicationSocketCalls& calls);
bool StartSocketLayerForApplication();

}  // namespace torvik::platform

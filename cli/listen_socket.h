// The exporter's listening socket, prepared the same way on every platform: a port that another server
// listens on is refused (a busy address is the user's to fix), and a restart does not wait for the old
// connections' TIME_WAIT to pass. One implementation per platform.
#pragma once

#include <cstdint>

namespace torvik::cli {

// `socket` is the platform's handle (an fd on POSIX, a SOCKET on Windows), before it is bound.
void PrepareListenSocket(std::intptr_t socket);

}  // namespace torvik::cli

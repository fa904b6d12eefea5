#include <winsock2.h>

#include "cli/listen_socket.h"

namespace torvik::cli {

void PrepareListenSocket(std::intptr_t socket) {
    // Windows lets a socket with SO_REUSEADDR take over a port in use; an exclusive bind is refused instead.
    BOOL yes = TRUE;
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&yes), sizeof yes);
}

}  // namespace torvik::cli

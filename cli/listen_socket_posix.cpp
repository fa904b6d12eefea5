#include <sys/socket.h>

#include "cli/listen_socket.h"

namespace torvik::cli {

void PrepareListenSocket(std::intptr_t socket) {
    // SO_REUSEADDR, never SO_REUSEPORT: the latter would let a second exporter share the port silently.
    int yes = 1;
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace torvik::cli

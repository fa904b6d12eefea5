/*
 * Asks the kernel directly, on the descriptor inside the port's handle, so the test can check the
 * port's work without relying on the port's own answers.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "tests/unit/platform/socket_port_support.h"

namespace torvik::platform::test_support {

const int WOULD_BLOCK = EWOULDBLOCK;
const int MESSAGE_TOO_LONG = EMSGSIZE;
const int NOT_A_VALID_SOCKET = EBADF;
const char* const NOT_A_VALID_SOCKET_TEXT = "Bad file descriptor";

std::uint16_t BindToLoopback(net::SocketHandle socket) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = static_cast<int>(socket);
    socklen_t length = sizeof local;
    // sin_port is still 0, which makes bind pick a free port; getsockname then overwrites `local`
    // with the port chosen.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}

int GrantedReceiveBuffer(net::SocketHandle socket) {
    // Stays 0 if getsockopt fails. Linux reports twice the size that was set, so compare with "at
    // least", not "equal".
    int granted = 0;
    socklen_t length = sizeof granted;
    ::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVBUF, &granted, &length);
    return granted;
}

// Root may go past the kernel's limit (SO_RCVBUFFORCE); anyone else gets at most rmem_max.
long GrantableReceiveBuffer(long asked) {
    // Keeps `asked` if rmem_max cannot be opened. With a limit of 212992, asking for 1048576 gives
    // 212992.
    long maximum = asked;
    if (::geteuid() != 0) {
        std::ifstream("/proc/sys/net/core/rmem_max") >> maximum;
    }
    return maximum < asked ? maximum : asked;
}

bool BroadcastAllowed(net::SocketHandle socket) {
    int allowed = 0;
    socklen_t length = sizeof allowed;
    ::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_BROADCAST, &allowed, &length);
    return allowed != 0;
}

}  // namespace torvik::platform::test_support

/*
 * Winsock's answers to the same questions, taken from the native SOCKET inside the port's handle.
 * These calls fail until WSAStartup has succeeded in the process, so the socket layer must be
 * started first.
 */
#include <winsock2.h>

#include "tests/unit/platform/socket_port_support.h"

namespace torvik::platform::test_support {

const int WOULD_BLOCK = WSAEWOULDBLOCK;
const int MESSAGE_TOO_LONG = WSAEMSGSIZE;
const int NOT_A_VALID_SOCKET = WSAENOTSOCK;
// A null text makes the test skip the exact comparison and check only how the words end.
const char* const NOT_A_VALID_SOCKET_TEXT = nullptr;

std::uint16_t BindToLoopback(net::SocketHandle socket) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto native = static_cast<SOCKET>(socket);
    int length = sizeof local;
    // Binding with port 0 lets the system choose; getsockname then writes the chosen port into
    // `local`.
    if (::bind(native, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(native, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}

int GrantedReceiveBuffer(net::SocketHandle socket) {
    int granted = 0;
    int length = sizeof granted;
    ::getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted),
                 &length);
    return granted;
}

// Windows grants what is asked.
long GrantableReceiveBuffer(long asked) {
    return asked;
}

bool BroadcastAllowed(net::SocketHandle socket) {
    // SO_BROADCAST is read as a BOOL, which is int-sized, not as a one-byte bool.
    BOOL allowed = FALSE;
    int length = sizeof allowed;
    ::getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&allowed),
                 &length);
    return allowed != FALSE;
}

}  // namespace torvik::platform::test_support

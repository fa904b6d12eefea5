// What the socket port test needs to know of the platform underneath: how to give a socket a loopback
// port to be sent to, how to read back the options the port set, and the platform's error codes.
#pragma once

#include <cstdint>

#include "net/ports.h"

namespace torvik::platform::test_support {

extern const int WOULD_BLOCK;         // a read with nothing waiting
extern const int MESSAGE_TOO_LONG;    // a datagram longer than the buffer
extern const int NOT_A_VALID_SOCKET;  // a call on a closed socket
// The system's words for NOT_A_VALID_SOCKET, where they are known for certain (nullptr: they depend on the
// system's language and message tables).
extern const char* const NOT_A_VALID_SOCKET_TEXT;

// Binds `socket` to 127.0.0.1 on a port the system picks, and returns that port (0 on failure).
std::uint16_t BindToLoopback(net::SocketHandle socket);
// The receive buffer the system granted `socket`.
int GrantedReceiveBuffer(net::SocketHandle socket);
// The largest receive buffer this process may be granted when it asks for `asked` bytes.
long GrantableReceiveBuffer(long asked);
bool BroadcastAllowed(net::SocketHandle socket);

}  // namespace torvik::platform::test_support

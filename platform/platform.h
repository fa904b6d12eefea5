// The ports of net/ made real for the platform this program was built for (posix/ or win32/).
#pragma once

#include "net/ports.h"

namespace torvik::platform {

net::SocketLayer& SystemSockets();
net::Waiting& SystemWaiting();
net::AddressTable& SystemAddressTable();
net::Shell& SystemShell();

}  // namespace torvik::platform

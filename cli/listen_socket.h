// The exporter's listening socket (and the shutdown of its connections), the same on every platform: a port
// that another server listens on is refused (a busy address is the user's to fix), a restart does not wait
// for the old connections' TIME_WAIT to pass, and an IPv6 socket takes IPv4 connections too where the system
// allows it (so `[::]` is every address of both families). One implementation per platform.
#pragma once

#include <cstdint>
#include <string>

namespace torvik::cli {

struct ListenSocket {
    std::intptr_t handle = -1;  // an fd on POSIX, a SOCKET on Windows; -1 when it could not be had
    std::string error;          // why not, for a person
};

// A TCP socket bound to HOST:PORT and listening with a queue of `backlog` connections. HOST is an address
// or a name; the first of its addresses that can be bound is taken.
ListenSocket OpenListenSocket(const std::string& host, int port, int backlog);

void CloseListenSocket(std::intptr_t handle);

// Shuts both directions of a connected socket down at once, without closing it: whoever polls it sees the
// peer gone, and closes it.
void ShutDownConnection(std::intptr_t handle);

}  // namespace torvik::cli

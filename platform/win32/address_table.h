// The IPv4 address table from IP Helper, with the fetch exposed so that its size-retry loop can be run
// against a stand-in for GetIpAddrTable.
#pragma once

#include <winsock2.h>

#include <windows.h>

#include <iphlpapi.h>

#include <functional>
#include <vector>

#include "net/ports.h"

namespace torvik::platform {

// GetIpAddrTable's shape: table buffer (or null), its size in bytes (in: what the buffer holds; out: what
// the table needs), sort order.
using FetchIpAddrTable = std::function<DWORD(PMIB_IPADDRTABLE table, PULONG size, BOOL order)>;

// At most this many calls: the table can grow between a call that reports the size it needs and the
// next one, but not for ever.
inline constexpr int IP_ADDR_TABLE_ATTEMPTS = 5;

// Reads the table unsorted, in the order the system lists it. Starts with no buffer and size 0; while the
// call reports ERROR_INSUFFICIENT_BUFFER, allocates the size it reported and calls again, at most
// IP_ADDR_TABLE_ATTEMPTS calls in all. False on any other error, or when the last call still reports
// ERROR_INSUFFICIENT_BUFFER; `entries` is then left as it was.
bool ReadIpv4Interfaces(const FetchIpAddrTable& fetch, std::vector<net::Ipv4Interface>& entries);

}  // namespace torvik::platform

// The IPv4 address table from a getifaddrs list, exposed so that its conversion can be checked on
// hand-made lists.
#pragma once

#include <vector>

#include "net/ports.h"

struct ifaddrs;

namespace torvik::platform {

// The AF_INET entries of `list`, in the order the list gives them. An entry's broadcast flag is set when
// the interface has a broadcast address whose host bits are all set.
std::vector<net::Ipv4Interface> Ipv4InterfacesOf(const ifaddrs* list);

}  // namespace torvik::platform

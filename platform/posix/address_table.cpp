/*
 * Turns the system's list of interface addresses into IPv4 entries in host byte order. Reading
 * fetches the list, converts it and then frees it, so the conversion itself never owns the list it
 * walks. One table object, created on first use, serves the whole process.
 */
#include "platform/posix/address_table.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "platform/platform.h"

namespace torvik::platform {
namespace {

// Gives 0 for a null or non-IPv4 address, so an entry without a netmask gets mask 0.
std::uint32_t HostOrderAddressOf(const sockaddr* address) {
    if (address == nullptr || address->sa_family != AF_INET) {
        return 0;
    }
    return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

class PosixAddressTable final : public net::AddressTable {
  public:
    bool Read(std::vector<net::Ipv4Interface>& entries) override {
        ifaddrs* list = nullptr;
        // On failure the caller's entries stay as they were.
        if (::getifaddrs(&list) != 0) {
            return false;
        }
        entries = Ipv4InterfacesOf(list);
        ::freeifaddrs(list);
        return true;
    }
};

}  // namespace

std::vector<net::Ipv4Interface> Ipv4InterfacesOf(const ifaddrs* list) {
    std::vector<net::Ipv4Interface> entries;
    for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        // An interface can be listed without an address, hence the null check before the family is
        // read.
        if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        net::Ipv4Interface entry;
        entry.address = HostOrderAddressOf(item->ifa_addr);
        entry.mask = HostOrderAddressOf(item->ifa_netmask);
        entry.name = item->ifa_name != nullptr ? item->ifa_name : "";
        // ifa_broadaddr shares its storage with the point-to-point peer address, so it names a broadcast
        // address only under IFF_BROADCAST.
        if ((item->ifa_flags & IFF_BROADCAST) != 0 && item->ifa_broadaddr != nullptr &&
            item->ifa_broadaddr->sa_family == AF_INET) {
            entry.broadcast = (HostOrderAddressOf(item->ifa_broadaddr) | entry.mask) == 0xFFFFFFFFu;
        }
        entries.push_back(entry);
    }
    return entries;
}

net::AddressTable& SystemAddressTable() {
    static PosixAddressTable table;
    return table;
}

}  // namespace torvik::platform

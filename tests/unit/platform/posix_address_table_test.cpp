// The IPv4 address table, from the machine's own getifaddrs and from hand-made lists.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/address_table.h"

namespace torvik::platform {
namespace {

TEST(PosixAddressTableTest, MachineTableListsLoopbackWithoutBroadcast) {
    std::vector<net::Ipv4Interface> entries;
    ASSERT_TRUE(SystemAddressTable().Read(entries));
    bool found = false;
    for (const auto& entry : entries) {
        if (entry.address == 0x7F000001) {
            found = true;
            EXPECT_EQ(entry.mask, 0xFF000000u);
            EXPECT_FALSE(entry.broadcast);
        }
    }
    EXPECT_TRUE(found) << "lo 127.0.0.1/255.0.0.0 is missing";
}

// A getifaddrs-style list whose nodes and addresses live as long as the builder.
class InterfaceList {
  public:
    InterfaceList& Add(sa_family_t family, const char* address, const char* mask, unsigned flags,
                       const char* broadcast) {
        ifaddrs& node = nodes_.emplace_back();
        node.ifa_flags = flags;
        node.ifa_addr = Address(family, address);
        // Mask and broadcast are built as AF_INET whatever `family` says, so an IPv6 entry has to
        // pass nullptr for both.
        node.ifa_netmask = Address(AF_INET, mask);
        node.ifa_broadaddr = Address(AF_INET, broadcast);
        if (nodes_.size() > 1) {
            // The new node is already in the deque, so its predecessor sits at size - 2. The last
            // node's ifa_next stays null from value-initialization, which ends the list.
            nodes_[nodes_.size() - 2].ifa_next = &node;
        }
        return *this;
    }
    const ifaddrs* Head() const { return nodes_.empty() ? nullptr : &nodes_.front(); }

  private:
    sockaddr* Address(sa_family_t family, const char* text) {
        if (text == nullptr) {
            return nullptr;
        }
        sockaddr_storage& storage = addresses_.emplace_back();
        if (family == AF_INET6) {
            auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
            address->sin6_family = AF_INET6;
            inet_pton(AF_INET6, text, &address->sin6_addr);
        } else {
            auto* address = reinterpret_cast<sockaddr_in*>(&storage);
            address->sin_family = AF_INET;
            inet_pton(AF_INET, text, &address->sin_addr);
        }
        return reinterpret_cast<sockaddr*>(&storage);
    }

    // Deques, because their emplace_back leaves earlier elements where they are: ifa_next,
    // ifa_addr and the other pointers lead into these two containers and would dangle if growth
    // moved the elements, as it does in a vector.
    std::deque<ifaddrs> nodes_;
    std::deque<sockaddr_storage> addresses_;
};

TEST(PosixAddressTableTest, KeepsTheListOrderAndOnlyIpv4Entries) {
    InterfaceList list;
    list.Add(AF_INET, "127.0.0.1", "255.0.0.0", IFF_UP | IFF_LOOPBACK, nullptr)
        .Add(AF_INET6, "fe80::1", nullptr, IFF_UP, nullptr)
        .Add(AF_INET, "198.18.2.1", "255.255.255.0", IFF_UP | IFF_BROADCAST, "198.18.2.255")
        .Add(AF_INET, "198.18.1.1", "255.255.0.0", IFF_UP | IFF_BROADCAST, "198.18.255.255");

    const auto entries = Ipv4InterfacesOf(list.Head());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].address, 0x7F000001u);
    EXPECT_EQ(entries[1].address, 0xC6120201u);
    EXPECT_EQ(entries[1].mask, 0xFFFFFF00u);
    EXPECT_TRUE(entries[1].broadcast);
    EXPECT_EQ(entries[2].address, 0xC6120101u);
    EXPECT_EQ(entries[2].mask, 0xFFFF0000u);
}

TEST(PosixAddressTableTest, BroadcastFlagNeedsABroadcastAddressWithAllHostBitsSet) {
    struct Case {
        const char* what;
        unsigned flags;
        const char* broadcast;
        bool expected;
    };
    const Case cases[] = {
        {"all host bits set", IFF_BROADCAST, "10.1.2.255", true},
        {"no IFF_BROADCAST (the field is a point-to-point peer)", IFF_POINTOPOINT, "10.1.2.255", false},
        {"no broadcast address", IFF_BROADCAST, nullptr, false},
        {"zero host bits", IFF_BROADCAST, "10.1.2.0", false},
        {"unset address", IFF_BROADCAST, "0.0.0.0", false},
    };
    for (const Case& c : cases) {
        InterfaceList list;
        list.Add(AF_INET, "10.1.2.3", "255.255.255.0", IFF_UP | c.flags, c.broadcast);
        const auto entries = Ipv4InterfacesOf(list.Head());
        // A refused broadcast clears only the flag; the entry itself must still be listed.
        ASSERT_EQ(entries.size(), 1u) << c.what;
        EXPECT_EQ(entries[0].broadcast, c.expected) << c.what;
    }
}

TEST(PosixAddressTableTest, MissingNetmaskReadsAsZeroAndAnEntryWithoutAddressIsSkipped) {
    InterfaceList list;
    // Address returns nullptr for a null text, so this node has no ifa_addr at all and hence no
    // family to read, although AF_INET is passed.
    list.Add(AF_INET, nullptr, "255.255.255.0", IFF_UP, nullptr)
        .Add(AF_INET, "10.0.0.1", nullptr, IFF_UP, nullptr);
    const auto entries = Ipv4InterfacesOf(list.Head());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].address, 0x0A000001u);
    EXPECT_EQ(entries[0].mask, 0u);
}

}  // namespace
}  // namespace torvik::platform

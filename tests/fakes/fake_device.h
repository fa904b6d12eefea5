// A device on the fake network: the bytes of its replies, and a responder that answers the requests the
// code under test sends, as a real device would (the search on the broadcasts that reach it, management
// requests that carry its MAC). The bytes come from the simulator's reply builders (sim/replies.h), so the
// device side of each layout is written once, apart from the engine's decoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/wire.h"
#include "tests/fakes/fake_sockets.h"

namespace torvik::fakes {

using FakeDisk = protocol::DiskEntry;

// Replies with these fields, every other one as a simulated device leaves it (the signature "0101", the
// rest zero). Texts are written into their areas cut to the area's size.
Bytes SearchReplyBytes(const protocol::MacAddress& mac, const std::string& name,
                       const std::string& ip_address, std::uint16_t http_port);
Bytes BasicInfoReplyBytes(const std::string& firmware_version, const std::string& description);
Bytes NetworkInfoReplyBytes(std::uint8_t ip_mode, const std::string& ip_address,
                            const std::string& subnet_mask = "255.255.255.0");
Bytes EntryCountReplyBytes(std::uint16_t entry_count);
// A page with `entries` blocks; block k's first two bytes are first_entry + k, little-endian.
Bytes EntryPageReplyBytes(std::uint8_t page_index, unsigned entries, unsigned first_entry = 0);
Bytes DiskInfoReplyBytes(const std::vector<FakeDisk>& disks);

struct FakeDevice {
    protocol::MacAddress mac{};
    std::string name{};
    std::string ip_address{};  // what the search reply says
    std::uint16_t http_port = 80;
    // Broadcast address of the device's own subnet (host order): requests sent there reach it, as do
    // those sent to 255.255.255.255. 0: only the limited broadcast reaches it.
    std::uint32_t subnet_broadcast = 0;
    // The device's own address (host order): requests sent there reach it too, and its replies come from
    // there. 0: it answers broadcasts only.
    std::uint32_t unicast_address = 0;
    bool answers_broadcasts = true;  // false: a device behind a router, which no broadcast reaches

    std::string firmware_version{};
    std::string description{};
    std::uint8_t ip_mode = 0;
    std::string configured_ip_address{};  // what the network configuration reply says
    std::uint16_t entry_count = 0;
    std::vector<FakeDisk> disks{};
    bool answers_management = true;
    std::vector<std::uint16_t> silent_to{};  // management commands it never answers

    // The datagrams this device sends back for `request` (none when it does not reach the device or is
    // not for it).
    std::vector<Bytes> Answer(const SentDatagram& request) const;
};

// A responder for FakeSocketLayer::responder: every device answers in list order. `devices` must outlive it.
std::function<std::vector<Bytes>(const SentDatagram&)> AnsweringDevices(
    const std::vector<FakeDevice>& devices);

}  // namespace torvik::fakes

// The device side of the protocol: the replies a device sends, byte for byte, and the stray datagrams of
// the misbehaving ones.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/device.h"

namespace torvik::sim {

using Datagram = std::vector<std::uint8_t>;

// The search reply (66 bytes) with the identity the device shows at `destination` (host order).
Datagram BuildSearchReply(const Device& device, std::uint32_t destination);
Datagram BuildBasicInfoReply(const Device& device);                           // 144 bytes
Datagram BuildNetworkInfoReply(const Device& device);                         // 88 bytes
Datagram BuildEntryCountReply(const Device& device);                          // 14 bytes
Datagram BuildEntryPageReply(const Device& device, std::uint8_t page_index);  // 14 + 36 per entry
Datagram BuildDiskInfoReply(const Device& device);                            // 13 + 68 per disk

// The reply to `command` with the device's overrides and truncation applied.
Datagram BuildReply(const Device& device, Command command, std::uint32_t destination,
                    std::uint8_t page_index);

// A datagram whose command code is not `awaited` (a plausible reply to another request), filled with 0xEE
// so that a client that took it by mistake would show it.
Datagram BuildForeignDatagram(const Device& device, Command awaited, unsigned sequence);

// Flood datagrams: `sequence` makes each one distinct (junk bytes, fresh MACs).
Datagram BuildFloodDatagram(FloodKind kind, unsigned sequence);

}  // namespace torvik::sim

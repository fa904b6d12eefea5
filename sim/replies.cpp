/*
 * Builds the datagrams a simulated device sends, as byte vectors laid out by fixed offsets. The
 * builders start from StartReply, which writes the 12-byte header and a zero-filled body, and the
 * device replies then place their fields with PutText and PutLittleEndian. BuildReply is the entry
 * point for an answer to a request: it picks the builder for the command, then applies the
 * device's overrides and last its truncation. BuildForeignDatagram and BuildFloodDatagram make
 * stray traffic that depends on nothing but their arguments, so the same sequence number gives the
 * same bytes again.
 */
#include "sim/replies.h"

#include <algorithm>
#include <array>
#include <string>

namespace torvik::sim {

namespace {

// The last field is the two-byte port at offset 64, hence 66; the sizes below follow from their
// last fields in the same way. A field added to a builder needs its size raised here too, because
// PutText and PutLittleEndian write without checking the reply's length.
constexpr std::size_t SEARCH_REPLY_SIZE = 66;
constexpr std::size_t BASIC_INFO_REPLY_SIZE = 144;
constexpr std::size_t NETWORK_INFO_REPLY_SIZE = 88;
constexpr std::size_t ENTRY_COUNT_REPLY_SIZE = 14;

// A reply of `size` bytes, zero-filled, with its header: command, payload_length and the device's MAC.
Datagram StartReply(std::uint16_t command, const MacAddress& mac, std::size_t size) {
    // The length field leaves the header out. `size` must be at least the header size, or the
    // unsigned subtraction wraps to a huge payload.
    auto payload_length = static_cast<std::uint16_t>(size - protocol::MSG_HEADER_SIZE);
    std::array<std::uint8_t, protocol::MSG_HEADER_SIZE> header{
        static_cast<std::uint8_t>(command & 0xFF),        static_cast<std::uint8_t>(command >> 8),       0, 0,
        static_cast<std::uint8_t>(payload_length & 0xFF), static_cast<std::uint8_t>(payload_length >> 8)};
    // The MAC takes bytes 6 to 11, which is why the bodies below start at offset 12.
    std::copy(mac.begin(), mac.end(), header.begin() + 6);
    Datagram reply(header.begin(), header.end());
    reply.resize(size, 0);
    return reply;
}

// Texts are already bounded by the scenario to their areas; the remainder of an area stays zero.
void PutText(Datagram& datagram, std::size_t offset, const std::string& text, std::size_t area) {
    // A text that fills its area leaves no zero after it, so a reader has to stop at the area's
    // width and not look for a terminator.
    std::copy_n(text.begin(), std::min(text.size(), area), datagram.begin() + static_cast<long>(offset));
}

// Writes the low `bytes` bytes of value, lowest first: port 8080 (0x1F90) in two bytes becomes 90
// 1F. `bytes` may be at most 4, since a shift by 32 is undefined for this type.
void PutLittleEndian(Datagram& datagram, std::size_t offset, std::uint32_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        datagram[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace

Datagram BuildSearchReply(const Device& device, std::uint32_t destination) {
    std::string name = device.name;
    std::string ip_address = device.ip_address;
    std::uint16_t http_port = device.http_port;
    // The identity is replaced field by field: an entry that sets just a name still answers with
    // the device's own address and port.
    if (auto found = device.by_destination.find(destination); found != device.by_destination.end()) {
        name = found->second.name.value_or(name);
        ip_address = found->second.ip_address.value_or(ip_address);
        http_port = found->second.http_port.value_or(http_port);
    }
    Datagram reply = StartReply(protocol::CMD_SEARCH, device.mac, SEARCH_REPLY_SIZE);
    PutText(reply, 12, device.signature, 4);
    PutText(reply, 16, name, 32);
    // The address area ends at byte 62, so byte 63 stays zero ahead of the port.
    PutText(reply, 48, ip_address, 15);
    PutLittleEndian(reply, 64, http_port, 2);
    return reply;
}

Datagram BuildBasicInfoReply(const Device& device) {
    Datagram reply = StartReply(protocol::CMD_BASIC_INFO, device.mac, BASIC_INFO_REPLY_SIZE);
    PutText(reply, 12, device.signature, 4);
    PutText(reply, 16, device.firmware, 16);
    // Bytes 33 to 64, between this flag and the description, are left zero.
    reply[32] = device.info_flag;
    PutText(reply, 65, device.description, 64);
    PutText(reply, 129, device.info_text8, 8);
    PutText(reply, 137, device.info_text6, 6);
    reply[143] = device.info_code;
    return reply;
}

Datagram BuildNetworkInfoReply(const Device& device) {
    Datagram reply = StartReply(protocol::CMD_NETWORK_INFO, device.mac, NETWORK_INFO_REPLY_SIZE);
    reply[12] = device.ip_mode;
    PutText(reply, 13, device.ip_address, 15);
    PutText(reply, 28, device.subnet_mask, 15);
    PutText(reply, 43, device.gateway, 15);
    PutText(reply, 58, device.dns_primary, 15);
    PutText(reply, 73, device.dns_secondary, 15);
    return reply;
}

Datagram BuildEntryCountReply(const Device& device) {
    Datagram reply = StartReply(protocol::CMD_ENTRY_COUNT, device.mac, ENTRY_COUNT_REPLY_SIZE);
    PutLittleEndian(reply, 12, device.entry_count, 2);
    return reply;
}

Datagram BuildEntryPageReply(const Device& device, std::uint8_t page_index) {
    static const std::vector<PageEntry> no_entries;
    // A page the device does not have is answered with an empty page: 14 bytes and an entry count
    // of 0. The static vector gives both branches the same type, so the reference binds to either
    // without a copy.
    const auto& entries = page_index < device.pages.size() ? device.pages[page_index] : no_entries;
    Datagram reply =
        StartReply(protocol::CMD_ENTRY_PAGE, device.mac, 14 + protocol::PAGE_ENTRY_SIZE * entries.size());
    reply[12] = page_index;
    reply[13] = static_cast<std::uint8_t>(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::copy(entries[i].begin(), entries[i].end(),
                  reply.begin() + static_cast<long>(14 + protocol::PAGE_ENTRY_SIZE * i));
    }
    return reply;
}

Datagram BuildDiskInfoReply(const Device& device) {
    Datagram reply =
        StartReply(protocol::CMD_DISK_INFO, device.mac, 13 + protocol::DISK_ENTRY_SIZE * device.disks.size());
    // A scenario can announce a number of disks that differs from the entries that follow; the
    // loop below still writes the real ones.
    reply[12] = device.disk_count.value_or(static_cast<std::uint8_t>(device.disks.size()));
    for (std::size_t k = 0; k < device.disks.size(); ++k) {
        const Disk& disk = device.disks[k];
        // An entry is 36 + 16 + 10 + 4 + 2 = 68 bytes wide, so disk 1 starts at 13 + 68 = 81.
        std::size_t entry = 13 + protocol::DISK_ENTRY_SIZE * k;
        PutText(reply, entry, disk.share_name, 36);
        PutText(reply, entry + 36, disk.device_id, 16);
        PutText(reply, entry + 52, disk.fs_type, 10);
        PutLittleEndian(reply, entry + 62, disk.total_size_mb, 4);
        PutLittleEndian(reply, entry + 66, disk.free_percent, 2);
    }
    return reply;
}

Datagram BuildReply(const Device& device, Command command, std::uint32_t destination,
                    std::uint8_t page_index) {
    Datagram reply;
    switch (command) {
        case Command::Search:
            reply = BuildSearchReply(device, destination);
            break;
        case Command::BasicInfo:
            reply = BuildBasicInfoReply(device);
            break;
        case Command::NetworkInfo:
            reply = BuildNetworkInfoReply(device);
            break;
        case Command::EntryCount:
            reply = BuildEntryCountReply(device);
            break;
        case Command::EntryPage:
            reply = BuildEntryPageReply(device, page_index);
            break;
        case Command::DiskInfo:
            reply = BuildDiskInfoReply(device);
            break;
    }
    const Behaviour& behaviour = device.BehaviourOf(command);
    // Overrides run in list order, so a later one wins where two overlap. The header keeps the
    // payload_length of the unmodified reply unless an override rewrites those bytes.
    for (const ByteOverride& byte_override : behaviour.overrides) {
        // An override may lie past the end: four bytes at offset 70 grow a 66-byte search reply to
        // 74, with bytes 66 to 69 zero.
        if (reply.size() < byte_override.offset + byte_override.bytes.size()) {
            reply.resize(byte_override.offset + byte_override.bytes.size(), 0);
        }
        std::copy(byte_override.bytes.begin(), byte_override.bytes.end(),
                  reply.begin() + static_cast<long>(byte_override.offset));
    }
    // Cutting comes last so that it also applies to bytes added by overrides. It can shorten a
    // reply but not lengthen it, and a value of 0 leaves an empty datagram.
    if (behaviour.truncate_to && *behaviour.truncate_to < reply.size()) {
        reply.resize(*behaviour.truncate_to);
    }
    return reply;
}

Datagram BuildForeignDatagram(const Device& device, Command awaited, unsigned sequence) {
    // Cycle through the other codes of the protocol and two it does not know.
    static constexpr std::uint16_t CODES[] = {protocol::CMD_SEARCH,
                                              protocol::CMD_BASIC_INFO,
                                              protocol::CMD_NETWORK_INFO,
                                              protocol::CMD_ENTRY_COUNT,
                                              protocol::CMD_ENTRY_PAGE,
                                              protocol::CMD_DISK_INFO,
                                              0x0000,
                                              0x7F7F};
    constexpr unsigned CODE_COUNT = sizeof CODES / sizeof CODES[0];
    std::uint16_t code = CODES[sequence % CODE_COUNT];
    // Stepping to the next code avoids the awaited one. If that is at index 1, sequence 1 takes
    // index 2, and sequence 2 then sends the same code again.
    if (code == CodeOf(awaited)) {
        code = CODES[(sequence + 1) % CODE_COUNT];
    }
    // The header is well formed and carries the device's own MAC, so the command code is what
    // tells this datagram from the awaited reply.
    Datagram datagram = StartReply(code, device.mac, 200);
    std::fill(datagram.begin() + 12, datagram.end(), 0xEE);
    return datagram;
}

Datagram BuildFloodDatagram(FloodKind kind, unsigned sequence) {
    switch (kind) {
        case FloodKind::Junk: {
            // Deterministic noise (a linear congruential sequence), 1 to 96 bytes; never "0101" at offset 12.
            std::uint32_t state = sequence * 2654435761u + 12345u;
            // Lengths cycle with the sequence: 95 gives 96 bytes and 96 gives 1 byte again.
            Datagram datagram(1 + sequence % 96);
            for (auto& byte : datagram) {
                state = state * 1103515245u + 12345u;
                // Bits 16 to 23 are used because the low bits of such a generator repeat after
                // very short periods.
                byte = static_cast<std::uint8_t>(state >> 16);
            }
            if (datagram.size() > 12) {
                datagram[12] = 0xFF;
            }
            return datagram;
        }
        case FloodKind::Foreign: {
            // Codes run from 0x7000 to 0x70FF and start over at sequence 256; the MAC is all
            // zeros.
            Datagram datagram =
                StartReply(static_cast<std::uint16_t>(0x7000 + sequence % 0x100), MacAddress{}, 64);
            std::fill(datagram.begin() + 12, datagram.end(), 0xEE);
            return datagram;
        }
        case FloodKind::Search: {
            Device fresh;
            // The sequence number fills the last four MAC bytes, highest first, so each 32-bit
            // value gives another device: 258 ends in 00:00:01:02 and is named FLOOD-258.
            fresh.mac = {0x0A,
                         0xF1,
                         static_cast<std::uint8_t>(sequence >> 24),
                         static_cast<std::uint8_t>(sequence >> 16),
                         static_cast<std::uint8_t>(sequence >> 8),
                         static_cast<std::uint8_t>(sequence)};
            fresh.name = "FLOOD-" + std::to_string(sequence);
            fresh.ip_address = "198.19.255.254";
            return BuildSearchReply(fresh, 0);
        }
    }
    // Reached just for a kind outside the three cases, each of which returns by itself.
    return {};
}

}  // namespace torvik::sim

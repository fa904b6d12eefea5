// The device protocol's byte layouts: the 12-byte MSG_HEADER, the command codes, the requests and the
// replies. Bytes only: nothing here does I/O. Every read is bounded by the bytes actually received.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torvik::protocol {

inline constexpr std::uint16_t PROTOCOL_PORT = 1640;

inline constexpr std::uint16_t CMD_SEARCH = 0x1B;
inline constexpr std::uint16_t CMD_BASIC_INFO = 0x10;
inline constexpr std::uint16_t CMD_NETWORK_INFO = 0x12;
inline constexpr std::uint16_t CMD_ENTRY_COUNT = 0x20;
inline constexpr std::uint16_t CMD_ENTRY_PAGE = 0x21;
inline constexpr std::uint16_t CMD_DISK_INFO = 0x14;

// Requests are assembled in, and replies received into, buffers of this size; a longer datagram is a
// failed read, never a reply cut short.
inline constexpr std::size_t DATAGRAM_BUFFER_SIZE = 1024;
inline constexpr std::size_t MSG_HEADER_SIZE = 12;
inline constexpr std::size_t PAGE_ENTRY_SIZE = 36;
inline constexpr std::size_t DISK_ENTRY_SIZE = 68;
inline constexpr std::size_t ENTRIES_PER_PAGE = 20;

using MacAddress = std::array<std::uint8_t, 6>;
using ReceivedBytes = std::span<const std::uint8_t>;

// The header in front of every datagram; on the wire it is little-endian and has no padding.
struct MSG_HEADER {
    std::uint16_t command = 0;
    std::uint16_t reserved = 0;
    std::uint16_t payload_length = 0;
    MacAddress mac{};
};

// Writes `header` into the first 12 bytes of `out` (little-endian integers). `out` holds at least 12 bytes.
void WriteHeader(const MSG_HEADER& header, std::span<std::uint8_t> out);

// The search request: 1B followed by eleven zero bytes.
std::array<std::uint8_t, MSG_HEADER_SIZE> BuildSearchRequest();

// Wake-on-LAN's magic packet: six 0xFF bytes, then the MAC sixteen times.
inline constexpr std::size_t MAGIC_PACKET_SIZE = 102;
std::array<std::uint8_t, MAGIC_PACKET_SIZE> BuildMagicPacket(const MacAddress& mac);

// A management request for `command` to the device `mac`: 12 bytes, or 13 for CMD_ENTRY_PAGE, whose
// payload byte is the low 8 bits of `page`.
std::vector<std::uint8_t> BuildManagementRequest(std::uint16_t command, const MacAddress& mac,
                                                 unsigned page = 0);

// The little-endian command code of a received datagram; 0 when fewer than two bytes arrived.
std::uint16_t ReadCommand(ReceivedBytes datagram);

// True when `datagram` answers a pending request with code `command`.
bool IsReplyTo(ReceivedBytes datagram, std::uint16_t command);

// The acceptance test of a search reply: command 27 and the four bytes "0101" at offset 12.
bool IsSearchReply(ReceivedBytes datagram);

// An accepted search reply, decoded. Fields beyond the end of a short datagram read as zero or empty.
struct SearchReply {
    MacAddress mac{};
    std::array<char, 4> signature{};
    std::string name;        // at most 32 bytes
    std::string ip_address;  // at most 15 bytes
    std::uint16_t http_port = 0;
};
SearchReply DecodeSearchReply(ReceivedBytes datagram);

// An ENTRY_PAGE_REPLY: its page index and its 36-byte blocks, in order. The blocks are clamped to the
// whole blocks inside the datagram whatever page_entry_count claims.
struct EntryPage {
    std::uint8_t page_index = 0;
    std::vector<std::array<std::uint8_t, PAGE_ENTRY_SIZE>> entries;
};
EntryPage DecodeEntryPageReply(ReceivedBytes datagram);

// One DISK_ENTRY of a DISK_INFO_REPLY, with its texts cut as the layout says.
struct DiskEntry {
    std::string share_name;  // at most 36 bytes
    std::string device_id;   // at most 16 bytes
    std::string fs_type;     // at most 10 bytes
    std::uint32_t total_size_mb = 0;
    std::uint16_t free_percent = 0;
};
// The disk entries of a DISK_INFO_REPLY, clamped to the whole entries inside the datagram.
std::vector<DiskEntry> DecodeDiskInfoReply(ReceivedBytes datagram);

// The disk table's texts: "%lu" and "%d%%".
std::string FormatTotalSize(std::uint32_t total_size_mb);
std::string FormatFreeSpace(std::uint16_t free_percent);

// A MAC as it is shown: "00:11:22:33:44:55", lower-case hexadecimal.
std::string FormatMac(const MacAddress& mac);

// A MAC as one 48-bit number, its first byte the most significant: the key of a device in sets and maps.
constexpr std::uint64_t MacKey(const MacAddress& mac) {
    std::uint64_t key = 0;
    for (const std::uint8_t byte : mac) {
        key = (key << 8) | byte;
    }
    return key;
}

}  // namespace torvik::protocol

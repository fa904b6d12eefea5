/*
 * Requests and replies take opposite routes through this code. The Build functions fill a
 * MSG_HEADER and pass it to WriteHeader, which alone fixes its byte order; BuildMagicPacket has no
 * header. The decoders wrap the datagram in a WireReader and take each field through it, so a
 * short reply yields zeros and empty texts, not an error. They don't test the command code
 * themselves: callers tell replies apart with IsReplyTo or IsSearchReply first. No state is kept
 * between calls.
 */
#include "protocol/wire.h"

#include <algorithm>
#include <cstring>

#include "protocol/reply_layouts.h"
#include "protocol/wire_reader.h"

namespace torvik::protocol {

namespace {

using namespace layout;

// How many whole blocks of `block_size` bytes the datagram holds from `offset` on.
std::size_t WholeBlocksFrom(const WireReader& reader, std::size_t offset, std::size_t block_size) {
    // Size() is more than can remain past a nonzero offset, so Available returns everything left,
    // or 0 when the offset lies beyond the end. A 100-byte disk reply has 87 bytes from offset 13,
    // hence one whole 68-byte entry.
    return reader.Available(offset, reader.Size()) / block_size;
}

}  // namespace

void WriteHeader(const MSG_HEADER& header, std::span<std::uint8_t> out) {
    std::array<std::uint8_t, MSG_HEADER_SIZE> bytes{};
    bytes[0] = static_cast<std::uint8_t>(header.command & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(header.command >> 8);
    bytes[2] = static_cast<std::uint8_t>(header.reserved & 0xFF);
    bytes[3] = static_cast<std::uint8_t>(header.reserved >> 8);
    bytes[4] = static_cast<std::uint8_t>(header.payload_length & 0xFF);
    bytes[5] = static_cast<std::uint8_t>(header.payload_length >> 8);
    std::copy(header.mac.begin(), header.mac.end(), bytes.begin() + 6);
    // The copy is limited to the size of `out`, so a shorter span gets a cut header rather than a
    // write past its end.
    std::copy_n(bytes.begin(), std::min(out.size(), bytes.size()), out.begin());
}

std::array<std::uint8_t, MAGIC_PACKET_SIZE> BuildMagicPacket(const MacAddress& mac) {
    std::array<std::uint8_t, MAGIC_PACKET_SIZE> packet{};
    std::fill_n(packet.begin(), 6, std::uint8_t{0xFF});
    for (std::size_t copy = 0; copy < 16; ++copy) {
        // The last copy starts at 6 + 15 * 6 = 96 and ends exactly at byte 102, the packet size.
        std::copy(mac.begin(), mac.end(), packet.begin() + 6 + static_cast<std::ptrdiff_t>(copy * mac.size()));
    }
    return packet;
}

std::array<std::uint8_t, MSG_HEADER_SIZE> BuildSearchRequest() {
    std::array<std::uint8_t, MSG_HEADER_SIZE> request{};
    MSG_HEADER header;
    header.command = CMD_SEARCH;
    WriteHeader(header, request);
    return request;
}

std::vector<std::uint8_t> BuildManagementRequest(std::uint16_t command, const MacAddress& mac,
                                                 unsigned page) {
    MSG_HEADER header;
    header.command = command;
    // This length also sizes the buffer below, so the header and the bytes sent can't disagree: 13
    // bytes for an entry page, 12 otherwise.
    header.payload_length = command == CMD_ENTRY_PAGE ? 1 : 0;
    header.mac = mac;
    std::vector<std::uint8_t> request(MSG_HEADER_SIZE + header.payload_length, 0);
    WriteHeader(header, request);
    if (command == CMD_ENTRY_PAGE) {
        // The page_index byte carries only the page number's low 8 bits.
        request[MSG_HEADER_SIZE] = static_cast<std::uint8_t>(page & 0xFF);
    }
    return request;
}

std::uint16_t ReadCommand(ReceivedBytes datagram) {
    const WireReader reader(datagram);
    return reader.Holds(0, 2) ? reader.U16(0) : 0;
}

bool IsReplyTo(ReceivedBytes datagram, std::uint16_t command) {
    // The size test matters for command 0: ReadCommand also returns 0 for a datagram too short to
    // carry a code.
    return datagram.size() >= 2 && ReadCommand(datagram) == command;
}

bool IsSearchReply(ReceivedBytes datagram) {
    const WireReader reader(datagram);
    // memcmp below reads the raw bytes without the reader's bounds, so all four signature bytes
    // must be known to be present: at least 16 bytes in total.
    if (!IsReplyTo(datagram, CMD_SEARCH) || !reader.Holds(SEARCH_SIGNATURE_OFFSET, sizeof SEARCH_SIGNATURE)) {
        return false;
    }
    return std::memcmp(datagram.data() + SEARCH_SIGNATURE_OFFSET, SEARCH_SIGNATURE,
                       sizeof SEARCH_SIGNATURE) == 0;
}

SearchReply DecodeSearchReply(ReceivedBytes datagram) {
    const WireReader reader(datagram);
    SearchReply reply;
    reader.CopyBytes(SEARCH_MAC_OFFSET, reply.mac.size(), reply.mac.data());
    reader.CopyBytes(SEARCH_SIGNATURE_OFFSET, reply.signature.size(), reply.signature.data());
    reply.name = reader.Text(SEARCH_NAME_OFFSET, SEARCH_NAME_LENGTH);
    reply.ip_address = reader.Text(SEARCH_IP_OFFSET, SEARCH_IP_LENGTH);
    reply.http_port = reader.U16(SEARCH_HTTP_PORT_OFFSET);
    return reply;
}

EntryPage DecodeEntryPageReply(ReceivedBytes datagram) {
    const WireReader reader(datagram);
    EntryPage page;
    page.page_index = reader.U8(PAGE_INDEX_OFFSET);
    // A device may claim more blocks than it sent; only the whole blocks received are taken.
    const std::size_t count = std::min<std::size_t>(
        reader.U8(PAGE_ENTRY_COUNT_OFFSET), WholeBlocksFrom(reader, PAGE_ENTRIES_OFFSET, PAGE_ENTRY_SIZE));
    page.entries.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        reader.CopyBytes(PAGE_ENTRIES_OFFSET + k * PAGE_ENTRY_SIZE, PAGE_ENTRY_SIZE, page.entries[k].data());
    }
    return page;
}

std::vector<DiskEntry> DecodeDiskInfoReply(ReceivedBytes datagram) {
    const WireReader reader(datagram);
    // A reply that claims 3 disks in 160 bytes yields 2, since 147 / 68 is 2; the trailing 11
    // bytes are ignored.
    const std::size_t count = std::min<std::size_t>(
        reader.U8(DISK_COUNT_OFFSET), WholeBlocksFrom(reader, DISK_ENTRIES_OFFSET, DISK_ENTRY_SIZE));
    std::vector<DiskEntry> disks(count);
    for (std::size_t k = 0; k < count; ++k) {
        // Field offsets are relative to the entry: the second one starts at 13 + 68 = 81, so its
        // total size is read at 143.
        const std::size_t entry = DISK_ENTRIES_OFFSET + k * DISK_ENTRY_SIZE;
        DiskEntry& disk = disks[k];
        disk.share_name = reader.Text(entry + DISK_SHARE_NAME_OFFSET, DISK_SHARE_NAME_LENGTH);
        disk.device_id = reader.Text(entry + DISK_DEVICE_ID_OFFSET, DISK_DEVICE_ID_LENGTH);
        disk.fs_type = reader.Text(entry + DISK_FS_TYPE_OFFSET, DISK_FS_TYPE_LENGTH);
        disk.total_size_mb = reader.U32(entry + DISK_TOTAL_SIZE_OFFSET);
        disk.free_percent = reader.U16(entry + DISK_FREE_PERCENT_OFFSET);
    }
    return disks;
}

std::string FormatTotalSize(std::uint32_t total_size_mb) {
    return std::to_string(total_size_mb);
}

std::string FormatFreeSpace(std::uint16_t free_percent) {
    return std::to_string(free_percent) + "%";
}

std::string FormatMac(const MacAddress& mac) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i != 0) {
            text += ':';
        }
        // High half first, so 0x0A gives "0a"; both halves are at most 15 and stay inside DIGITS.
        text += DIGITS[mac[i] >> 4];
        text += DIGITS[mac[i] & 0x0F];
    }
    return text;
}

}  // namespace torvik::protocol

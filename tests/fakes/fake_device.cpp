#include "tests/fakes/fake_device.h"

#include <algorithm>

namespace torvik::fakes {
namespace {

void PutText(Bytes& bytes, std::size_t offset, std::size_t area, const std::string& text) {
    std::copy_n(text.begin(), std::min(area, text.size()), bytes.begin() + static_cast<long>(offset));
}

void PutU16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t k = 0; k < 4; ++k) {
        bytes[offset + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
}

Bytes Reply(std::uint16_t command, std::size_t size) {
    Bytes bytes(size, 0);
    PutU16(bytes, 0, command);
    return bytes;
}

}  // namespace

Bytes SearchReplyBytes(const protocol::MacAddress& mac, const std::string& name,
                       const std::string& ip_address, std::uint16_t http_port) {
    Bytes bytes = Reply(protocol::CMD_SEARCH, 66);
    std::copy(mac.begin(), mac.end(), bytes.begin() + 6);
    PutText(bytes, 12, 4, "0101");
    PutText(bytes, 16, 32, name);
    PutText(bytes, 48, 15, ip_address);
    PutU16(bytes, 64, http_port);
    return bytes;
}

Bytes BasicInfoReplyBytes(const std::string& firmware_version, const std::string& description) {
    Bytes bytes = Reply(protocol::CMD_BASIC_INFO, 144);
    PutText(bytes, 12, 4, "0101");
    PutText(bytes, 16, 16, firmware_version);
    PutText(bytes, 65, 64, description);
    return bytes;
}

Bytes NetworkInfoReplyBytes(std::uint8_t ip_mode, const std::string& ip_address,
                            const std::string& subnet_mask) {
    Bytes bytes = Reply(protocol::CMD_NETWORK_INFO, 88);
    bytes[12] = ip_mode;
    PutText(bytes, 13, 15, ip_address);
    PutText(bytes, 28, 15, subnet_mask);
    return bytes;
}

Bytes EntryCountReplyBytes(std::uint16_t entry_count) {
    Bytes bytes = Reply(protocol::CMD_ENTRY_COUNT, 14);
    PutU16(bytes, 12, entry_count);
    return bytes;
}

Bytes EntryPageReplyBytes(std::uint8_t page_index, unsigned entries, unsigned first_entry) {
    Bytes bytes = Reply(protocol::CMD_ENTRY_PAGE, 14 + protocol::PAGE_ENTRY_SIZE * entries);
    bytes[12] = page_index;
    bytes[13] = static_cast<std::uint8_t>(entries);
    for (unsigned k = 0; k < entries; ++k) {
        PutU16(bytes, 14 + protocol::PAGE_ENTRY_SIZE * k, static_cast<std::uint16_t>(first_entry + k));
    }
    return bytes;
}

Bytes DiskInfoReplyBytes(const std::vector<FakeDisk>& disks) {
    Bytes bytes = Reply(protocol::CMD_DISK_INFO, 13 + protocol::DISK_ENTRY_SIZE * disks.size());
    bytes[12] = static_cast<std::uint8_t>(disks.size());
    for (std::size_t k = 0; k < disks.size(); ++k) {
        const std::size_t entry = 13 + protocol::DISK_ENTRY_SIZE * k;
        PutText(bytes, entry, 36, disks[k].share_name);
        PutText(bytes, entry + 36, 16, disks[k].device_id);
        PutText(bytes, entry + 52, 10, disks[k].fs_type);
        PutU32(bytes, entry + 62, disks[k].total_size_mb);
        PutU16(bytes, entry + 66, disks[k].free_percent);
    }
    return bytes;
}

std::vector<Bytes> FakeDevice::Answer(const SentDatagram& request) const {
    const bool reaches =
        request.port == protocol::PROTOCOL_PORT &&
        ((answers_broadcasts &&
          (request.address == 0xFFFFFFFFu || (subnet_broadcast != 0 && request.address == subnet_broadcast))) ||
         (unicast_address != 0 && request.address == unicast_address));
    if (!reaches || request.bytes.size() < protocol::MSG_HEADER_SIZE) {
        return {};
    }
    const std::uint16_t command = static_cast<std::uint16_t>(request.bytes[0] | (request.bytes[1] << 8));
    if (command == protocol::CMD_SEARCH) {
        return {SearchReplyBytes(mac, name, ip_address, http_port)};
    }
    if (!answers_management || !std::equal(mac.begin(), mac.end(), request.bytes.begin() + 6) ||
        std::find(silent_to.begin(), silent_to.end(), command) != silent_to.end()) {
        return {};
    }
    switch (command) {
        case protocol::CMD_BASIC_INFO:
            return {BasicInfoReplyBytes(firmware_version, description)};
        case protocol::CMD_NETWORK_INFO:
            return {NetworkInfoReplyBytes(ip_mode, configured_ip_address)};
        case protocol::CMD_ENTRY_COUNT:
            return {EntryCountReplyBytes(entry_count)};
        case protocol::CMD_ENTRY_PAGE: {
            if (request.bytes.size() < protocol::MSG_HEADER_SIZE + 1) {
                return {};
            }
            const unsigned page = request.bytes[12];
            const unsigned first = page * protocol::ENTRIES_PER_PAGE;
            const unsigned entries =
                first >= entry_count ? 0
                                     : std::min<unsigned>(protocol::ENTRIES_PER_PAGE, entry_count - first);
            return {EntryPageReplyBytes(static_cast<std::uint8_t>(page), entries, first)};
        }
        case protocol::CMD_DISK_INFO:
            return {DiskInfoReplyBytes(disks)};
        default:
            return {};
    }
}

std::function<std::vector<Bytes>(const SentDatagram&)> AnsweringDevices(
    const std::vector<FakeDevice>& devices) {
    return [&devices](const SentDatagram& request) {
        std::vector<Bytes> replies;
        for (const FakeDevice& device : devices) {
            for (Bytes& reply : device.Answer(request)) {
                replies.push_back(std::move(reply));
            }
        }
        return replies;
    };
}

}  // namespace torvik::fakes

/*
 * Builds reply bytes for tests by filling in a simulated device and handing it to the simulator's
 * reply builders. The free functions each make one kind of reply from a few given fields. A fake
 * device instead decides from a sent request whether it is reached and addressed, then builds the
 * one matching reply. The responder at the end joins the answers of a list of such devices.
 */
#include "tests/fakes/fake_device.h"

#include <algorithm>
#include <optional>

#include "sim/replies.h"

namespace torvik::fakes {
namespace {

// Entry blocks numbered from `first`: block k's first two bytes are first + k, little-endian.
std::vector<sim::PageEntry> NumberedEntries(unsigned count, unsigned first) {
    // Number 300 is stored as 0x2C, 0x01. Just two bytes are kept, so numbers from 65536 on would
    // repeat earlier ones.
    std::vector<sim::PageEntry> entries(count, sim::PageEntry{});
    for (unsigned k = 0; k < count; ++k) {
        entries[k][0] = static_cast<std::uint8_t>((first + k) & 0xFF);
        entries[k][1] = static_cast<std::uint8_t>((first + k) >> 8);
    }
    return entries;
}

// A simulated device whose page `page_index` carries `entries` numbered entries, the pages before it none.
sim::Device DeviceWithPage(std::uint8_t page_index, unsigned entries, unsigned first_entry) {
    sim::Device device;
    // The sum is wider than the 8-bit index, so page 255 gives 256 pages and not 0.
    device.pages.resize(page_index + 1u);
    device.pages[page_index] = NumberedEntries(entries, first_entry);
    return device;
}

}  // namespace

Bytes SearchReplyBytes(const protocol::MacAddress& mac, const std::string& name,
                       const std::string& ip_address, std::uint16_t http_port) {
    sim::Device device;
    device.mac = mac;
    device.name = name;
    device.ip_address = ip_address;
    device.http_port = http_port;
    return sim::BuildSearchReply(device, 0);
}

Bytes BasicInfoReplyBytes(const std::string& firmware_version, const std::string& description) {
    sim::Device device;
    device.firmware = firmware_version;
    device.description = description;
    return sim::BuildBasicInfoReply(device);
}

Bytes NetworkInfoReplyBytes(std::uint8_t ip_mode, const std::string& ip_address,
                            const std::string& subnet_mask) {
    sim::Device device;
    device.ip_mode = ip_mode;
    device.ip_address = ip_address;
    device.subnet_mask = subnet_mask;
    return sim::BuildNetworkInfoReply(device);
}

Bytes EntryCountReplyBytes(std::uint16_t entry_count) {
    sim::Device device;
    device.entry_count = entry_count;
    return sim::BuildEntryCountReply(device);
}

Bytes EntryPageReplyBytes(std::uint8_t page_index, unsigned entries, unsigned first_entry) {
    // The same index places the entries and asks for the page, so the reply carries the numbered
    // entries and not one of the empty pages before them.
    return sim::BuildEntryPageReply(DeviceWithPage(page_index, entries, first_entry), page_index);
}

Bytes DiskInfoReplyBytes(const std::vector<FakeDisk>& disks) {
    sim::Device device;
    device.disks = disks;
    return sim::BuildDiskInfoReply(device);
}

// Filters in steps, each returning no reply: the request must reach the device, hold a full
// header, carry a known command and, unless it is a search, name this MAC and a command the device
// answers.
std::vector<Bytes> FakeDevice::Answer(const SentDatagram& request) const {
    // The checks against 0 keep an unset subnet or unicast address from matching a request sent to
    // address 0.
    const bool reaches =
        request.port == protocol::PROTOCOL_PORT &&
        ((answers_broadcasts && (request.address == 0xFFFFFFFFu ||
                                 (subnet_broadcast != 0 && request.address == subnet_broadcast))) ||
         (unicast_address != 0 && request.address == unicast_address));
    // The size check must come before the command and the MAC at offset 6 are read.
    if (!reaches || request.bytes.size() < protocol::MSG_HEADER_SIZE) {
        return {};
    }
    const std::optional<sim::Command> command = sim::CommandOfCode(protocol::ReadCommand(request.bytes));
    if (!command) {
        return {};
    }
    // A search skips all of this: it names no device, and neither answers_management nor silent_to
    // holds it back.
    if (*command != sim::Command::Search &&
        (!answers_management || !std::equal(mac.begin(), mac.end(), request.bytes.begin() + 6) ||
         std::find(silent_to.begin(), silent_to.end(), protocol::ReadCommand(request.bytes)) != silent_to.end())) {
        return {};
    }
    std::uint8_t page = 0;
    sim::Device device;
    if (*command == sim::Command::EntryPage) {
        if (request.bytes.size() < protocol::MSG_HEADER_SIZE + 1) {
            return {};
        }
        page = request.bytes[12];
        // Entries are numbered across pages, so page 1 starts where page 0 ended. If entry_count
        // is one more than a page holds, page 1 carries one entry and page 2 none. Testing first
        // >= entry_count beforehand keeps the unsigned subtraction from wrapping.
        const unsigned first = page * static_cast<unsigned>(protocol::ENTRIES_PER_PAGE);
        const unsigned entries =
            first >= entry_count ? 0 : std::min<unsigned>(protocol::ENTRIES_PER_PAGE, entry_count - first);
        // Replaces the whole device, so it has to come before the fields below are filled in.
        device = DeviceWithPage(page, entries, first);
    }
    device.mac = mac;
    device.name = name;
    // The search reply says where to reach the device; the network configuration reply what it is set to.
    device.ip_address = *command == sim::Command::Search ? ip_address : configured_ip_address;
    device.http_port = http_port;
    device.firmware = firmware_version;
    device.description = description;
    device.ip_mode = ip_mode;
    device.subnet_mask = "255.255.255.0";
    device.entry_count = entry_count;
    device.disks = disks;
    // Exactly one reply; the address the request was sent to is passed on as its destination, as
    // the simulator's server does.
    return {sim::BuildReply(device, *command, request.address, page)};
}

std::function<std::vector<Bytes>(const SentDatagram&)> AnsweringDevices(
    const std::vector<FakeDevice>& devices) {
    // Captures the list itself, not its contents, so devices added or changed after this call
    // still answer. FakeNetwork relies on that: it sets the responder while its list is empty.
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

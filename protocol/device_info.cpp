#include "protocol/device_info.h"

#include <cstring>
#include <string>

#include "protocol/reply_layouts.h"
#include "protocol/wire_reader.h"

namespace torvik::protocol {

namespace {

using namespace layout;

// Copies the whole wire area into a text field one byte wider, whose last byte stays zero.
template <std::size_t Width>
void CopyFixedText(const WireReader& reader, std::size_t offset, char (&field)[Width]) {
    reader.CopyBytes(offset, Width - 1, field);
    field[Width - 1] = '\0';
}

// Writes `text` into a field and zeroes the rest of it, so a shorter text replaces a longer one
// completely. The text never takes the field's last byte.
template <std::size_t Width>
void StoreText(const std::string& text, char (&field)[Width]) {
    const std::size_t length = text.size() < Width - 1 ? text.size() : Width - 1;
    std::memset(field, 0, Width);
    std::memcpy(field, text.data(), length);
}

}  // namespace

void DeviceInfoDeleter::operator()(DEVICE_INFO* record) const {
    if (record == nullptr) {
        return;
    }
    delete record->entries;
    delete record;
}

DeviceInfoPtr CreateDeviceInfo() {
    // Value-initialisation zeroes every byte: texts empty, numbers 0, no entry list.
    return DeviceInfoPtr(new DEVICE_INFO());
}

DeviceInfoPtr CloneDeviceInfo(const DEVICE_INFO& record) {
    DeviceInfoPtr copy = CreateDeviceInfo();
    *copy = record;
    copy->entries = nullptr;  // the record's own list stays the record's
    if (record.entries != nullptr) {
        copy->entries = new EntryList();
        copy->entries->reserve(record.entries->size());
        for (const auto& entry : *record.entries) {
            copy->entries->push_back(std::make_unique<PAGE_ENTRY>(*entry));
        }
    }
    return copy;
}

MacAddress MacOf(const DEVICE_INFO& record) {
    MacAddress mac;
    std::memcpy(mac.data(), record.mac, mac.size());
    return mac;
}

DeviceInfoPtr CreateDeviceFromSearchReply(ReceivedBytes datagram, std::uint8_t interface_slot) {
    const WireReader reader(datagram);
    DeviceInfoPtr record = CreateDeviceInfo();
    reader.CopyBytes(SEARCH_MAC_OFFSET, sizeof record->mac, record->mac);
    CopyFixedText(reader, SEARCH_SIGNATURE_OFFSET, record->signature);
    // The name stops at its first zero byte, and a 32-byte name takes nothing of the address after it.
    StoreText(reader.Text(SEARCH_NAME_OFFSET, sizeof record->name - 1), record->name);
    CopyFixedText(reader, SEARCH_IP_OFFSET, record->ip_address);
    record->http_port = reader.U16(SEARCH_HTTP_PORT_OFFSET);
    record->interface_slot = interface_slot;
    return record;
}

void DecodeBasicInfoReply(ReceivedBytes datagram, DEVICE_INFO& record) {
    const WireReader reader(datagram);
    CopyFixedText(reader, BASIC_SIGNATURE_OFFSET, record.signature);
    StoreText(reader.Text(BASIC_FIRMWARE_OFFSET, sizeof record.firmware_version - 1),
              record.firmware_version);
    record.info_flag = reader.U8(BASIC_INFO_FLAG_OFFSET);
    CopyFixedText(reader, BASIC_DESCRIPTION_OFFSET, record.description);
    CopyFixedText(reader, BASIC_INFO_TEXT8_OFFSET, record.info_text8);
    CopyFixedText(reader, BASIC_INFO_TEXT6_OFFSET, record.info_text6);
    record.info_code = reader.U8(BASIC_INFO_CODE_OFFSET);
}

void DecodeNetworkInfoReply(ReceivedBytes datagram, DEVICE_INFO& record) {
    const WireReader reader(datagram);
    record.ip_mode = reader.U8(NETWORK_IP_MODE_OFFSET);
    CopyFixedText(reader, NETWORK_IP_ADDRESS_OFFSET, record.ip_address);
    CopyFixedText(reader, NETWORK_SUBNET_MASK_OFFSET, record.subnet_mask);
    CopyFixedText(reader, NETWORK_GATEWAY_OFFSET, record.gateway);
    CopyFixedText(reader, NETWORK_DNS_PRIMARY_OFFSET, record.dns_primary);
    CopyFixedText(reader, NETWORK_DNS_SECONDARY_OFFSET, record.dns_secondary);
}

void DecodeEntryCountReply(ReceivedBytes datagram, DEVICE_INFO& record) {
    record.entry_count = WireReader(datagram).U16(ENTRY_COUNT_OFFSET);
}

void ResetEntryList(DEVICE_INFO& record) {
    if (record.entries != nullptr) {
        record.entries->clear();
    } else {
        record.entries = new EntryList();
    }
}

void AppendEntries(DEVICE_INFO& record, const EntryPage& page) {
    if (record.entries == nullptr) {
        record.entries = new EntryList();
    }
    EntryList& list = *record.entries;
    list.reserve(list.size() + page.entries.size());
    for (const auto& block : page.entries) {
        auto entry = std::make_unique<PAGE_ENTRY>();
        std::memcpy(entry->bytes, block.data(), PAGE_ENTRY_SIZE);
        list.push_back(std::move(entry));
    }
}

}  // namespace torvik::protocol

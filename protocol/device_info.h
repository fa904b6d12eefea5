// DEVICE_INFO, the record of one device, and its entry list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/wire.h"

namespace torvik::protocol {

// 36 opaque bytes of an ENTRY_PAGE_REPLY; each block is an allocation of its own.
struct PAGE_ENTRY {
    std::uint8_t bytes[PAGE_ENTRY_SIZE];
};
// The record's entry list: owned blocks in arrival order.
using EntryList = std::vector<std::unique_ptr<PAGE_ENTRY>>;

// The record is a plain structure with 1-byte packing and no gaps. Text fields are one byte wider than
// the longest text they take, and every copy into them is bounded so that last byte stays zero.
// Integer fields are host order. Never take the address of a multi-byte field: it may be unaligned.
#pragma pack(push, 1)
struct DEVICE_INFO {
    char name[33];
    char description[65];
    char signature[5];
    char firmware_version[17];
    std::uint8_t info_flag;
    std::uint8_t mac[6];
    std::uint8_t ip_mode;
    char ip_address[16];
    char subnet_mask[16];
    char gateway[16];
    char dns_primary[16];
    char dns_secondary[16];
    char info_text8[9];
    char info_text6[7];
    std::uint16_t http_port;
    std::uint8_t info_code;
    std::uint16_t entry_count;
    std::uint8_t interface_slot;
    EntryList* entries;  // owned; null until a detail query first reaches its entry step
};
#pragma pack(pop)

static_assert(sizeof(DEVICE_INFO) == 230 + sizeof(EntryList*), "DEVICE_INFO must have no gaps");

// Frees a record together with its entry list.
struct DeviceInfoDeleter {
    void operator()(DEVICE_INFO* record) const;
};
using DeviceInfoPtr = std::unique_ptr<DEVICE_INFO, DeviceInfoDeleter>;

// A new record with every byte zero (no entry list).
DeviceInfoPtr CreateDeviceInfo();

// A copy of `record` with an entry list of its own (a copy of the record's, when it has one).
DeviceInfoPtr CloneDeviceInfo(const DEVICE_INFO& record);

// The record's MAC as the protocol's MacAddress.
MacAddress MacOf(const DEVICE_INFO& record);

// The text of one of the record's fields: up to its first zero byte, never past the field.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, std::find(field, field + N, '\0'));
}

// A record built from an accepted search reply as the scan does: mac, signature, name (at most 32),
// ip_address (at most 15), http_port, interface_slot; every other field zero.
DeviceInfoPtr CreateDeviceFromSearchReply(ReceivedBytes datagram, std::uint8_t interface_slot);

// The management replies decoded into the record. Only the fields of each reply's layout are written;
// a field beyond the end of the received datagram reads as zero bytes.
void DecodeBasicInfoReply(ReceivedBytes datagram, DEVICE_INFO& record);
void DecodeNetworkInfoReply(ReceivedBytes datagram, DEVICE_INFO& record);
void DecodeEntryCountReply(ReceivedBytes datagram, DEVICE_INFO& record);

// Empties the record's entry list, creating it (empty) when the record has none yet.
void ResetEntryList(DEVICE_INFO& record);

// Appends copies of `entries` to the record's entry list (which must exist).
void AppendEntries(DEVICE_INFO& record, const EntryPage& page);

}  // namespace torvik::protocol

// Where each field of the replies lies: byte offsets from the start of the datagram (for a DISK_ENTRY,
// from the start of the entry) and the widths of the text areas. Internal to protocol/.
#pragma once

#include <cstddef>

namespace torvik::protocol::layout {

// SEARCH_REPLY offsets.
inline constexpr std::size_t SEARCH_MAC_OFFSET = 6;
inline constexpr std::size_t SEARCH_SIGNATURE_OFFSET = 12;
inline constexpr std::size_t SEARCH_NAME_OFFSET = 16;
inline constexpr std::size_t SEARCH_NAME_LENGTH = 32;
inline constexpr std::size_t SEARCH_IP_OFFSET = 48;
inline constexpr std::size_t SEARCH_IP_LENGTH = 15;
inline constexpr std::size_t SEARCH_HTTP_PORT_OFFSET = 64;
inline constexpr char SEARCH_SIGNATURE[4] = {'0', '1', '0', '1'};

// BASIC_INFO_REPLY offsets.
inline constexpr std::size_t BASIC_SIGNATURE_OFFSET = 12;
inline constexpr std::size_t BASIC_FIRMWARE_OFFSET = 16;
inline constexpr std::size_t BASIC_INFO_FLAG_OFFSET = 32;
inline constexpr std::size_t BASIC_DESCRIPTION_OFFSET = 65;
inline constexpr std::size_t BASIC_INFO_TEXT8_OFFSET = 129;
inline constexpr std::size_t BASIC_INFO_TEXT6_OFFSET = 137;
inline constexpr std::size_t BASIC_INFO_CODE_OFFSET = 143;

// NETWORK_INFO_REPLY offsets.
inline constexpr std::size_t NETWORK_IP_MODE_OFFSET = 12;
inline constexpr std::size_t NETWORK_IP_ADDRESS_OFFSET = 13;
inline constexpr std::size_t NETWORK_SUBNET_MASK_OFFSET = 28;
inline constexpr std::size_t NETWORK_GATEWAY_OFFSET = 43;
inline constexpr std::size_t NETWORK_DNS_PRIMARY_OFFSET = 58;
inline constexpr std::size_t NETWORK_DNS_SECONDARY_OFFSET = 73;

// ENTRY_COUNT_REPLY offset.
inline constexpr std::size_t ENTRY_COUNT_OFFSET = 12;

// ENTRY_PAGE_REPLY offsets.
inline constexpr std::size_t PAGE_INDEX_OFFSET = 12;
inline constexpr std::size_t PAGE_ENTRY_COUNT_OFFSET = 13;
inline constexpr std::size_t PAGE_ENTRIES_OFFSET = 14;

// DISK_INFO_REPLY and DISK_ENTRY offsets.
inline constexpr std::size_t DISK_COUNT_OFFSET = 12;
inline constexpr std::size_t DISK_ENTRIES_OFFSET = 13;
inline constexpr std::size_t DISK_SHARE_NAME_OFFSET = 0;
inline constexpr std::size_t DISK_SHARE_NAME_LENGTH = 36;
inline constexpr std::size_t DISK_DEVICE_ID_OFFSET = 36;
inline constexpr std::size_t DISK_DEVICE_ID_LENGTH = 16;
inline constexpr std::size_t DISK_FS_TYPE_OFFSET = 52;
inline constexpr std::size_t DISK_FS_TYPE_LENGTH = 10;
inline constexpr std::size_t DISK_TOTAL_SIZE_OFFSET = 62;
inline constexpr std::size_t DISK_FREE_PERCENT_OFFSET = 66;

}  // namespace torvik::protocol::layout

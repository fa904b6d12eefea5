// BASIC_INFO_REPLY decoded into a record that already holds a search reply's fields.
#include <algorithm>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "protocol/device_info.h"
#include "protocol/wire.h"

using namespace torvik::protocol;

namespace {

DeviceInfoPtr SearchedRecord() {
    DeviceInfoPtr record = CreateDeviceInfo();
    // Fills all but the last byte, so a decoder that copies a shorter text without clearing the
    // rest leaves an 'f' behind.
    std::memset(record->firmware_version, 'f', sizeof record->firmware_version - 1);
    std::memset(record->description, 'd', sizeof record->description - 1);
    std::strcpy(record->name, "searched");
    std::strcpy(record->ip_address, "198.18.0.10");
    record->http_port = 80;
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const torvik::fuzz::ExactCopy input(data, size);
    DeviceInfoPtr record = SearchedRecord();
    DecodeBasicInfoReply(input.bytes(), *record);

    FUZZ_CHECK(record->signature[4] == 0 && record->description[64] == 0);
    FUZZ_CHECK(record->info_text8[8] == 0 && record->info_text6[6] == 0);
    // The firmware text is followed by nothing but zeros, however long the earlier one was.
    const std::size_t firmware_length = std::strlen(record->firmware_version);
    // With 17 bytes looked at, 16 characters still leave room for the terminator.
    FUZZ_CHECK(firmware_length <= 16);
    // strlen stops at the first zero and would miss leftovers behind it: for a text of 5
    // characters, bytes 5 to 16 are checked here.
    FUZZ_CHECK(std::all_of(record->firmware_version + firmware_length, record->firmware_version + 17,
                           [](char c) { return c == 0; }));
    FUZZ_CHECK(std::strcmp(record->name, "searched") == 0 && record->http_port == 80);

    // Taking the larger size means that padding never cuts off a long input.
    const std::size_t padded_size = std::max<std::size_t>(size, DATAGRAM_BUFFER_SIZE);
    const auto padded = torvik::fuzz::ZeroPadded(input.bytes(), padded_size);
    DeviceInfoPtr from_padded = SearchedRecord();
    DecodeBasicInfoReply({padded.get(), padded_size}, *from_padded);
    // Comparing raw bytes also covers the fields without a check of their own. It needs both
    // records to start out alike, hence SearchedRecord for each.
    FUZZ_CHECK(std::memcmp(record.get(), from_padded.get(), sizeof(DEVICE_INFO)) == 0);
    return 0;
}

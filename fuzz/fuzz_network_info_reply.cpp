// NETWORK_INFO_REPLY decoded into a record that already holds a search reply's fields.
#include <algorithm>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "protocol/device_info.h"
#include "protocol/wire.h"

using namespace torvik::protocol;

namespace {

DeviceInfoPtr SearchedRecord() {
    DeviceInfoPtr record = CreateDeviceInfo();
    std::strcpy(record->name, "searched");
    // Only the last byte is left for a terminator, so the decoder writes over the longest text the
    // field can hold.
    std::memset(record->ip_address, '9', sizeof record->ip_address - 1);
    std::memset(record->subnet_mask, '9', sizeof record->subnet_mask - 1);
    record->http_port = 8080;
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const torvik::fuzz::ExactCopy input(data, size);
    DeviceInfoPtr record = SearchedRecord();
    DecodeNetworkInfoReply(input.bytes(), *record);

    FUZZ_CHECK(record->ip_address[15] == 0 && record->subnet_mask[15] == 0 && record->gateway[15] == 0);
    FUZZ_CHECK(record->dns_primary[15] == 0 && record->dns_secondary[15] == 0);
    // Decoding this reply must leave the name and port from the search alone.
    FUZZ_CHECK(std::strcmp(record->name, "searched") == 0 && record->http_port == 8080);

    // A short input grows to a full buffer, while a longer one keeps its size.
    const std::size_t padded_size = std::max<std::size_t>(size, DATAGRAM_BUFFER_SIZE);
    const auto padded = torvik::fuzz::ZeroPadded(input.bytes(), padded_size);
    DeviceInfoPtr from_padded = SearchedRecord();
    DecodeNetworkInfoReply({padded.get(), padded_size}, *from_padded);
    // Missing bytes must decode exactly like zeros; a byte comparison shows a difference in any
    // field, provided both records began the same.
    FUZZ_CHECK(std::memcmp(record.get(), from_padded.get(), sizeof(DEVICE_INFO)) == 0);
    return 0;
}

// ENTRY_COUNT_REPLY, and the command code read from any datagram.
#include "fuzz/fuzz_input.h"
#include "protocol/device_info.h"
#include "protocol/wire.h"

using namespace torvik::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const torvik::fuzz::ExactCopy input(data, size);

    const std::uint16_t command = ReadCommand(input.bytes());
    // The low byte comes first: 0x34 0x12 reads as 0x1234. Fewer than two bytes read as 0.
    FUZZ_CHECK(command == (size >= 2 ? static_cast<std::uint16_t>(data[0] | (data[1] << 8)) : 0));
    FUZZ_CHECK(IsReplyTo(input.bytes(), CMD_ENTRY_COUNT) == (size >= 2 && command == CMD_ENTRY_COUNT));

    DeviceInfoPtr record = CreateDeviceInfo();
    // A nonzero start shows that even a reply too short to hold the count overwrites the old
    // value.
    record->entry_count = 0xBEEF;
    DecodeEntryCountReply(input.bytes(), *record);
    const unsigned low = size > 12 ? data[12] : 0;
    const unsigned high = size > 13 ? data[13] : 0;
    // With 13 bytes, the last being 5, the count is 5.
    FUZZ_CHECK(record->entry_count == (low | (high << 8)));
    return 0;
}

// ENTRY_PAGE_REPLY: its page index and blocks, appended to a record's entry list.
#include <algorithm>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "protocol/device_info.h"
#include "protocol/wire.h"

using namespace torvik::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const torvik::fuzz::ExactCopy input(data, size);
    const EntryPage page = DecodeEntryPageReply(input.bytes());

    FUZZ_CHECK(page.page_index == (size > 12 ? data[12] : 0));
    const std::size_t claimed = size > 13 ? data[13] : 0;
    // The division rounds down, so a block cut off by the end of the datagram does not count.
    const std::size_t whole = size > 14 ? (size - 14) / PAGE_ENTRY_SIZE : 0;
    FUZZ_CHECK(page.entries.size() == std::min(claimed, whole));
    for (std::size_t k = 0; k < page.entries.size(); ++k) {
        // Block k is copied unchanged from its place after the 14 bytes that come first.
        FUZZ_CHECK(std::memcmp(page.entries[k].data(), data + 14 + k * PAGE_ENTRY_SIZE, PAGE_ENTRY_SIZE) ==
                   0);
    }

    DeviceInfoPtr record = CreateDeviceInfo();
    ResetEntryList(*record);
    AppendEntries(*record, page);
    // Appending the same page again adds its blocks a second time: 3 blocks make 6.
    AppendEntries(*record, page);
    FUZZ_CHECK(record->entries->size() == 2 * page.entries.size());
    // A reset must also empty a list in use, and leave one that can be appended to.
    ResetEntryList(*record);
    FUZZ_CHECK(record->entries->empty());
    AppendEntries(*record, page);
    return 0;
}

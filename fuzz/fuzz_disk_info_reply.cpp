// DISK_INFO_REPLY: its entries and the disk table's texts.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "protocol/wire.h"

using namespace torvik::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const torvik::fuzz::ExactCopy input(data, size);
    const std::vector<DiskEntry> disks = DecodeDiskInfoReply(input.bytes());

    // Byte 12 claims the number of entries and the entries start at byte 13. The size tests also
    // keep size - 13 from wrapping around on a short input.
    const std::size_t claimed = size > 12 ? data[12] : 0;
    const std::size_t whole = size > 13 ? (size - 13) / DISK_ENTRY_SIZE : 0;
    // The smaller number wins: a claim of 5 with room for 2 whole entries gives 2, and a partial
    // entry at the end is dropped.
    FUZZ_CHECK(disks.size() == std::min(claimed, whole));
    for (const DiskEntry& disk : disks) {
        FUZZ_CHECK(disk.share_name.size() <= 36 && disk.share_name.find('\0') == std::string::npos);
        FUZZ_CHECK(disk.device_id.size() <= 16 && disk.device_id.find('\0') == std::string::npos);
        FUZZ_CHECK(disk.fs_type.size() <= 10 && disk.fs_type.find('\0') == std::string::npos);
        const std::string total = FormatTotalSize(disk.total_size_mb);
        // strtoul stops at the first character that is no digit, so text after the number does not
        // disturb the comparison.
        FUZZ_CHECK(std::strtoul(total.c_str(), nullptr, 10) == disk.total_size_mb);
        const std::string free = FormatFreeSpace(disk.free_percent);
        FUZZ_CHECK(!free.empty() && free.back() == '%');
        FUZZ_CHECK(std::strtol(free.c_str(), nullptr, 10) == disk.free_percent);
    }
    return 0;
}

/*
 * Pins the byte layout of the device record and checks how received datagrams fill it. A search
 * reply creates a record, and the basic-info, network-info and entry-count decoders then write
 * their own fields into an existing one. Builder functions supply complete replies, which the
 * tests copy, overwrite or cut short to show that missing bytes read as zero and that nothing from
 * an earlier reply survives. Entry pages go into a list hanging off the record, which the tests
 * set up with ResetEntryList before appending.
 */
#include "protocol/device_info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "datagram_builder.h"

namespace torvik::protocol {
namespace {

using testing::Datagram;
using ::testing::ElementsAre;

// The string ends at the first zero byte, so whatever lies behind it in the field stays unseen;
// tests that care about those bytes check them with AllBytesZero or by index. The field must
// contain a terminator, or the read runs into the next one.
std::string TextOf(const char* field) {
    return field;
}

// A copy of a multi-byte field: the assertions take references, which a packed field cannot give.
template <typename T>
T ValueOf(T field) {
    return field;
}

// The last byte of every text field is zero.
void ExpectTextsTerminated(const DEVICE_INFO& r) {
    // sizeof takes the length from the array member itself, so the index follows a changed field
    // size: name has 33 bytes, and index 32 is checked.
    EXPECT_EQ(r.name[sizeof r.name - 1], 0);
    EXPECT_EQ(r.description[sizeof r.description - 1], 0);
    EXPECT_EQ(r.signature[sizeof r.signature - 1], 0);
    EXPECT_EQ(r.firmware_version[sizeof r.firmware_version - 1], 0);
    EXPECT_EQ(r.ip_address[sizeof r.ip_address - 1], 0);
    EXPECT_EQ(r.subnet_mask[sizeof r.subnet_mask - 1], 0);
    EXPECT_EQ(r.gateway[sizeof r.gateway - 1], 0);
    EXPECT_EQ(r.dns_primary[sizeof r.dns_primary - 1], 0);
    EXPECT_EQ(r.dns_secondary[sizeof r.dns_secondary - 1], 0);
    EXPECT_EQ(r.info_text8[sizeof r.info_text8 - 1], 0);
    EXPECT_EQ(r.info_text6[sizeof r.info_text6 - 1], 0);
}

// Looks at raw bytes, including those behind a terminator, where TextOf would show no difference.
// A size of 0 yields true.
bool AllBytesZero(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(DeviceInfoLayout, FieldsInOrderWithOneBytePacking) {
    // With an alignment of 1 the compiler inserts no padding, so each offset below is the sum of
    // the field sizes before it. Changing a field's size shifts every later offset.
    EXPECT_EQ(alignof(DEVICE_INFO), 1u);
    // The pointer at the end is the one part that depends on the build: the record takes 234 bytes
    // with 4-byte pointers and 238 with 8-byte ones.
    EXPECT_EQ(sizeof(DEVICE_INFO), 230 + sizeof(void*));
    EXPECT_EQ(offsetof(DEVICE_INFO, name), 0u);
    // The name takes 33 bytes, 32 characters and a terminator, so the description starts at 33.
    EXPECT_EQ(offsetof(DEVICE_INFO, description), 33u);
    EXPECT_EQ(offsetof(DEVICE_INFO, signature), 98u);
    EXPECT_EQ(offsetof(DEVICE_INFO, firmware_version), 103u);
    EXPECT_EQ(offsetof(DEVICE_INFO, info_flag), 120u);
    EXPECT_EQ(offsetof(DEVICE_INFO, mac), 121u);
    EXPECT_EQ(offsetof(DEVICE_INFO, ip_mode), 127u);
    EXPECT_EQ(offsetof(DEVICE_INFO, ip_address), 128u);
    EXPECT_EQ(offsetof(DEVICE_INFO, subnet_mask), 144u);
    EXPECT_EQ(offsetof(DEVICE_INFO, gateway), 160u);
    EXPECT_EQ(offsetof(DEVICE_INFO, dns_primary), 176u);
    EXPECT_EQ(offsetof(DEVICE_INFO, dns_secondary), 192u);
    EXPECT_EQ(offsetof(DEVICE_INFO, info_text8), 208u);
    EXPECT_EQ(offsetof(DEVICE_INFO, info_text6), 217u);
    EXPECT_EQ(offsetof(DEVICE_INFO, http_port), 224u);
    EXPECT_EQ(offsetof(DEVICE_INFO, info_code), 226u);
    // This two-byte field starts at an odd offset, which is why the tests read it through ValueOf
    // instead of binding a reference to it.
    EXPECT_EQ(offsetof(DEVICE_INFO, entry_count), 227u);
    EXPECT_EQ(offsetof(DEVICE_INFO, interface_slot), 229u);
    EXPECT_EQ(offsetof(DEVICE_INFO, entries), 230u);
}

TEST(DeviceInfo, CreatedWithEveryByteZero) {
    const DeviceInfoPtr record = CreateDeviceInfo();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(AllBytesZero(record.get(), sizeof(DEVICE_INFO)));
    EXPECT_EQ(ValueOf(record->entries), nullptr);
}

TEST(DeviceInfo, FieldsReadUpToTheirTerminatorOrTheirEndAndTheMacShowsInLowerCase) {
    const char terminated[8] = {'a', 'b', 0, 'c', 0, 0, 0, 0};
    // Without a zero in the array, FieldText has to stop at the array's size of 4.
    const char full[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(FieldText(terminated), "ab");
    EXPECT_EQ(FieldText(full), "wxyz");
    EXPECT_EQ(FormatMac({0x00, 0x11, 0xAB, 0xCD, 0xEF, 0xFF}), "00:11:ab:cd:ef:ff");
}

// The layout is the command at 0, the MAC at 6, the signature at 12, the name at 16, the address
// at 48 and the port at 64. The 'X' at 63 directly follows the 15 address characters, so a copy
// that runs one byte too far shows up in ip_address. The bytes 0x90, 0x1F are the little-endian
// port 0x1F90, which is 8080.
Datagram FullSearchReply() {
    return Datagram(CMD_SEARCH, 66)
        .Bytes(2, {0xAA, 0xBB, 0xCC, 0xDD})
        .Bytes(6, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55})
        .Text(12, "0101")
        .Text(16, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345")  // 32 bytes, no terminator
        .Text(48, "192.168.100.200")                   // 15 characters
        .Bytes(63, {'X', 0x90, 0x1F});
}

TEST(DeviceFromSearchReply, TakesTheReplysFieldsAndLeavesTheRestZero) {
    const DeviceInfoPtr record = CreateDeviceFromSearchReply(FullSearchReply(), 3);
    // All 32 characters arrive although the datagram has no terminator; the 33rd byte of the field
    // supplies it.
    EXPECT_EQ(TextOf(record->name), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(TextOf(record->signature), "0101");
    EXPECT_EQ(TextOf(record->ip_address), "192.168.100.200");
    EXPECT_THAT(MacOf(*record), ElementsAre(0x00, 0x11, 0x22, 0x33, 0x44, 0x55));
    EXPECT_EQ(ValueOf(record->http_port), 8080);
    // The slot does not come from the datagram but from the second argument of the call.
    EXPECT_EQ(record->interface_slot, 3);
    ExpectTextsTerminated(*record);

    // A record that was never queried.
    EXPECT_EQ(TextOf(record->description), "");
    EXPECT_EQ(TextOf(record->firmware_version), "");
    EXPECT_EQ(record->ip_mode, 0);
    EXPECT_EQ(ValueOf(record->entry_count), 0);
    EXPECT_EQ(ValueOf(record->entries), nullptr);
    // Four address fields of 16 bytes plus 9 and 7 make 80 bytes, from offset 144 up to http_port
    // at 224.
    EXPECT_TRUE(AllBytesZero(record->subnet_mask, 16 * 4 + 9 + 7));  // subnet_mask .. info_text6
    EXPECT_EQ(record->info_flag, 0);
    EXPECT_EQ(record->info_code, 0);
}

TEST(DeviceFromSearchReply, ShortDatagramLeavesMissingFieldsEmpty) {
    // Cutting to 52 bytes keeps offsets 48 to 51 of the address, hence "192."; the port at 64 is
    // gone entirely. The span passed in views a temporary that dies at the end of this statement.
    const DeviceInfoPtr record = CreateDeviceFromSearchReply(Datagram(FullSearchReply()).CutTo(52), 0);
    EXPECT_EQ(TextOf(record->name), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(TextOf(record->ip_address), "192.");
    EXPECT_EQ(ValueOf(record->http_port), 0);
    ExpectTextsTerminated(*record);
}

// A BASIC_INFO_REPLY with every field set; the unread gap 33..64 is filled to show it stays unread.
Datagram FullBasicInfoReply() {
    Datagram reply(CMD_BASIC_INFO, 144);
    for (std::size_t i = 33; i < 65; ++i) {
        reply.Bytes(i, {'#'});
    }
    // The texts at 12, 129 and 137 fill their places completely, with no terminator before the
    // next field, so the decoder has to bound each copy by length.
    return reply.Text(12, "SIGN")
        .Text(16, "1.2.10")
        .Bytes(32, {0x7F})
        .Text(65, "Office storage")
        .Text(129, "TEXT8TXT")
        .Text(137, "TEXT6T")
        .Bytes(143, {0x42});
}

TEST(BasicInfoReply, DecodesItsFieldsAndTouchesNoOther) {
    DeviceInfoPtr record = CreateDeviceFromSearchReply(FullSearchReply(), 1);
    DecodeBasicInfoReply(FullBasicInfoReply(), *record);
    // The basic-info reply replaces the signature "0101" that the search reply had set.
    EXPECT_EQ(TextOf(record->signature), "SIGN");
    EXPECT_EQ(TextOf(record->firmware_version), "1.2.10");
    EXPECT_EQ(record->info_flag, 0x7F);
    EXPECT_EQ(TextOf(record->description), "Office storage");
    EXPECT_EQ(TextOf(record->info_text8), "TEXT8TXT");
    EXPECT_EQ(TextOf(record->info_text6), "TEXT6T");
    EXPECT_EQ(record->info_code, 0x42);
    ExpectTextsTerminated(*record);

    // These values come from the search reply and are not part of this layout, so they have to
    // survive the decoding.
    EXPECT_EQ(TextOf(record->name), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(TextOf(record->ip_address), "192.168.100.200");
    EXPECT_EQ(ValueOf(record->http_port), 8080);
    EXPECT_EQ(record->interface_slot, 1);
}

TEST(BasicInfoReply, FixedCopiesAreVerbatimAndBounded) {
    Datagram reply = FullBasicInfoReply();
    // 64 description bytes with a zero inside: all 64 are copied, the 65th byte of the field stays zero.
    for (std::size_t i = 65; i < 129; ++i) {
        reply.Bytes(i, {'d'});
    }
    // Offset 70 is 65 + 5, so the zero lands in description[5]. TextOf would stop there, which is
    // why the bytes behind it are checked one by one.
    reply.Bytes(70, {0});
    DeviceInfoPtr record = CreateDeviceInfo();
    DecodeBasicInfoReply(reply, *record);
    EXPECT_EQ(record->description[5], 0);
    EXPECT_EQ(record->description[6], 'd');
    EXPECT_EQ(record->description[63], 'd');
    EXPECT_EQ(record->description[64], 0);
    EXPECT_EQ(TextOf(record->info_text8), "TEXT8TXT");  // not run into info_text6
    ExpectTextsTerminated(*record);
}

TEST(BasicInfoReply, FirmwareIsTakenByItsLength) {
    DeviceInfoPtr record = CreateDeviceInfo();

    // Sixteen characters without a terminator; the info_flag byte after them is not part of it.
    DecodeBasicInfoReply(Datagram(FullBasicInfoReply()).Text(16, "0123456789ABCDEF"), *record);
    EXPECT_EQ(TextOf(record->firmware_version), "0123456789ABCDEF");

    // A shorter version replaces a longer one completely.
    DecodeBasicInfoReply(Datagram(FullBasicInfoReply()).Text(16, "1.2.10"), *record);
    // The two nines lie behind the terminator at offset 19 and must not reach the record. Unlike
    // the description, the firmware text is copied only up to its zero, and the other 14 of its 17
    // bytes are cleared.
    DecodeBasicInfoReply(Datagram(FullBasicInfoReply()).Bytes(16, {'1', '.', '2', 0, '9', '9'}), *record);
    EXPECT_EQ(TextOf(record->firmware_version), "1.2");
    EXPECT_TRUE(AllBytesZero(record->firmware_version + 3, sizeof record->firmware_version - 3));
}

TEST(BasicInfoReply, ShortReplyReadsMissingBytesAsZeroNotAsAnEarlierReply) {
    DeviceInfoPtr record = CreateDeviceInfo();
    DecodeBasicInfoReply(FullBasicInfoReply(), *record);

    // Cut inside the description: its received part is copied, the rest of every later field is zero.
    DecodeBasicInfoReply(Datagram(FullBasicInfoReply()).Text(65, "Lab").CutTo(67), *record);
    EXPECT_EQ(TextOf(record->signature), "SIGN");
    EXPECT_EQ(TextOf(record->firmware_version), "1.2.10");
    EXPECT_EQ(record->info_flag, 0x7F);
    EXPECT_EQ(TextOf(record->description), "La");
    // Checks all 63 bytes behind "La", since the "Office storage" of the first reply could
    // otherwise linger there unseen by TextOf.
    EXPECT_TRUE(AllBytesZero(record->description + 2, sizeof record->description - 2));
    EXPECT_EQ(TextOf(record->info_text8), "");
    EXPECT_EQ(TextOf(record->info_text6), "");
    EXPECT_EQ(record->info_code, 0);

    // The header alone: every field of the layout reads as zero or empty.
    DecodeBasicInfoReply(Datagram(CMD_BASIC_INFO, 12), *record);
    EXPECT_EQ(TextOf(record->signature), "");
    EXPECT_EQ(TextOf(record->firmware_version), "");
    EXPECT_EQ(record->info_flag, 0);
    EXPECT_EQ(TextOf(record->description), "");

    // Cut inside the signature and the firmware.
    DecodeBasicInfoReply(Datagram(FullBasicInfoReply()).CutTo(14), *record);
    EXPECT_EQ(TextOf(record->signature), "SI");
    DecodeBasicInfoReply(Datagram(FullBasicInfoReply()).CutTo(19), *record);
    EXPECT_EQ(TextOf(record->firmware_version), "1.2");
    ExpectTextsTerminated(*record);
}

// Five addresses of 15 bytes each follow the mode byte, at 13, 28, 43, 58 and 73, and end exactly
// at 88. A full-length address has no terminator here, while the record's fields have a 16th byte
// for it.
Datagram FullNetworkInfoReply() {
    return Datagram(CMD_NETWORK_INFO, 88)
        .Bytes(12, {1})
        .Text(13, "192.168.100.200")
        .Text(28, "255.255.255.000")
        .Text(43, "192.168.100.254")
        .Text(58, "8.8.8.8")
        .Text(73, "123.123.123.123");
}

TEST(NetworkInfoReply, DecodesModeAndFifteenByteAddresses) {
    DeviceInfoPtr record = CreateDeviceFromSearchReply(FullSearchReply(), 0);
    DecodeNetworkInfoReply(FullNetworkInfoReply(), *record);
    EXPECT_EQ(record->ip_mode, 1);
    // A read of 16 bytes would append the '2' that begins the subnet mask.
    EXPECT_EQ(TextOf(record->ip_address), "192.168.100.200");
    EXPECT_EQ(TextOf(record->subnet_mask), "255.255.255.000");
    EXPECT_EQ(TextOf(record->gateway), "192.168.100.254");
    EXPECT_EQ(TextOf(record->dns_primary), "8.8.8.8");
    EXPECT_EQ(TextOf(record->dns_secondary), "123.123.123.123");
    EXPECT_EQ(TextOf(record->name), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(TextOf(record->signature), "0101");
    ExpectTextsTerminated(*record);
}

TEST(NetworkInfoReply, ReplacesTheSearchAddressAndReadsOnlyWhatArrived) {
    DeviceInfoPtr record = CreateDeviceFromSearchReply(FullSearchReply(), 0);
    DecodeNetworkInfoReply(FullNetworkInfoReply(), *record);
    // This is a fresh datagram, not a changed full one, so the two subnet bytes left at 28 and 29
    // are zero and the mask reads as empty.
    DecodeNetworkInfoReply(Datagram(CMD_NETWORK_INFO, 88).Bytes(12, {0}).Text(13, "10.1.1.1").CutTo(30),
                           *record);
    EXPECT_EQ(record->ip_mode, 0);
    EXPECT_EQ(TextOf(record->ip_address), "10.1.1.1");
    EXPECT_TRUE(AllBytesZero(record->ip_address + 8, 8));
    EXPECT_EQ(TextOf(record->subnet_mask), "");
    EXPECT_EQ(TextOf(record->dns_secondary), "");
    ExpectTextsTerminated(*record);
}

TEST(EntryCountReply, IsLittleEndianAndReadOnlyAsFarAsReceived) {
    struct Case {
        // Held by value, because Bytes and CutTo return a reference to a temporary that is gone
        // after the initialisation.
        Datagram datagram;
        std::uint16_t expected;
    };
    // The fourth case would be 0x012D, or 301, if complete; cut to 13 bytes, its high byte reads
    // as zero and 45 remains.
    const Case cases[] = {
        {Datagram(CMD_ENTRY_COUNT, 14).Bytes(12, {0x2D, 0x00}), 45},
        {Datagram(CMD_ENTRY_COUNT, 14).Bytes(12, {0x00, 0x01}), 256},
        {Datagram(CMD_ENTRY_COUNT, 14).Bytes(12, {0xFF, 0xFF}), 65535},
        {Datagram(CMD_ENTRY_COUNT, 14).Bytes(12, {0x2D, 0x01}).CutTo(13), 45},
        {Datagram(CMD_ENTRY_COUNT, 12), 0},
    };
    for (const Case& c : cases) {
        DeviceInfoPtr record = CreateDeviceInfo();
        // A non-zero start value shows that the count is overwritten even when the datagram
        // carries none of its bytes.
        record->entry_count = 999;
        DecodeEntryCountReply(c.datagram, *record);
        EXPECT_EQ(ValueOf(record->entry_count), c.expected) << c.datagram.bytes().size() << " bytes";
    }
}

// Each block is filled with a single value, so checking its first and last byte identifies it and
// shows that it was copied in full.
EntryPage PageOf(std::initializer_list<std::uint8_t> first_bytes) {
    EntryPage page;
    for (const std::uint8_t first : first_bytes) {
        std::array<std::uint8_t, PAGE_ENTRY_SIZE> block{};
        block.fill(first);
        page.entries.push_back(block);
    }
    return page;
}

TEST(EntryList, AbsentUntilResetThenOwnedBlocksInArrivalOrder) {
    DeviceInfoPtr record = CreateDeviceInfo();
    ResetEntryList(*record);
    ASSERT_NE(ValueOf(record->entries), nullptr);
    EXPECT_TRUE(record->entries->empty());

    AppendEntries(*record, PageOf({1, 2}));
    AppendEntries(*record, PageOf({3}));
    ASSERT_EQ(record->entries->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The list holds pointers to blocks, hence the double dereference.
        const PAGE_ENTRY& block = *(*record->entries)[i];
        EXPECT_EQ(block.bytes[0], i + 1);
        EXPECT_EQ(block.bytes[PAGE_ENTRY_SIZE - 1], i + 1);
    }

    // A later query empties the same list before it requests the pages again.
    EntryList* list = record->entries;
    ResetEntryList(*record);
    EXPECT_EQ(ValueOf(record->entries), list);
    EXPECT_TRUE(record->entries->empty());
    AppendEntries(*record, PageOf({9}));
    EXPECT_EQ(record->entries->size(), 1u);
}

}  // namespace
}  // namespace torvik::protocol

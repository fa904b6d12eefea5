/*
 * Pins the byte layouts the wire functions write and read, comparing built requests with literal
 * bytes and decoding hand-built reply datagrams. The replies come from the Datagram builder, which
 * starts from a command code and a size, places bytes or text at offsets and can cut the end off.
 * Those offsets count from the start of the datagram, so they include the 12-byte header.
 * Well-formed replies are set beside short ones and ones that claim too much, which holds the
 * decoders to the bytes they received.
 */
#include "protocol/wire.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datagram_builder.h"

namespace torvik::protocol {
namespace {

using testing::Datagram;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const MacAddress kMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

TEST(Requests, SearchRequestIs1BFollowedByElevenZeroBytes) {
    EXPECT_THAT(BuildSearchRequest(), ElementsAre(0x1B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

TEST(Requests, HeaderIsWrittenLittleEndianWithoutPadding) {
    MSG_HEADER header;
    // The two bytes of each number differ, so a swapped order shows: 0x1234 must come out as 0x34,
    // 0x12.
    header.command = 0x1234;
    header.reserved = 0xABCD;
    header.payload_length = 0x0102;
    header.mac = kMac;
    // Two bytes longer than the 12-byte header and prefilled with 0xEE, so that padding inside the
    // header or a write past its end would change the expected tail.
    std::vector<std::uint8_t> out(14, 0xEE);
    WriteHeader(header, out);
    EXPECT_THAT(
        out, ElementsAre(0x34, 0x12, 0xCD, 0xAB, 0x02, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0xEE, 0xEE));
}

TEST(Requests, ManagementRequestsAreByteExact) {
    struct Case {
        std::uint16_t command;
        unsigned page;
        std::vector<std::uint8_t> expected;
    };
    // Commands without a page give the bare 12-byte header with a payload length of 0.
    // CMD_ENTRY_PAGE sets the length at offset 4 to 1 and appends the page at offset 12; page 3276
    // is 0xCCC and goes out as 0xCC.
    const Case cases[] = {
        {CMD_BASIC_INFO, 0, {0x10, 0, 0, 0, 0, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {CMD_NETWORK_INFO, 0, {0x12, 0, 0, 0, 0, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {CMD_ENTRY_COUNT, 0, {0x20, 0, 0, 0, 0, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {CMD_DISK_INFO, 0, {0x14, 0, 0, 0, 0, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {CMD_ENTRY_PAGE, 2, {0x21, 0, 0, 0, 0x01, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02}},
        // The page byte carries only the page number's low 8 bits.
        {CMD_ENTRY_PAGE, 255, {0x21, 0, 0, 0, 0x01, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0xFF}},
        {CMD_ENTRY_PAGE, 256, {0x21, 0, 0, 0, 0x01, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00}},
        {CMD_ENTRY_PAGE, 3276, {0x21, 0, 0, 0, 0x01, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0xCC}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildManagementRequest(c.command, kMac, c.page), c.expected)
            << "command " << c.command << " page " << c.page;
    }
}

TEST(Replies, RecognisedByTheLittleEndianCodeOfTheFirstTwoBytesAlone) {
    struct Case {
        std::vector<std::uint8_t> datagram;
        std::uint16_t command;
        bool is_reply;
    };
    // ReadCommand returns 0 for fewer than two bytes, so comparing its result alone would take an
    // empty datagram for a reply to command 0. The last two cases require the length to count as
    // well.
    const Case cases[] = {
        {{0x10, 0x00}, CMD_BASIC_INFO, true},  // whatever its length
        {{0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99}, CMD_BASIC_INFO, true},
        {{0x00, 0x10}, CMD_BASIC_INFO, false},  // big-endian 0x10
        {{0x10, 0x01}, CMD_BASIC_INFO, false},
        {{0x14, 0x00, 0x01}, CMD_DISK_INFO, true},
        {{0x14, 0x00, 0x01}, CMD_NETWORK_INFO, false},
        {{0x10}, CMD_BASIC_INFO, false},  // too short to hold a code
        {{}, 0, false},
        {{0x00}, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsReplyTo(c.datagram, c.command), c.is_reply)
            << "datagram of " << c.datagram.size() << " bytes, command " << c.command;
    }
    EXPECT_EQ(ReadCommand(std::vector<std::uint8_t>{0x21, 0x00}), CMD_ENTRY_PAGE);
    EXPECT_EQ(ReadCommand(std::vector<std::uint8_t>{0x21}), 0);
}

TEST(SearchReply, AcceptanceTestsTheCodeAndTheSignatureOnly) {
    struct Case {
        const char* what;
        Datagram datagram;
        bool accepted;
    };
    // The signature fills offsets 12 to 15, so 16 bytes is the shortest datagram that can pass and
    // 15 is refused. An echoed request has the right code but ends at 12; padded to 66 bytes it
    // holds zeros where the signature belongs.
    const Case cases[] = {
        {"valid reply", Datagram(CMD_SEARCH, 66).Text(12, "0101"), true},
        {"any reserved and payload_length",
         Datagram(CMD_SEARCH, 66).Bytes(2, {0xFF, 0xFF, 0x12, 0x34}).Text(12, "0101"), true},
        {"just long enough to hold the signature", Datagram(CMD_SEARCH, 16).Text(12, "0101"), true},
        {"longer than the layout", Datagram(CMD_SEARCH, 1024).Text(12, "0101"), true},
        {"big-endian 27", Datagram(0x1B00, 66).Text(12, "0101"), false},
        {"another signature", Datagram(CMD_SEARCH, 66).Text(12, "0102"), false},
        {"our own request echoed", Datagram(CMD_SEARCH, 12), false},
        {"request-sized but zero-padded", Datagram(CMD_SEARCH, 66), false},
        {"signature cut short", Datagram(CMD_SEARCH, 16).Text(12, "0101").CutTo(15), false},
        {"another command with the signature", Datagram(CMD_BASIC_INFO, 66).Text(12, "0101"), false},
        {"empty", Datagram(CMD_SEARCH, 0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSearchReply(c.datagram), c.accepted) << c.what;
    }
}

TEST(SearchReply, DecodesEveryFieldAtItsOffset) {
    const auto reply = DecodeSearchReply(Datagram(CMD_SEARCH, 66)
                                             .Bytes(6, {0x00, 0x11, 0x22, 0x33, 0x44, 0xFE})
                                             .Text(12, "0101")
                                             .Text(16, "NAS-Office")
                                             .Text(48, "192.168.1.20")
                                             .Bytes(64, {0x90, 0x1F}));
    EXPECT_THAT(reply.mac, ElementsAre(0x00, 0x11, 0x22, 0x33, 0x44, 0xFE));
    EXPECT_THAT(reply.signature, ElementsAre('0', '1', '0', '1'));
    EXPECT_EQ(reply.name, "NAS-Office");
    EXPECT_EQ(reply.ip_address, "192.168.1.20");
    EXPECT_EQ(reply.http_port, 8080);
}

TEST(SearchReply, FullAreasAreTakenWholeAndNothingBeyondThem) {
    const std::string name32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    // The name fills offsets 16 to 47 without a terminator, so it must end with its area or the
    // address would run on into it. The address fills 48 to 62. The '9' at 63 belongs to neither
    // address nor port; read as text it would turn 200 into 2009.
    const auto reply = DecodeSearchReply(Datagram(CMD_SEARCH, 66)
                                             .Text(12, "0101")
                                             .Text(16, name32)
                                             .Text(48, "192.168.100.200")
                                             .Bytes(63, {'9', 0x50, 0x00}));
    EXPECT_EQ(reply.name, name32);
    EXPECT_EQ(reply.ip_address, "192.168.100.200");
    EXPECT_EQ(reply.http_port, 80);
}

TEST(SearchReply, ShortDatagramDecodesOnlyWhatArrived) {
    const Datagram full = Datagram(CMD_SEARCH, 66)
                              .Bytes(6, {1, 2, 3, 4, 5, 6})
                              .Text(12, "0101")
                              .Text(16, "LongDeviceName")
                              .Text(48, "10.0.0.1")
                              .Bytes(64, {0x50, 0x00});

    // Offsets 16 to 19 arrive, the first four letters of the name; fields wholly beyond the cut
    // stay empty or zero. Each cut is made on a copy, so the three lengths do not build on one
    // another.
    auto reply = DecodeSearchReply(Datagram(full).CutTo(20));
    EXPECT_THAT(reply.mac, ElementsAre(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(reply.name, "Long");
    EXPECT_EQ(reply.ip_address, "");
    EXPECT_EQ(reply.http_port, 0);

    reply = DecodeSearchReply(Datagram(full).CutTo(65));  // the port's high byte is missing
    EXPECT_EQ(reply.ip_address, "10.0.0.1");
    EXPECT_EQ(reply.http_port, 0x50);

    reply = DecodeSearchReply(Datagram(full).CutTo(9));
    EXPECT_THAT(reply.mac, ElementsAre(1, 2, 3, 0, 0, 0));
    EXPECT_THAT(reply.signature, ElementsAre(0, 0, 0, 0));
}

TEST(EntryPageReply, YieldsThePageIndexAndTheBlocksInOrder) {
    Datagram datagram(CMD_ENTRY_PAGE, 14 + 2 * 36);
    datagram.Bytes(12, {7, 2});
    // The bytes are numbered across both blocks, so the second must run from 36 to 71; a wrong
    // block size or start would shift these values.
    for (std::size_t i = 0; i < 2 * 36; ++i) {
        datagram.Bytes(14 + i, {static_cast<std::uint8_t>(i)});
    }
    const EntryPage page = DecodeEntryPageReply(datagram);
    EXPECT_EQ(page.page_index, 7);
    ASSERT_EQ(page.entries.size(), 2u);
    EXPECT_EQ(page.entries[0][0], 0);
    EXPECT_EQ(page.entries[0][35], 35);
    EXPECT_EQ(page.entries[1][0], 36);
    EXPECT_EQ(page.entries[1][35], 71);
}

TEST(EntryPageReply, CountIsClampedToTheWholeBlocksReceived) {
    struct Case {
        std::uint8_t claimed;
        std::size_t size;
        std::size_t expected;
    };
    // The result is the smaller of the claimed count and the whole 36-byte blocks after offset 14.
    // For 1024 bytes that is (1024 - 14) / 36 = 28, ending at 1022; 35 bytes of a third block do
    // not count.
    const Case cases[] = {
        {0, 1024, 0}, {5, 14 + 5 * 36, 5}, {5, 14 + 2 * 36 + 35, 2}, {255, 1024, 28}, {28, 1022, 28},
        {3, 14, 0},   {3, 13, 0},  // not even the count byte beyond this
        {3, 0, 0},
    };
    for (const Case& c : cases) {
        // Built with at least 14 bytes so that the count has its place at offset 13, then cut to
        // the size under test, which may take that byte away again.
        Datagram datagram(CMD_ENTRY_PAGE, std::max<std::size_t>(c.size, 14));
        datagram.Bytes(13, {c.claimed}).CutTo(c.size);
        EXPECT_EQ(DecodeEntryPageReply(datagram).entries.size(), c.expected)
            << "claims " << int{c.claimed} << " in " << c.size << " bytes";
    }
    EXPECT_EQ(DecodeEntryPageReply(Datagram(CMD_ENTRY_PAGE, 12)).page_index, 0);
}

// A DISK_INFO_REPLY with two entries; the numbers sit at the odd offsets 75/79 and 143/147.
Datagram TwoDiskReply() {
    // An entry takes 68 bytes: share name at 0 (36 bytes), device id at 36 (16), file system at 52
    // (10), total size at 62 (4) and free percent at 66 (2). The first starts at 13, behind the
    // count byte, the second at 13 + 68 = 81.
    return Datagram(CMD_DISK_INFO, 13 + 2 * 68)
        .Bytes(12, {2})
        .Text(13, "public")
        .Text(13 + 36, "ABCDEFGHIJKLMNOP")  // 16 characters, no terminator
        .Text(13 + 52, "ext4")
        .Bytes(13 + 62, {0x00, 0x00, 0x10, 0x00, 0x5A, 0x00})
        .Text(81, "SHARE-NAME-FILLING-ALL-36-BYTES-XXXX")
        .Text(81 + 36, "sdb1")
        .Text(81 + 52, "FAT32LONGX")  // 10 characters, no terminator
        .Bytes(81 + 62, {0xFF, 0xFF, 0xFF, 0xFF, 0x25, 0x00});
}

TEST(DiskInfoReply, DecodesEntriesWithTextsCutToTheirAreas) {
    const std::vector<DiskEntry> disks = DecodeDiskInfoReply(TwoDiskReply());
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].share_name, "public");
    EXPECT_EQ(disks[0].device_id, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(disks[0].fs_type, "ext4");
    EXPECT_EQ(FormatTotalSize(disks[0].total_size_mb), "1048576");
    EXPECT_EQ(FormatFreeSpace(disks[0].free_percent), "90%");

    // The 36 characters touch the device id that follows, so reading up to the next zero byte
    // would give a name ending in XXXXsdb1.
    EXPECT_EQ(disks[1].share_name, "SHARE-NAME-FILLING-ALL-36-BYTES-XXXX");
    EXPECT_EQ(disks[1].device_id, "sdb1");
    EXPECT_EQ(disks[1].fs_type, "FAT32LONGX");
    EXPECT_EQ(FormatTotalSize(disks[1].total_size_mb), "4294967295");
    EXPECT_EQ(FormatFreeSpace(disks[1].free_percent), "37%");
}

TEST(DiskInfoReply, CountIsClampedToTheWholeEntriesReceived) {
    struct Case {
        std::uint8_t claimed;
        std::size_t size;
        std::size_t expected;
    };
    // (1024 - 13) / 68 leaves 14 whole entries, which end at 965. One byte less than two entries
    // leaves 1, and in 12 bytes the count itself is absent and is taken as 0.
    const Case cases[] = {
        {0, 1024, 0}, {2, 13 + 2 * 68, 2}, {2, 13 + 2 * 68 - 1, 1}, {255, 1024, 14}, {14, 965, 14},
        {1, 13, 0},   {1, 12, 0},
    };
    for (const Case& c : cases) {
        Datagram datagram(CMD_DISK_INFO, std::max<std::size_t>(c.size, 13));
        datagram.Bytes(12, {c.claimed}).CutTo(c.size);
        EXPECT_EQ(DecodeDiskInfoReply(datagram).size(), c.expected)
            << "claims " << int{c.claimed} << " in " << c.size << " bytes";
    }
}

TEST(DiskTableTexts, AreUnsignedDecimalAndPercent) {
    EXPECT_EQ(FormatTotalSize(0), "0");
    EXPECT_EQ(FormatTotalSize(4294967295u), "4294967295");
    EXPECT_EQ(FormatFreeSpace(0), "0%");
    // There is no cap at 100: the 16-bit value is printed as it arrived.
    EXPECT_EQ(FormatFreeSpace(65535), "65535%");
}

TEST(MacKey, IsTheSixBytesInOrderAsOneNumber) {
    EXPECT_EQ(MacKey(kMac), 0x001122334455u);
    EXPECT_EQ(MacKey({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0xFFFFFFFFFFFFu);
    // The first byte is the most significant, so the left key is 0x010000000000 and the right one
    // is 1.
    EXPECT_NE(MacKey({0x01, 0, 0, 0, 0, 0}), MacKey({0, 0, 0, 0, 0, 0x01}));
}

}  // namespace
}  // namespace torvik::protocol

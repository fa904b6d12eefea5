// The simulator's replies byte for byte, and how a scenario's text becomes those bytes.
#include <gtest/gtest.h>

#include <string>

#include "sim/replies.h"
#include "sim/scenario.h"

namespace torvik::sim {
namespace {

std::string Hex(const Datagram& bytes, std::size_t from, std::size_t count) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    // Stops at the datagram's end, so a reply that is too short gives a shorter text and fails the
    // comparison instead of being read past its end.
    for (std::size_t i = from; i < from + count && i < bytes.size(); ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 0x0F];
    }
    return text;
}

// Wraps one device object in a scenario document; at(0) throws if parsing yields no device.
Device ParseOne(const std::string& device_json) {
    return ParseScenario("{\"devices\": [" + device_json + "]}", "test.json").devices.at(0);
}

TEST(SimRepliesTest, SearchReplyLayout) {
    Device device = ParseOne(R"({"name": "NAS", "mac": "00:11:22:33:44:55", "ip_address": "192.168.100.200",
                                 "http_port": 8080})");
    Datagram reply = BuildSearchReply(device, 0);
    ASSERT_EQ(reply.size(), 66u);
    // The payload length is the 66 bytes less the 12-byte header: 54, or 0x36.
    EXPECT_EQ(Hex(reply, 0, 16), "1b000000360000112233445530313031");  // command, payload 54, MAC, "0101"
    EXPECT_EQ(Hex(reply, 16, 4), "4e415300");
    EXPECT_EQ(std::string(reply.begin() + 48, reply.begin() + 63), "192.168.100.200");
    EXPECT_EQ(Hex(reply, 63, 3), "00901f");  // the unread byte, then 8080 little-endian
}

TEST(SimRepliesTest, IdentityByDestination) {
    Device device = ParseOne(R"({"name": "Plain", "mac": "00:00:00:00:00:01", "ip_address": "10.0.0.1",
                                 "by_destination": {"255.255.255.255": {"name": "Limited", "http_port": 81}}})");
    Datagram limited = BuildSearchReply(device, 0xFFFFFFFF);
    Datagram subnet = BuildSearchReply(device, 0x0A0000FF);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&limited[16])), "Limited");
    EXPECT_EQ(Hex(limited, 64, 2), "5100");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&subnet[16])), "Plain");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&limited[48])), "10.0.0.1");
}

TEST(SimRepliesTest, ManagementReplyFields) {
    Device device =
        ParseOne(R"({"mac": "00:11:22:33:44:55", "ip_address": "10.0.0.7", "firmware": "FFFFFFFFFFFFFFFF",
                                 "info_flag": 7, "description": "d", "info_text8": "ABCDEFGH", "info_text6": "abcdef",
                                 "info_code": 9, "ip_mode": 1, "dns_secondary": "255.255.255.255",
                                 "entry_count": 45,
                                 "disks": [{"share_name": "s", "device_id": "0123456789abcdef", "fs_type": "ext4",
                                            "total_size_mb": 1048576, "free_percent": 90}]})");
    Datagram basic = BuildBasicInfoReply(device);
    ASSERT_EQ(basic.size(), 144u);
    EXPECT_EQ(Hex(basic, 31, 3), "460700");  // the firmware's last byte, info_flag, then the unread area
    EXPECT_EQ(basic[65], 'd');
    // The 8-byte and 6-byte texts lie side by side at 129 and 137 with no terminator between them;
    // info_code follows as the last byte.
    EXPECT_EQ(std::string(basic.begin() + 129, basic.begin() + 143), "ABCDEFGHabcdef");
    EXPECT_EQ(basic[143], 9);

    Datagram network = BuildNetworkInfoReply(device);
    ASSERT_EQ(network.size(), 88u);
    EXPECT_EQ(network[12], 1);
    // The 15 characters end exactly where the reply ends, so no terminator follows them.
    EXPECT_EQ(std::string(network.begin() + 73, network.end()), "255.255.255.255");

    EXPECT_EQ(Hex(BuildEntryCountReply(device), 12, 2), "2d00");

    // A page holds 20 entries: 45 make 20 + 20 + 5, so page 2 starts at entry 40 and carries the
    // remaining five. Page 3 lies past the end and gives only the 14 bytes before the first entry.
    Datagram last_page = BuildEntryPageReply(device, 2);
    ASSERT_EQ(last_page.size(), 14u + 5 * 36);
    EXPECT_EQ(Hex(last_page, 12, 2), "0205");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&last_page[14])), "entry-40");
    EXPECT_EQ(BuildEntryPageReply(device, 3).size(), 14u);

    Datagram disks = BuildDiskInfoReply(device);
    ASSERT_EQ(disks.size(), 13u + 68);
    EXPECT_EQ(disks[12], 1);
    EXPECT_EQ(std::string(disks.begin() + 13 + 36, disks.begin() + 13 + 52), "0123456789abcdef");
    EXPECT_EQ(Hex(disks, 75, 6), "000010005a00");  // total and free at odd offsets, little-endian
}

TEST(SimRepliesTest, MisbehaviourShapesTheReply) {
    Device device = ParseOne(R"({"mac": "00:11:22:33:44:55", "disks": [{"share_name": "a"}],
                                 "misbehaviour": {"disk_count": 5, "truncate": {"basic_info": 40},
                                                  "overrides": {"search": [{"offset": 63, "hex": "ff"},
                                                                           {"offset": 70, "hex": "abcd"}]}}})");
    // The count byte claims 5 although the device has one disk.
    EXPECT_EQ(BuildReply(device, Command::DiskInfo, 0, 0)[12], 5);
    EXPECT_EQ(BuildReply(device, Command::BasicInfo, 0, 0).size(), 40u);
    Datagram search = BuildReply(device, Command::Search, 0, 0);
    ASSERT_EQ(search.size(), 72u);  // grown to hold the override past its end, the gap zero
    // The first override replaces offset 63, 5000 is port 80, which the device has without an
    // http_port, four zeros fill 66 to 69, and abcd lands at 70 and 71.
    EXPECT_EQ(Hex(search, 63, 9), "ff500000000000abcd");
}

TEST(SimRepliesTest, TextCodePointsBecomeSingleBytes) {
    // The raw string leaves the escapes to the JSON parser. U+00E9 must become the single byte
    // 0xE9, not the two bytes it takes in UTF-8.
    Device device = ParseOne(R"({"mac": "00:00:00:00:00:01", "name": "\u001b[31m\u00e9\u009b"})");
    EXPECT_EQ(device.name, std::string("\x1b[31m\xe9\x9b"));
}

TEST(SimRepliesTest, GeneratedDevicesHaveSequentialMacsNamesAndAddresses) {
    Scenario scenario = ParseScenario(
        R"({"generate": {"count": 300, "first_mac": "02:00:00:00:00:ff", "name_prefix": "G-", "first_ip": "10.0.0.255"}})",
        "test.json");
    ASSERT_EQ(scenario.devices.size(), 300u);
    EXPECT_EQ(protocol::FormatMac(scenario.devices[1].mac), "02:00:00:00:01:00");
    EXPECT_EQ(scenario.devices[1].name, "G-0002");
    EXPECT_EQ(scenario.devices[1].ip_address, "10.0.1.0");
}

}  // namespace
}  // namespace torvik::sim

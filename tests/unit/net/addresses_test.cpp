#include <gtest/gtest.h>

#include <cstring>

#include "net/engine.h"
#include "tests/fakes/fake_address_table.h"

namespace torvik::net {
namespace {

TEST(FormatDottedQuad, WritesTheMostSignificantOctetFirst) {
    const struct {
        std::uint32_t address;
        const char* text;
    } cases[] = {
        {0xC0A801FFu, "192.168.1.255"},
        {0, "0.0.0.0"},
        {0xFFFFFFFFu, "255.255.255.255"},
        {0x0A000007u, "10.0.0.7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDottedQuad(c.address), c.text);
    }
}

TEST(FormatDottedQuad, TheLongestTextFitsSixteenBytes) {
    // The longest text has 15 characters and a terminator, 16 bytes in all. The seventeenth byte
    // is a guard that must still hold its x afterwards.
    char buffer[17];
    std::memset(buffer, 'x', sizeof buffer);
    FormatDottedQuad(0xFFFFFFFFu, buffer);
    EXPECT_STREQ(buffer, "255.255.255.255");
    EXPECT_EQ(buffer[16], 'x');
}

TEST(ParseDottedQuad, AcceptsExactlyFourDecimalOctets) {
    const struct {
        const char* text;
        std::uint32_t address;
    } cases[] = {
        {"0.0.0.0", 0},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"192.168.1.255", 0xC0A801FFu},
        {"10.0.0.7", 0x0A000007u},
        {"100.200.10.0", 0x64C80A00u},
    };
    for (const auto& c : cases) {
        // Starting from 1 shows that the parser really stores the 0 of 0.0.0.0.
        std::uint32_t address = 1;
        EXPECT_TRUE(ParseDottedQuad(c.text, address)) << c.text;
        EXPECT_EQ(address, c.address) << c.text;
    }
}

// Leading zeros are refused: "010" is octal to resolvers and browsers.
TEST(ParseDottedQuad, RefusesEverythingElseAndLeavesTheAddressAlone) {
    const char* const cases[] = {
        "",           "1.2.3",     "1.2.3.4.5", "256.1.1.1", "1.2.3.256", "1.2.3.4 ", " 1.2.3.4",
        "01.2.3.4",   "1.2.3.00",  "a;b",       "1.2.3.4/x", "1..3.4",    "1.2.3.",   ".1.2.3.4",
        "1234.1.1.1", "0x1.2.3.4", "+1.2.3.4",  "1.2.3.-4",  "1.2.3.4\n", "1,2,3,4",
    };
    for (const char* text : cases) {
        // A value that none of the texts spells out shows any write made before a text is refused,
        // such as after three good octets.
        std::uint32_t address = 0xDEADBEEF;
        EXPECT_FALSE(ParseDottedQuad(text, address)) << '"' << text << '"';
        EXPECT_EQ(address, 0xDEADBEEF) << text;
    }
    std::uint32_t address = 7;
    EXPECT_FALSE(ParseDottedQuad(nullptr, address));
}

TEST(ParseDottedQuad, ReadsBackEveryFormattedAddress) {
    for (const std::uint32_t address : {0u, 1u, 0x7F000001u, 0xC0A801FFu, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        std::uint32_t parsed = 0;
        ASSERT_TRUE(ParseDottedQuad(FormatDottedQuad(address).c_str(), parsed));
        EXPECT_EQ(parsed, address);
    }
}

TEST(GetBroadcastAddress, TakesTheEntryOfTheSlotInTableOrder) {
    fakes::FakeAddressTable table;
    table.Add(0x7F000001u, 0xFF000000u, true);   // loopback counts like any other entry
    table.Add(0xC0A8010Au, 0xFFFFFF00u, true);   // 192.168.1.10/24
    table.Add(0xC0A8010Au, 0xFFFFFF00u, false);  // no broadcast: host bits stay clear
    table.Add(0xC6120005u, 0xFFFE0000u, true);   // 198.18.0.5/15

    const std::uint32_t expected[] = {0x7FFFFFFFu, 0xC0A801FFu, 0xC0A80100u, 0xC613FFFFu, 0, 0};
    for (int slot = 0; slot < 6; ++slot) {
        EXPECT_EQ(GetBroadcastAddress(table, slot), expected[slot]) << "slot " << slot;
    }
    EXPECT_EQ(GetBroadcastAddress(table, -1), 0u);
    EXPECT_EQ(GetBroadcastAddress(table, 1000), 0u);
}

TEST(GetBroadcastAddress, FetchesTheTableOnEveryCallAndGivesZeroWhenItCannot) {
    fakes::FakeAddressTable table;
    table.Add(0x0A000001u, 0xFF000000u);
    EXPECT_EQ(GetBroadcastAddress(table, 0), 0x0AFFFFFFu);
    // Only the address changes and the mask stays /8, so the second call must give
    // 172.255.255.255. A table kept from the first call would still give 10.255.255.255.
    table.entries[0].address = 0xAC100001u;
    EXPECT_EQ(GetBroadcastAddress(table, 0), 0xACFFFFFFu);
    EXPECT_EQ(table.reads, 2);

    table.fails = true;
    for (int slot = 0; slot < INTERFACE_SLOTS; ++slot) {
        EXPECT_EQ(GetBroadcastAddress(table, slot), 0u);
    }
}

TEST(ParseScanTarget, TakesADottedQuadOrABlockFromSlash20ToSlash32) {
    const struct {
        const char* text;
        std::uint32_t first, count, broadcast;
    } valid[] = {
        {"198.18.4.2", 0xC6120402u, 1, 0xC6120402u},
        {"198.18.4.0/24", 0xC6120401u, 254, 0xC61204FFu},
        {"198.18.4.77/24", 0xC6120401u, 254, 0xC61204FFu},  // host bits name the block they are in
        {"198.18.0.0/20", 0xC6120001u, 4094, 0xC6120FFFu},
        {"198.18.4.4/30", 0xC6120405u, 2, 0xC6120407u},
        {"198.18.4.4/31", 0xC6120404u, 2, 0xC6120405u},
        {"198.18.4.9/32", 0xC6120409u, 1, 0xC6120409u},
    };
    for (const auto& c : valid) {
        SCOPED_TRACE(c.text);
        const auto target = ParseScanTarget(c.text);
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->text, c.text);
        EXPECT_EQ(target->first, c.first);
        EXPECT_EQ(target->count, c.count);
        EXPECT_EQ(target->broadcast, c.broadcast);
    }
    // The prefix is read as strictly as the octets: no leading zero, no trailing character, not
    // empty, and within 20 to 32.
    for (const char* text : {"", "198.18.4.0/19", "198.18.4.0/33", "198.18.4.0/", "198.18.4.0/024",
                             "198.18.4.0/2x", "198.18.4/24", "nas.local", "198.18.4.0/24 ", "-1"}) {
        EXPECT_FALSE(ParseScanTarget(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace torvik::net

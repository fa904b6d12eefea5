// Device text shown in a terminal and carried in JSON.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/device_text.h"
#include "cli/output.h"

namespace torvik::cli {
namespace {

std::string AllBytes() {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte) {
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

// The inverse of Latin1ToUtf8 for code points up to U+00FF.
std::string Utf8ToLatin1(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            bytes += static_cast<char>(lead);
        } else {
            bytes += static_cast<char>(((lead & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
        }
    }
    return bytes;
}

TEST(DeviceTextTest, TerminalTextEscapesEveryControlCharacter) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"Office NAS 2", "Office NAS 2"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
        {"\x7f", "\\x7f"},
        {"\x80\x9b\x9f", "\\x80\\x9b\\x9f"},  // C1: 0x9B is a one-byte CSI
        {"Caf\xe9 \xa0\xff", "Caf\xc3\xa9 \xc2\xa0\xc3\xbf"},
        {"C:\\x1b", "C:\\\\x1b"},  // a literal backslash cannot pose as an escape
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeForTerminal(c.bytes), c.shown);
    }
}

TEST(DeviceTextTest, NoByteATerminalActsOnSurvivesEscaping) {
    const std::string shown = EscapeForTerminal(AllBytes());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto byte = static_cast<unsigned char>(shown[i]);
        EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "raw control byte at " << i;
        // U+0080 to U+009F in UTF-8 (C2 80 to C2 9F) are the C1 controls again.
        if (byte == 0xC2 && i + 1 < shown.size()) {
            EXPECT_GE(static_cast<unsigned char>(shown[i + 1]), 0xA0) << "C1 control at " << i;
        }
    }
}

TEST(DeviceTextTest, EveryByteRoundTripsThroughPrintedJson) {
    std::ostringstream printed;
    PrintJson(printed, nlohmann::ordered_json{{"name", Latin1ToUtf8(AllBytes())}});
    for (const char byte : printed.str()) {
        const auto value = static_cast<unsigned char>(byte);
        EXPECT_TRUE(value >= 0x20 || value == '\n') << "printed JSON holds the raw byte " << unsigned{value};
        EXPECT_LT(value, 0x80) << "printed JSON is ASCII";
    }
    const auto parsed = nlohmann::json::parse(printed.str());
    EXPECT_EQ(Utf8ToLatin1(parsed["name"].get<std::string>()), AllBytes());
}

}  // namespace
}  // namespace torvik::cli

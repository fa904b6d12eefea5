/*
 * Converts device bytes to UTF-8, escaped text or hexadecimal digits, and measures the width of
 * the result. Latin1ToUtf8 and EscapeForTerminal share AppendLatin1Character, so they differ only
 * in control characters and the backslash. No state is kept.
 */
#include "cli/device_text.h"

namespace torvik::cli {
namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

void AppendLatin1Character(std::string& out, unsigned char byte) {
    if (byte < 0x80) {
        out += static_cast<char>(byte);
    } else {
        // For 0xE9 the top two bits give 0xC3 and the lower six give 0xA9, the UTF-8 form of
        // U+00E9.
        out += static_cast<char>(0xC0 | (byte >> 6));
        out += static_cast<char>(0x80 | (byte & 0x3F));
    }
}

void AppendHexByte(std::string& out, unsigned char byte) {
    out += HEX_DIGITS[byte >> 4];
    out += HEX_DIGITS[byte & 0x0F];
}

}  // namespace

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        AppendLatin1Character(out, static_cast<unsigned char>(byte));
    }
    return out;
}

std::string EscapeForTerminal(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char character : bytes) {
        const auto byte = static_cast<unsigned char>(character);
        const bool control = byte < 0x20 || (byte >= 0x7F && byte < 0xA0);
        if (control) {
            out += "\\x";
            AppendHexByte(out, byte);
        } else if (byte == '\\') {
            // Doubling keeps the output unambiguous: a backslash the device sent cannot pass for
            // the start of an escape.
            out += "\\\\";
        } else {
            AppendLatin1Character(out, byte);
        }
    }
    return out;
}

std::string ToHex(const std::uint8_t* bytes, std::size_t length) {
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        AppendHexByte(out, bytes[i]);
    }
    return out;
}

std::size_t DisplayWidth(std::string_view text) {
    std::size_t width = 0;
    for (const char byte : text) {
        // Continuation bytes, 10xxxxxx in binary, add nothing, so 0xC3 0xA9 counts as one.
        width += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    }
    return width;
}

}  // namespace torvik::cli

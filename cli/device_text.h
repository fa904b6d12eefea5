// Device text on the way to people and programs. Devices send single-byte text of unknown encoding and
// possibly hostile content; it is read as Latin-1, one character per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torvik::cli {

// The bytes as UTF-8 with one code point per byte (Latin-1), so every byte round-trips through JSON.
std::string Latin1ToUtf8(std::string_view bytes);

// The bytes made safe for a terminal, in UTF-8: printable ASCII as it is, a backslash doubled, every
// control character (C0, DEL, C1 0x80-0x9F) written \xHH, and bytes from 0xA0 up as their Latin-1
// character. No byte that a terminal could act on is ever passed through.
std::string EscapeForTerminal(std::string_view bytes);

// Lower-case hexadecimal digits, two per byte, nothing between them.
std::string ToHex(const std::uint8_t* bytes, std::size_t length);

// The number of characters a terminal shows for UTF-8 `text` (code points; no wide characters occur in
// escaped device text).
std::size_t DisplayWidth(std::string_view text);

}  // namespace torvik::cli

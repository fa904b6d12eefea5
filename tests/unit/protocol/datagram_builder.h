// Builds received datagrams byte by byte for the protocol tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace torvik::protocol::testing {

class Datagram {
  public:
    // A datagram of `size` zero bytes whose first two bytes hold `command`, little-endian.
    Datagram(std::uint16_t command, std::size_t size) : bytes_(size, 0) {
        if (size > 0) {
            bytes_[0] = static_cast<std::uint8_t>(command & 0xFF);
        }
        if (size > 1) {
            bytes_[1] = static_cast<std::uint8_t>(command >> 8);
        }
    }

    Datagram& Bytes(std::size_t offset, std::initializer_list<std::uint8_t> values) {
        for (const std::uint8_t value : values) {
            bytes_.at(offset++) = value;
        }
        return *this;
    }

    Datagram& Text(std::size_t offset, std::string_view text) {
        for (const char c : text) {
            bytes_.at(offset++) = static_cast<std::uint8_t>(c);
        }
        return *this;
    }

    // Cuts the datagram to its first `size` bytes, as a short read would deliver it.
    Datagram& CutTo(std::size_t size) {
        bytes_.resize(size);
        return *this;
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    operator std::span<const std::uint8_t>() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace torvik::protocol::testing

// Reads the fields of a received datagram at their fixed offsets, never past the bytes received.
// A byte the datagram did not carry reads as zero, so a short reply decodes to zeros and empty texts
// instead of whatever an earlier, longer datagram left in a buffer. Internal to the protocol library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "protocol/wire.h"

namespace torvik::protocol {

class WireReader {
  public:
    explicit WireReader(ReceivedBytes datagram) : bytes_(datagram) {}

    std::size_t Size() const { return bytes_.size(); }

    // True when the `count` bytes from `offset` were all received. Written so it cannot overflow.
    bool Holds(std::size_t offset, std::size_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }

    // How many of the `count` bytes from `offset` were received.
    std::size_t Available(std::size_t offset, std::size_t count) const {
        if (offset >= bytes_.size()) {
            return 0;
        }
        const std::size_t left = bytes_.size() - offset;
        return count < left ? count : left;
    }

    std::uint8_t U8(std::size_t offset) const { return offset < bytes_.size() ? bytes_[offset] : 0; }

    // Little-endian, assembled byte by byte: wire fields may sit at odd offsets.
    std::uint16_t U16(std::size_t offset) const {
        return static_cast<std::uint16_t>(U8(offset) | (U8(offset + 1) << 8));
    }

    std::uint32_t U32(std::size_t offset) const {
        return static_cast<std::uint32_t>(U8(offset)) | (static_cast<std::uint32_t>(U8(offset + 1)) << 8) |
               (static_cast<std::uint32_t>(U8(offset + 2)) << 16) |
               (static_cast<std::uint32_t>(U8(offset + 3)) << 24);
    }

    // Copies the `count` bytes from `offset` verbatim into `out`; the part not received is zero.
    void CopyBytes(std::size_t offset, std::size_t count, void* out) const {
        const std::size_t received = Available(offset, count);
        auto* target = static_cast<std::uint8_t*>(out);
        if (received > 0) {
            std::memcpy(target, bytes_.data() + offset, received);
        }
        std::memset(target + received, 0, count - received);
    }

    // The text at `offset` up to its first zero byte, at most `max_length` bytes and never past the
    // bytes received. A text that fills its whole area has no terminator and is taken whole.
    std::string Text(std::size_t offset, std::size_t max_length) const {
        const std::size_t received = Available(offset, max_length);
        if (received == 0) {
            return {};
        }
        const auto* start = reinterpret_cast<const char*>(bytes_.data() + offset);
        const void* zero = std::memchr(start, 0, received);
        const std::size_t length =
            zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : received;
        return std::string(start, length);
    }

  private:
    ReceivedBytes bytes_;
};

}  // namespace torvik::protocol

// The address helpers of the scan, the query and the launchers.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "net/engine.h"
#include "net/internal.h"

namespace torvik::net {

void SocketLayerSession::Release() {
    if (!started()) {
        return;
    }
    released_ = true;
    if (!ports_.sockets.Release()) {
        ports_.messages.ShowMessage(WithErrorCode(MSG_CLEANUP_FAILED, ports_.sockets.LastError()));
    }
}

void FormatDottedQuad(std::uint32_t address, char* buffer) {
    std::snprintf(buffer, 16, "%li.%li.%li.%li", static_cast<long>(address >> 24),
                  static_cast<long>((address >> 16) & 255), static_cast<long>((address >> 8) & 255),
                  static_cast<long>(address & 255));
}

std::string FormatDottedQuad(std::uint32_t address) {
    char buffer[16];
    FormatDottedQuad(address, buffer);
    return buffer;
}

// Leading zeros are refused: resolvers and browsers read "010" as octal, so the same text could name
// another host than the one the device meant.
bool ParseDottedQuad(const char* text, std::uint32_t& address) {
    if (text == nullptr) {
        return false;
    }
    std::uint32_t parsed = 0;
    const char* cursor = text;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (*cursor != '.') {
                return false;
            }
            ++cursor;
        }
        const char* digits = cursor;
        unsigned value = 0;
        while (*cursor >= '0' && *cursor <= '9' && cursor - digits < 3) {
            value = value * 10 + static_cast<unsigned>(*cursor - '0');
            ++cursor;
        }
        const auto length = cursor - digits;
        if (length == 0 || value > 255 || (length > 1 && digits[0] == '0')) {
            return false;
        }
        parsed = (parsed << 8) | value;
    }
    if (*cursor != '\0') {
        return false;
    }
    address = parsed;
    return true;
}

std::uint32_t GetBroadcastAddress(AddressTable& addresses, int slot) {
    std::vector<Ipv4Interface> entries;
    if (!addresses.Read(entries) || slot < 0 || static_cast<std::size_t>(slot) >= entries.size()) {
        return 0;
    }
    return BroadcastAddressOf(entries[static_cast<std::size_t>(slot)]);
}

std::uint32_t BroadcastAddressOf(const Ipv4Interface& row) {
    std::uint32_t broadcast = row.address & row.mask;
    if (row.broadcast) {
        broadcast |= ~row.mask;
    }
    return broadcast;
}

std::optional<ScanTarget> ParseScanTarget(const std::string& text) {
    const auto slash = text.find('/');
    std::uint32_t address = 0;
    if (!ParseDottedQuad(text.substr(0, slash).c_str(), address)) {
        return std::nullopt;
    }
    if (slash == std::string::npos) {
        return ScanTarget{text, address, 1, address};
    }
    const std::string prefix_text = text.substr(slash + 1);
    if (prefix_text.empty() || prefix_text.size() > 2 ||
        prefix_text.find_first_not_of("0123456789") != std::string::npos || prefix_text[0] == '0') {
        return std::nullopt;
    }
    const int prefix = std::stoi(prefix_text);
    if (prefix < SMALLEST_TARGET_PREFIX || prefix > 32) {
        return std::nullopt;
    }
    const std::uint32_t mask = prefix == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefix);
    const std::uint32_t network = address & mask;
    const std::uint32_t size = ~mask + 1u;  // 1 for a /32
    const std::uint32_t broadcast = network | ~mask;
    // A /31 or /32 has no network or broadcast address of its own: every address is a host.
    if (prefix >= 31) {
        return ScanTarget{text, network, size, broadcast};
    }
    return ScanTarget{text, network + 1, size - 2, broadcast};
}

std::string WithErrorCode(const char* text, int code) {
    std::string message = text;
    const auto placeholder = message.find("%d");
    if (placeholder != std::string::npos) {
        message.replace(placeholder, 2, std::to_string(code));
    }
    return message;
}

std::uint32_t DestinationForSlot(int slot, const BroadcastTable& broadcast_table) {
    if (slot <= 0 || slot >= INTERFACE_SLOTS) {
        return 0xFFFFFFFFu;
    }
    char text[32];
    FormatDottedQuad(broadcast_table[static_cast<std::size_t>(slot)], text);
    std::uint32_t destination = 0;
    ParseDottedQuad(text, destination);
    return destination;
}

}  // namespace torvik::net

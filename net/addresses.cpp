// The address helpers of the scan, the query and the launchers.
#include <cstdio>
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
    const Ipv4Interface& entry = entries[static_cast<std::size_t>(slot)];
    std::uint32_t broadcast = entry.address & entry.mask;
    if (entry.broadcast) {
        broadcast |= ~entry.mask;
    }
    return broadcast;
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

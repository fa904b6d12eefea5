#include "cli/device_selection.h"

#include <algorithm>
#include <cctype>

#include "cli/device_text.h"

namespace torvik::cli {
namespace {

int HexValue(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(digit)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// A list index in range, or -1.
long IndexOf(const std::string& text, std::size_t count) {
    // Nine digits are far beyond any list and cannot overflow a long.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return -1;
    }
    const long index = std::stol(text);
    return static_cast<std::size_t>(index) < count ? index : -1;
}

// UTF-8 text with the upper-case letters of Latin-1 (A-Z, and U+00C0 to U+00DE but U+00D7) made lower case.
std::string LowerCase(std::string text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 'A' && byte <= 'Z') {
            text[i] = static_cast<char>(byte + ('a' - 'A'));
        } else if (byte == 0xC3 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97) {
                text[i + 1] = static_cast<char>(next + 0x20);
            }
            ++i;
        }
    }
    return text;
}

}  // namespace

std::vector<std::size_t> FindRememberedByName(const config::DeviceBook& book, const std::string& name) {
    std::vector<std::size_t> exact;
    std::vector<std::size_t> any_case;
    const std::string lower = LowerCase(name);
    for (std::size_t i = 0; i < book.devices.size(); ++i) {
        const std::string& bytes = book.devices[i].name;
        const std::string utf8 = Latin1ToUtf8(bytes);
        if (name == bytes || name == utf8 || name == EscapeForTerminal(bytes)) {
            exact.push_back(i);
        } else if (lower == LowerCase(utf8)) {
            any_case.push_back(i);
        }
    }
    return exact.empty() ? any_case : exact;
}

bool ParseMac(const std::string& text, protocol::MacAddress& mac) {
    if (text.size() != 17 || (text[2] != ':' && text[2] != '-')) {
        return false;
    }
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const std::size_t at = i * 3;
        if (i != 0 && text[at - 1] != text[2]) {
            return false;
        }
        const int high = HexValue(text[at]);
        const int low = HexValue(text[at + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        mac[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

DeviceSelection SelectDevice(const protocol::DeviceList& devices, const std::string& argument) {
    const long index = IndexOf(argument, devices.Count());
    if (index >= 0) {
        return {index, {}};
    }

    protocol::MacAddress mac{};
    if (ParseMac(argument, mac)) {
        for (std::size_t i = 0; i < devices.Count(); ++i) {
            if (protocol::MacOf(*devices.RecordAt(static_cast<long>(i))) == mac) {
                return {static_cast<long>(i), {}};
            }
        }
        return {-1, "No device with the MAC address " + EscapeForTerminal(argument) + " was found."};
    }

    long found = -1;
    for (std::size_t i = 0; i < devices.Count(); ++i) {
        const protocol::DEVICE_INFO& record = *devices.RecordAt(static_cast<long>(i));
        const std::string name = protocol::FieldText(record.name);
        if (argument == name || argument == Latin1ToUtf8(name) || argument == EscapeForTerminal(name)) {
            if (found >= 0) {
                return {-1, "More than one device is named " + EscapeForTerminal(argument) +
                                "; choose one by its index or its MAC address."};
            }
            found = static_cast<long>(i);
        }
    }
    if (found < 0) {
        return {-1, "No device " + EscapeForTerminal(argument) + " was found."};
    }
    return {found, {}};
}

}  // namespace torvik::cli

#include "cli/device_selection.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "cli/device_text.h"
#include "protocol/wire.h"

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

// Whether the device name `name` (its bytes) is `wanted`: exactly, in one of its forms (the bytes, UTF-8,
// escaped for the terminal); or else in any case of the letters of Latin-1, when `wanted` has been through
// LowerCase (the UTF-8 and escaped forms: the bytes alone are no UTF-8).
bool NameIs(const std::string& name, const std::string& wanted, bool exact) {
    if (exact) {
        return wanted == name || wanted == Latin1ToUtf8(name) || wanted == EscapeForTerminal(name);
    }
    return wanted == LowerCase(Latin1ToUtf8(name)) || wanted == LowerCase(EscapeForTerminal(name));
}

// The devices whose name `argument` is, exactly or in any case.
std::vector<long> DevicesNamed(const protocol::DeviceList& devices, const std::string& argument, bool exact) {
    const std::string wanted = exact ? argument : LowerCase(argument);
    std::vector<long> named;
    for (std::size_t i = 0; i < devices.Count(); ++i) {
        if (NameIs(protocol::FieldText(devices.RecordAt(static_cast<long>(i))->name), wanted, exact)) {
            named.push_back(static_cast<long>(i));
        }
    }
    return named;
}

}  // namespace

std::vector<std::size_t> FindRememberedByName(const config::DeviceBook& book, const std::string& name) {
    // As listed devices are named: exactly first, else in any case.
    for (const bool exact : {true, false}) {
        const std::string wanted = exact ? name : LowerCase(name);
        std::vector<std::size_t> named;
        for (std::size_t i = 0; i < book.devices.size(); ++i) {
            if (NameIs(book.devices[i].name, wanted, exact)) {
                named.push_back(i);
            }
        }
        if (!named.empty()) {
            return named;
        }
    }
    return {};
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

    // The exact name wins over names that match only in another case.
    for (const bool exact : {true, false}) {
        const std::vector<long> named = DevicesNamed(devices, argument, exact);
        if (named.size() == 1) {
            return {named.front(), {}};
        }
        if (named.size() > 1) {
            std::string problem = std::to_string(named.size()) + " devices are named " +
                                  EscapeForTerminal(argument) + (exact ? "" : " (in some case)") + ":";
            for (const long candidate : named) {
                const protocol::DEVICE_INFO& record = *devices.RecordAt(candidate);
                problem += "\n  " + std::to_string(candidate) + "  " +
                           protocol::FormatMac(protocol::MacOf(record)) + "  " +
                           EscapeForTerminal(protocol::FieldText(record.ip_address)) + "  " +
                           EscapeForTerminal(protocol::FieldText(record.name));
            }
            return {-1, problem + "\nChoose one by its index or its MAC address."};
        }
    }
    return {-1, "No device " + EscapeForTerminal(argument) + " was found."};
}

}  // namespace torvik::cli

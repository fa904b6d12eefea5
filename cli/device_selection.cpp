/*
 * Turns a DEVICE argument into a list index by trying it as an index, then as a MAC address, then
 * as a name. SelectDevice stops at the first reading that settles the matter: a well-formed MAC
 * that no device has is an error at once, while a number beyond the list is still tried as a name.
 * Failure is returned as index -1 with a problem text, in which the argument and device text are
 * escaped for the terminal.
 */
#include "cli/device_selection.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "cli/device_text.h"
#include "protocol/wire.h"

namespace torvik::cli {
namespace {

// Returns -1 for anything but a hexadecimal digit. The cast to unsigned char is required by
// std::tolower, which is undefined for negative values other than EOF.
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
    // std::stol cannot throw here, as only one to nine digits get this far. With five devices "04"
    // gives 4, while "5" gives -1.
    const long index = std::stol(text);
    return static_cast<std::size_t>(index) < count ? index : -1;
}

std::string AsciiLowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// The devices whose name `argument` is in one of its forms (the bytes, UTF-8, escaped), exactly or in any
// case of the letters A-Z.
std::vector<long> DevicesNamed(const protocol::DeviceList& devices, const std::string& argument, bool exact) {
    const std::string wanted = exact ? argument : AsciiLowered(argument);
    std::vector<long> named;
    for (std::size_t i = 0; i < devices.Count(); ++i) {
        const std::string name = protocol::FieldText(devices.RecordAt(static_cast<long>(i))->name);
        // A plain ASCII name usually has three equal forms; the break below lists the device once,
        // so it is not mistaken for several devices sharing a name.
        for (const std::string& form : {name, Latin1ToUtf8(name), EscapeForTerminal(name)}) {
            if ((exact ? form : AsciiLowered(form)) == wanted) {
                named.push_back(static_cast<long>(i));
                break;
            }
        }
    }
    return named;
}

}  // namespace

bool ParseMac(const std::string& text, protocol::MacAddress& mac) {
    // Seventeen characters are six pairs and five separators. The length is tested first, so every
    // index used below lies within the text.
    if (text.size() != 17 || (text[2] != ':' && text[2] != '-')) {
        return false;
    }
    for (std::size_t i = 0; i < mac.size(); ++i) {
        // Pair i starts at i * 3: the last one, i = 5, takes characters 15 and 16, and the
        // separator before it is at 14. A failure in a later pair leaves the earlier bytes of
        // `mac` already written.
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
        // Several exact matches end the search here, without trying other cases, which could only
        // add more candidates.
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

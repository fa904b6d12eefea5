/*
 * Remembers devices between searches in a JSON file. Nothing stays in memory from one call to the
 * next: RecordSearch and ForgetDevice each read the whole book, change it and write the whole book
 * back. Reading is strict, and one bad field condemns the file, which SetAside then renames so
 * that a new book can take its place. The `readable` flag carries the decision from reading to
 * writing: when it is false, something that must be kept is still at the path, and callers stop
 * before WriteDeviceBook.
 */
#include "config/device_book.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/device_book_file.h"
#include "config/read_file.h"
#include "net/engine.h"

namespace torvik::config {
namespace {

// ParseDeviceBook accepts this number alone, so raising it makes existing books be set aside
// unless older versions are handled there too.
constexpr int BOOK_VERSION = 1;
// The widest text the device's record holds in each field.
constexpr std::size_t MAX_NAME_BYTES = sizeof(protocol::DEVICE_INFO::name) - 1;
constexpr std::size_t MAX_ADDRESS_BYTES = sizeof(protocol::DEVICE_INFO::ip_address) - 1;
// The times the book writes and reads: 0000-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
constexpr std::int64_t EARLIEST_TIME = -62167219200;
constexpr std::int64_t LATEST_TIME = 253402300799;
// Set-aside copies of one second are numbered; a run of more than this is no accident.
constexpr int MAX_SET_ASIDE_ATTEMPTS = 100;

// One code point per byte: every byte of device text survives a trip through JSON.
std::string Latin1ToUtf8(const std::string& bytes) {
    std::string out;
    // Two bytes for one is the worst case.
    out.reserve(bytes.size() * 2);
    for (const char character : bytes) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x80) {
            out += character;
        } else {
            // The top two bits go into the lead byte and the low six into the second: 0xE9 becomes
            // 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// The bytes back from valid UTF-8 (the JSON parser has checked it); none when a code point is beyond
// Latin-1, which no device byte becomes.
std::optional<std::string> Utf8ToLatin1(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            bytes += static_cast<char>(lead);
        } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[++i]);
            bytes += static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

// Takes six pairs of hex digits in either case, parted by colons. `mac` is filled as the pairs are
// read, so after false it may hold part of an address and must not be used.
bool ParseBookMac(const std::string& text, protocol::MacAddress& mac) {
    const auto hex = [](char digit) {
        if (digit >= '0' && digit <= '9') {
            return digit - '0';
        }
        if (digit >= 'a' && digit <= 'f') {
            return digit - 'a' + 10;
        }
        return digit >= 'A' && digit <= 'F' ? digit - 'A' + 10 : -1;
    };
    // Six pairs and five colons make 17. The fixed length keeps the indexes below within the text:
    // the last pair is at 15 and 16.
    if (text.size() != 17) {
        return false;
    }
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const std::size_t at = i * 3;
        const int high = hex(text[at]);
        const int low = hex(text[at + 1]);
        // The colon is looked for before each pair except the first, which has nothing in front of
        // it.
        if (high < 0 || low < 0 || (i != 0 && text[at - 1] != ':')) {
            return false;
        }
        mac[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

// "YYYY-MM-DDTHH:MM:SSZ" exactly, a real date and time of day.
std::optional<std::int64_t> ParseUtcTime(const std::string& text) {
    using namespace std::chrono;
    // A '0' here stands for any digit and the other characters for themselves. sizeof counts the
    // closing zero, hence the 1 taken off for a length of 20.
    constexpr char PATTERN[] = "0000-00-00T00:00:00Z";
    if (text.size() != sizeof PATTERN - 1) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (PATTERN[i] == '0' ? !digit : text[i] != PATTERN[i]) {
            return std::nullopt;
        }
    }
    // Needs no checks of its own, as the loop above has proved that these positions hold digits.
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                              day{static_cast<unsigned>(number(8, 2))}};
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    // The pattern lets 2025-02-30 or 25:00:00 through, and this refuses them. It has to come
    // before sys_days, which gives no meaningful day for an invalid date. A leap second, :60, is
    // refused too.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const sys_seconds time = sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
    return time.time_since_epoch().count();
}

// The ordered JSON type keeps the keys as listed here, where the plain one would sort them. Name
// and address are converted first because dump() throws on text that is not UTF-8. ReadEntry
// requires these same keys, so the two must change together.
nlohmann::ordered_json EntryJson(const RememberedDevice& device) {
    return {{"mac", protocol::FormatMac(device.mac)},
            {"name", Latin1ToUtf8(device.name)},
            {"ip_address", Latin1ToUtf8(device.ip_address)},
            {"http_port", unsigned{device.http_port}},
            {"reached_via", protocol::ReachedViaName(device.reach.via)},
            {"reply_from", net::FormatDottedQuad(device.reach.reply_from)},
            {"first_seen", FormatUtcTime(device.first_seen)},
            {"last_seen", FormatUtcTime(device.last_seen)}};
}

// Reads one entry; false with `why` (a JSON path and what is wrong) otherwise.
bool ReadEntry(const nlohmann::json& entry, const std::string& at, RememberedDevice& device,
               std::string& why) {
    // Fetches one required text. The calls below are joined with ||, so the first field that fails
    // ends the reading and is the one `why` names.
    const auto text = [&](const char* key, std::string& out) {
        const auto found = entry.find(key);
        if (found == entry.end() || !found->is_string()) {
            why = at + "/" + key + ": missing, or not a text";
            return false;
        }
        out = found->get<std::string>();
        return true;
    };
    if (!entry.is_object()) {
        why = at + ": not an object";
        return false;
    }
    std::string mac, name, address, via, reply_from, first_seen, last_seen;
    if (!text("mac", mac) || !text("name", name) || !text("ip_address", address) ||
        !text("reached_via", via) || !text("reply_from", reply_from) || !text("first_seen", first_seen) ||
        !text("last_seen", last_seen)) {
        return false;
    }
    if (!ParseBookMac(mac, device.mac)) {
        why = at + "/mac: not a MAC address";
        return false;
    }
    const std::optional<std::string> name_bytes = Utf8ToLatin1(name);
    const std::optional<std::string> address_bytes = Utf8ToLatin1(address);
    if (!name_bytes || name_bytes->size() > MAX_NAME_BYTES) {
        why = at + "/name: not a device's name";
        return false;
    }
    if (!address_bytes || address_bytes->size() > MAX_ADDRESS_BYTES) {
        why = at + "/ip_address: not a device's address";
        return false;
    }
    // `device` is filled field by field from here on, so after a later false it is incomplete and
    // the caller has to drop it.
    device.name = *name_bytes;
    device.ip_address = *address_bytes;
    const auto port = entry.find("http_port");
    // The parser keeps a negative number as signed and 80.0 as floating point, so both fail the
    // unsigned test. The range is tested on 64 bits, before the cast below could wrap 65536 to 0.
    if (port == entry.end() || !port->is_number_unsigned() || port->get<std::uint64_t>() > 65535) {
        why = at + "/http_port: missing, or not a port number";
        return false;
    }
    device.http_port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
    // EntryJson writes whatever ReachedViaName returns, so those names must match these two for a
    // written book to be read again.
    if (via != "broadcast" && via != "unicast") {
        why = at + "/reached_via: neither \"broadcast\" nor \"unicast\"";
        return false;
    }
    device.reach.via =
        via == "unicast" ? protocol::DeviceReach::Via::Unicast : protocol::DeviceReach::Via::Broadcast;
    if (!net::ParseDottedQuad(reply_from.c_str(), device.reach.reply_from)) {
        why = at + "/reply_from: not an IPv4 address";
        return false;
    }
    const std::optional<std::int64_t> first = ParseUtcTime(first_seen);
    const std::optional<std::int64_t> last = ParseUtcTime(last_seen);
    if (!first || !last) {
        // When both times are bad, first_seen is the one named.
        why = at + (first ? "/last_seen" : "/first_seen") + ": not a time like 2025-01-31T09:05:07Z";
        return false;
    }
    device.first_seen = *first;
    device.last_seen = *last;
    return true;
}

std::optional<DeviceBook> ParseDeviceBook(const std::string& text, std::string& why) {
    DeviceBook book;
    // From a MAC's key to the place of the device that had it first, for the message about a
    // repeated one.
    std::unordered_map<std::uint64_t, std::size_t> seen;
    std::string top_key;
    std::size_t index = 0;
    std::string entry_error;
    // Each device is taken out of the document as soon as its object is complete, so a full book never
    // stands in memory as a document: depth 1 holds the top object's keys, depth 2 the devices.
    const auto take_device = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        // Keys inside a device come at a greater depth, so top_key keeps its value until the top
        // object's next key.
        if (depth == 1 && event == nlohmann::json::parse_event_t::key) {
            top_key = parsed.get<std::string>();
            return true;
        }
        if (depth != 2 || event != nlohmann::json::parse_event_t::object_end || top_key != "devices") {
            return true;
        }
        const std::string at = "/devices/" + std::to_string(index++);
        RememberedDevice device;
        // The first error is kept. Later devices are still taken out but no longer looked at,
        // while the parser goes on to the end and can still find the text to be invalid JSON.
        if (!entry_error.empty()) {
            return false;
        }
        if (book.devices.size() >= MAX_REMEMBERED_DEVICES) {
            entry_error = "/devices: more than " + std::to_string(MAX_REMEMBERED_DEVICES) + " devices";
        } else if (ReadEntry(parsed, at, device, entry_error)) {
            // emplace leaves an existing entry alone, so `earlier` is the first holder of the MAC.
            // `index` has already moved on, hence the 1 taken off. If the third device repeats the
            // first, the error reads "/devices/2/mac: also the MAC of /devices/0".
            if (const auto [earlier, added] = seen.emplace(protocol::MacKey(device.mac), index - 1); !added) {
                entry_error = at + "/mac: also the MAC of /devices/" + std::to_string(earlier->second);
            } else {
                book.devices.push_back(std::move(device));
            }
        }
        // False makes the parser discard the object, whether it was good or bad. The test for
        // leftovers further down depends on this.
        return false;
    };
    nlohmann::json document;
    try {
        // The parser also throws on bytes that are not valid UTF-8, so the texts that reach
        // Utf8ToLatin1 are well formed.
        document = nlohmann::json::parse(text, take_device);
    } catch (const nlohmann::json::exception&) {
        why = "not valid JSON";
        return std::nullopt;
    }
    if (!document.is_object()) {
        why = "/: not an object";
        return std::nullopt;
    }
    const auto version = document.find("version");
    // The type is tested before get, which throws on a text or a list, and this is outside the try
    // block.
    if (version == document.end() || !version->is_number_integer() ||
        version->get<std::int64_t>() != BOOK_VERSION) {
        why = "/version: not " + std::to_string(BOOK_VERSION);
        return std::nullopt;
    }
    const auto devices = document.find("devices");
    // An object under "devices" also has its inner objects taken by the callback, so the list has
    // to be insisted on here.
    if (devices == document.end() || !devices->is_array()) {
        why = "/devices: missing, or not a list";
        return std::nullopt;
    }
    // Reported only after the version and the shape, so a book of another version is called that
    // and not blamed for a field.
    if (!entry_error.empty()) {
        why = entry_error;
        return std::nullopt;
    }
    // The objects were taken out: whatever is left is no device.
    if (!devices->empty()) {
        why = "/devices: holds something other than objects";
        return std::nullopt;
    }
    return book;
}

// "20250131T090507Z": a time for a file name.
std::string CompactUtcTime(std::int64_t seconds) {
    std::string text = FormatUtcTime(seconds);
    // Windows allows no colon in a file name.
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '-' || c == ':'; }),
               text.end());
    return text;
}

// Renames the file at `path`, which is no device book, out of the way: PATH.corrupt-<time>, numbered when a
// copy of that second is there already. Says what happened, and whether the path is free now.
bool SetAside(const std::string& path, const std::string& why, std::int64_t now, std::string& problem) {
    const std::string stem = path + ".corrupt-" + CompactUtcTime(now);
    std::string reason;
    for (int attempt = 1; attempt <= MAX_SET_ASIDE_ATTEMPTS; ++attempt) {
        // The first try has no number and the second ends in -2:
        // devices.json.corrupt-20250131T090507Z, then devices.json.corrupt-20250131T090507Z-2.
        const std::string aside = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
        switch (detail::RenameWithoutReplacing(path, aside, reason)) {
            case detail::RenameResult::Renamed:
                problem = path + ": not a device book (" + why + "); set aside as " + aside +
                          ", and a new book is started";
                return true;
            case detail::RenameResult::TargetExists:
                // Goes on with the for loop, to the next number. Only a taken name is tried again;
                // any other failure ends the attempt at once.
                continue;
            case detail::RenameResult::Failed:
                problem =
                    path + ": not a device book (" + why + "), and it could not be set aside: " + reason;
                return false;
        }
    }
    problem = path + ": not a device book (" + why + "), and it could not be set aside: " + stem +
              " and the next " + std::to_string(MAX_SET_ASIDE_ATTEMPTS - 1) + " names are taken";
    return false;
}

}  // namespace

std::int64_t SecondsNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Times out of range are clamped, not refused, so the year has exactly four digits and
// ParseUtcTime can read back whatever is written here.
std::string FormatUtcTime(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds time{std::chrono::seconds{std::clamp(seconds, EARLIEST_TIME, LATEST_TIME)}};
    // floor rounds towards the past, which matters before 1970: -1 falls on 1969-12-31 with 86399
    // seconds of the day gone. Truncation would give 1970-01-01 and a negative time of day.
    const sys_days date_part = floor<days>(time);
    const year_month_day date{date_part};
    const long long of_day = (time - date_part).count();
    char text[40];
    // For 09:05:07 of_day is 32707: 32707 / 3600 is 9, 32707 / 60 % 60 is 5 and 32707 % 60 is 7.
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), of_day / 3600,
                  of_day / 60 % 60, of_day % 60);
    return text;
}

// There are three kinds of answer: readable with no problem (a good book or no file), readable
// with a problem (the bad file was moved away and the book is empty), and not readable (the file
// is still in place).
DeviceBookRead ReadDeviceBook(const std::string& path, std::int64_t now) {
    DeviceBookRead read;
    detail::FileRead file = detail::ReadRegularFile(path, MAX_DEVICE_BOOK_BYTES);
    std::string why;
    // An unreadable file is left where it is, since its contents may be a good book. Only a file
    // that is too large or does not parse goes on to SetAside.
    switch (file.outcome) {
        case detail::FileRead::Outcome::Missing:
            return read;
        case detail::FileRead::Outcome::Failed:
            read.readable = false;
            read.problem = path + ": cannot be read: " + file.reason;
            return read;
        case detail::FileRead::Outcome::TooLarge:
            why = "larger than " + std::to_string(MAX_DEVICE_BOOK_BYTES / 1024 / 1024) + " MiB";
            break;
        case detail::FileRead::Outcome::Read:
            if (std::optional<DeviceBook> book = ParseDeviceBook(file.text, why)) {
                read.book = std::move(*book);
                return read;
            }
            break;
    }
    // Whether the path is now free decides this. A bad file that could not be moved makes the book
    // unreadable, so that callers do not write over it.
    read.readable = SetAside(path, why, now, read.problem);
    return read;
}

std::string WriteDeviceBook(const std::string& path, const DeviceBook& book) {
    // One device a line, each made into JSON on its own: a full book never stands in memory as a document.
    std::string text = "{\n  \"version\": " + std::to_string(BOOK_VERSION) + ",\n  \"devices\": [";
    for (std::size_t i = 0; i < book.devices.size(); ++i) {
        // The comma goes before each device but the first, as JSON allows none after the last.
        text += i == 0 ? "\n    " : ",\n    ";
        text += EntryJson(book.devices[i]).dump();
    }
    // An empty book closes its list on the same line, as "devices": [].
    text += book.devices.empty() ? "]\n}\n" : "\n  ]\n}\n";
    const std::string error = detail::ReplaceFileAtomically(path, text);
    return error.empty() ? error : path + ": cannot be written: " + error;
}

void MergeSearch(DeviceBook& book, const protocol::DeviceList& devices, std::int64_t now) {
    // From a MAC's key to its place in the old book, so that each found device is looked up
    // without a walk through the book.
    std::unordered_map<std::uint64_t, std::size_t> known;
    known.reserve(book.devices.size());
    for (std::size_t i = 0; i < book.devices.size(); ++i) {
        known.emplace(protocol::MacKey(book.devices[i].mac), i);
    }
    // Runs parallel to book.devices. What is still false after the first loop was not found by
    // this search.
    std::vector<bool> found_again(book.devices.size(), false);
    std::vector<RememberedDevice> merged;
    merged.reserve(std::min(devices.Count() + book.devices.size(), MAX_REMEMBERED_DEVICES));
    // Found devices are placed first, so they have first claim on the room. The list must hold
    // each MAC once, as a book with one MAC twice does not pass ParseDeviceBook.
    for (std::size_t i = 0; i < devices.Count() && merged.size() < MAX_REMEMBERED_DEVICES; ++i) {
        const protocol::DEVICE_INFO& record = *devices.RecordAt(static_cast<long>(i));
        RememberedDevice device;
        device.mac = protocol::MacOf(record);
        device.name = protocol::FieldText(record.name);
        device.ip_address = protocol::FieldText(record.ip_address);
        device.http_port = record.http_port;
        device.reach = devices.ReachAt(static_cast<long>(i));
        device.first_seen = now;
        device.last_seen = now;
        // Only first_seen is carried over from the old entry. Name, address, port and reach stay
        // as this search gave them.
        if (const auto earlier = known.find(protocol::MacKey(device.mac)); earlier != known.end()) {
            device.first_seen = book.devices[earlier->second].first_seen;
            found_again[earlier->second] = true;
        }
        merged.push_back(std::move(device));
    }
    std::vector<RememberedDevice> others;
    for (std::size_t i = 0; i < book.devices.size(); ++i) {
        if (!found_again[i]) {
            // Moved, not copied: the old entries are hollow from here until `merged` replaces them
            // at the end.
            others.push_back(std::move(book.devices[i]));
        }
    }
    // Devices found by one search share the same last_seen. The stable sort leaves those in the
    // order the book had, which is that search's list order.
    std::stable_sort(others.begin(), others.end(), [](const RememberedDevice& a, const RememberedDevice& b) {
        return a.last_seen > b.last_seen;
    });
    for (RememberedDevice& device : others) {
        // With 4000 devices found and 200 others, the 96 seen most recently still fit and 104 are
        // dropped.
        if (merged.size() >= MAX_REMEMBERED_DEVICES) {
            break;
        }
        merged.push_back(std::move(device));
    }
    book.devices = std::move(merged);
}

RecordOutcome RecordSearch(const std::string& path, const protocol::DeviceList& devices, std::int64_t now) {
    RecordOutcome outcome;
    // A search that found nothing leaves the file untouched: it is not even read, so a bad one is
    // not set aside either.
    if (path.empty() || devices.Count() == 0) {
        return outcome;
    }
    DeviceBookRead read = ReadDeviceBook(path, now);
    if (!read.readable) {
        outcome.write_error = read.problem + "; the devices found are not remembered";
        return outcome;
    }
    // The book is readable here, so a problem can only mean that the old file was set aside. It is
    // kept apart from write_error because both can happen in one call.
    outcome.set_aside = std::move(read.problem);
    MergeSearch(read.book, devices, now);
    outcome.write_error = WriteDeviceBook(path, read.book);
    return outcome;
}

// The result starts as Failed, so the early returns for an unreadable book and for a failed write
// need not set it.
ForgetOutcome ForgetDevice(const std::string& path, const protocol::MacAddress& mac, std::int64_t now) {
    ForgetOutcome outcome;
    DeviceBookRead read = ReadDeviceBook(path, now);
    outcome.problem = std::move(read.problem);
    if (!read.readable) {
        return outcome;
    }
    std::vector<RememberedDevice>& remembered = read.book.devices;
    const auto found = std::find_if(remembered.begin(), remembered.end(),
                                    [&](const RememberedDevice& device) { return device.mac == mac; });
    // Nothing is written in this case. It also covers a missing file and one just set aside, as
    // both give an empty book.
    if (found == remembered.end()) {
        outcome.result = ForgetResult::NotRemembered;
        return outcome;
    }
    // Has to be moved out before erase, which destroys the element and makes `found` invalid.
    outcome.forgotten = std::move(*found);
    remembered.erase(found);
    if (std::string error = WriteDeviceBook(path, read.book); !error.empty()) {
        // Loses no earlier message: a device can be found only in a book that was read well, and
        // then the read's problem is empty. `forgotten` is filled by now, so callers must go by
        // the result, which stays Failed.
        outcome.problem = std::move(error);
        return outcome;
    }
    outcome.result = ForgetResult::Forgotten;
    return outcome;
}

// Keeps the book's own order, so the answer is most recently seen first only if the book is. The
// devices are copied and do not depend on `book` afterwards.
std::vector<RememberedDevice> RememberedButNotListed(const DeviceBook& book,
                                                     const protocol::DeviceList& devices) {
    std::vector<RememberedDevice> missing;
    for (const RememberedDevice& device : book.devices) {
        if (!devices.Contains(device.mac)) {
            missing.push_back(device);
        }
    }
    return missing;
}

}  // namespace torvik::config

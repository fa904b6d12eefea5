/*
 * Turns the JSON text of a scenario into a Scenario: a list of devices with their misbehaviour,
 * and the gap between sends. LoadScenario reads a file and hands its text to ParseScenario, which
 * walks the tree from the top through ReadDevice, ReadGenerate and ReadMisbehaviour. These take
 * their values through one Reader, which checks type, range and length and throws a ScenarioError
 * naming the source and the JSON path. Checking is strict here because the reply builders rely on
 * it: text lengths, page sizes and override offsets are bounded at this point. Fields that are
 * left out keep the defaults of the structs they would fill.
 */
#include "sim/scenario.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace torvik::sim {

using json = nlohmann::json;

namespace {

// What fits one 1024-byte datagram.
constexpr std::size_t MAX_PAGE_ENTRIES = 28;
// A disk reply is 13 bytes plus 68 per disk: 14 disks make 965 bytes and a fifteenth would make
// 1033. Likewise 28 page entries of 36 bytes after 14 bytes make 1022.
constexpr std::size_t MAX_DISKS = 14;

// Reads one JSON value and names it by its path in every error.
class Reader {
  public:
    Reader(const std::string& origin) : origin_(origin) {}

    // Being noreturn, this can end a function that has to return a value, as in CommandKey. A
    // message reads like "lab.json: devices[2].mac: expected a string of hex digits".
    [[noreturn]] void Fail(const std::string& path, const std::string& what) const {
        throw ScenarioError(origin_ + ": " + path + ": " + what);
    }

    // Rejects keys outside `allowed`, so a misspelt field is reported instead of being silently
    // ignored. Absent keys pass; a caller that needs one checks for it. A new scenario field must
    // be added to the list at its call as well as to the code that reads it.
    void RequireObject(const json& value, const std::string& path,
                       std::initializer_list<const char*> allowed) const {
        if (!value.is_object()) {
            Fail(path, "expected an object");
        }
        for (const auto& item : value.items()) {
            if (std::none_of(allowed.begin(), allowed.end(),
                             [&](const char* key) { return item.key() == key; })) {
                Fail(Join(path, item.key()), "unknown field");
            }
        }
    }

    static std::string Join(const std::string& path, const std::string& key) {
        return path.empty() ? key : path + "." + key;
    }
    static std::string Index(const std::string& path, std::size_t index) {
        return path + "[" + std::to_string(index) + "]";
    }

    // Accepts whole numbers from low to high, both included. A value written as 5.0 is a float to
    // the JSON library and is refused. `high` must not be negative, because it is compared as
    // unsigned below.
    long long Integer(const json& value, const std::string& path, long long low, long long high) const {
        if (!value.is_number_integer()) {
            Fail(path, "expected an integer");
        }
        long long number = 0;
        // The library stores non-negative integers as unsigned. They are compared with the limit
        // before the conversion, since 18446744073709551615 would otherwise turn into -1 and be
        // reported or accepted as a negative number.
        if (value.is_number_unsigned()) {
            auto unsigned_number = value.get<unsigned long long>();
            if (unsigned_number > static_cast<unsigned long long>(high)) {
                Fail(path, "must be at most " + std::to_string(high));
            }
            number = static_cast<long long>(unsigned_number);
        } else {
            number = value.get<long long>();
        }
        if (number < low || number > high) {
            Fail(path, "must be between " + std::to_string(low) + " and " + std::to_string(high));
        }
        return number;
    }

    // A JSON string whose code points become single bytes (Latin-1), so any byte can be written.
    std::string Text(const json& value, const std::string& path, std::size_t max_bytes) const {
        if (!value.is_string()) {
            Fail(path, "expected a string");
        }
        // The library holds strings as UTF-8, so U+0080 to U+00FF arrive as two bytes and have to
        // be folded back into one.
        const auto& utf8 = value.get_ref<const std::string&>();
        std::string bytes;
        for (std::size_t i = 0; i < utf8.size();) {
            auto lead = static_cast<unsigned char>(utf8[i]);
            unsigned code_point = lead;
            std::size_t length = 1;
            // Decodes a two-byte sequence: U+00E9 is C3 A9, and (0x03 << 6) | 0x29 gives 0xE9.
            // Longer sequences begin with 0xE0 or above and fall to the error branch.
            if (lead >= 0xC0 && lead < 0xE0 && i + 1 < utf8.size()) {
                code_point = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
                length = 2;
            } else if (lead >= 0x80) {
                Fail(path, "character beyond U+00FF (text is single bytes, write them as \\u0000-\\u00ff)");
            }
            // Two-byte sequences reach up to U+07FF, so the range still needs a check: C4 80
            // decodes to 0x100 and is refused.
            if (code_point > 0xFF) {
                Fail(path, "character beyond U+00FF (text is single bytes, write them as \\u0000-\\u00ff)");
            }
            bytes.push_back(static_cast<char>(code_point));
            i += length;
        }
        // The limit applies to the decoded bytes, so 32 accented letters fit a 32-byte area
        // although they take 64 bytes in the file.
        if (bytes.size() > max_bytes) {
            Fail(path, "longer than its " + std::to_string(max_bytes) + "-byte area");
        }
        return bytes;
    }

    // Reads pairs of hex digits; blanks, colons and dashes are dropped first, so "00:11", "00-11"
    // and "0011" give the same two bytes. `max_bytes` is an upper limit, and shorter values are
    // returned at their own length.
    std::vector<std::uint8_t> Hex(const json& value, const std::string& path, std::size_t max_bytes) const {
        if (!value.is_string()) {
            Fail(path, "expected a string of hex digits");
        }
        std::string digits;
        for (char c : value.get<std::string>()) {
            if (c == ' ' || c == ':' || c == '-') {
                continue;
            }
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                Fail(path, "expected hex digits, found '" + std::string(1, c) + "'");
            }
            digits.push_back(c);
        }
        // An even count ensures that each substr below gets two digits; a last digit on its own
        // would otherwise be read as a whole byte.
        if (digits.size() % 2 != 0) {
            Fail(path, "odd number of hex digits");
        }
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
        }
        if (bytes.size() > max_bytes) {
            Fail(path, "more than " + std::to_string(max_bytes) + " bytes");
        }
        return bytes;
    }

    MacAddress Mac(const json& value, const std::string& path) const {
        auto bytes = Hex(value, path, 6);
        // Hex has already refused more than six bytes, so this catches the shorter values.
        if (bytes.size() != 6) {
            Fail(path, "expected six bytes like 00:11:22:33:44:55");
        }
        MacAddress mac{};
        std::copy(bytes.begin(), bytes.end(), mac.begin());
        return mac;
    }

    std::uint32_t Address(const std::string& text, const std::string& path) const {
        unsigned octets[4];
        char trailing = 0;
        if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &octets[0], &octets[1], &octets[2], &octets[3],
                        &trailing) != 4 ||
            std::any_of(std::begin(octets), std::end(octets), [](unsigned octet) { return octet > 255; })) {
            Fail(path, "expected a dotted-quad IPv4 address");
        }
        return (octets[0] << 24) | (octets[1] << 16) | (octets[2] << 8) | octets[3];
    }

    // Calls read(item, item_path) for each item of a list of at most max_items; `expected` says what
    // the list must be when it is not one.
    template <typename Read>
    void List(const json& value, const std::string& path, std::size_t max_items, const std::string& expected,
              Read&& read) const {
        // A list that is too long gets the same message as a value that is no list, so `expected`
        // should mention the limit. Callers without a limit pass SIZE_MAX.
        if (!value.is_array() || value.size() > max_items) {
            Fail(path, expected);
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            read(value[i], Index(path, i));
        }
    }

    // For commands given as JSON strings; those used as object keys go straight to CommandKey.
    Command CommandName(const json& value, const std::string& path) const {
        if (!value.is_string()) {
            Fail(path, "expected a command name");
        }
        return CommandKey(value.get<std::string>(), path);
    }

    Command CommandKey(const std::string& key, const std::string& path) const {
        // The accepted names come from KeyOf, but the message below spells them out by hand, so a
        // new command has to be added there too.
        for (Command command : ALL_COMMANDS) {
            if (key == KeyOf(command)) {
                return command;
            }
        }
        Fail(path,
             "unknown command (use search, basic_info, network_info, entry_count, entry_page, disk_info)");
    }

  private:
    // A reference, not a copy: the string given to the constructor must outlive the Reader.
    // ParseScenario passes its own parameter, which does; a temporary would dangle.
    const std::string& origin_;
};

// `bytes` must not be longer than an entry, which callers ensure through the limit they give to
// Hex. A shorter value leaves the rest of the entry zero.
PageEntry EntryFrom(const std::vector<std::uint8_t>& bytes) {
    PageEntry entry{};
    std::copy(bytes.begin(), bytes.end(), entry.begin());
    return entry;
}

// Entries a scenario asked for by count only: "entry-N", zero-padded, so each is recognisable.
PageEntry GeneratedEntry(std::size_t index) {
    PageEntry entry{};
    // Numbering starts at 0. With entry_count at most 65535 the longest text is "entry-65534", 11
    // characters, well inside the 36 bytes.
    auto text = "entry-" + std::to_string(index);
    std::copy(text.begin(), text.end(), entry.begin());
    return entry;
}

// Fills in the device's deviations from normal behaviour. Settings that apply per command land in
// device.behaviour, the others in fields of the device itself.
void ReadMisbehaviour(const Reader& reader, const json& value, const std::string& path, Device& device) {
    reader.RequireObject(value, path,
                         {"delay_ms", "silent", "truncate", "foreign_before", "overrides", "late_pages",
                          "disk_count", "flood"});
    // Per-command maps: {"basic_info": value, ...}.
    auto for_each_command = [&](const char* key, auto&& read) {
        if (!value.contains(key)) {
            return;
        }
        auto map_path = Reader::Join(path, key);
        if (!value[key].is_object()) {
            reader.Fail(map_path, "expected an object keyed by command");
        }
        for (const auto& item : value[key].items()) {
            auto item_path = Reader::Join(map_path, item.key());
            Command command = reader.CommandKey(item.key(), item_path);
            // The command's numeric value is the index into the behaviour table, so the
            // enumerators have to stay within its bounds.
            read(device.behaviour[static_cast<std::size_t>(command)], item.value(), item_path);
        }
    };
    for_each_command("delay_ms", [&](Behaviour& behaviour, const json& item, const std::string& item_path) {
        behaviour.delay_ms = static_cast<unsigned>(reader.Integer(item, item_path, 0, 600000));
    });
    for_each_command("truncate", [&](Behaviour& behaviour, const json& item, const std::string& item_path) {
        // 0 is allowed and makes BuildReply send an empty datagram; a value at or above the
        // reply's size changes nothing.
        behaviour.truncate_to = static_cast<std::size_t>(reader.Integer(item, item_path, 0, 1024));
    });
    for_each_command(
        "foreign_before", [&](Behaviour& behaviour, const json& item, const std::string& item_path) {
            behaviour.foreign_before = static_cast<unsigned>(reader.Integer(item, item_path, 0, 1000));
        });
    for_each_command("overrides", [&](Behaviour& behaviour, const json& item, const std::string& item_path) {
        reader.List(item, item_path, SIZE_MAX, "expected a list of {\"offset\", \"hex\"}",
                    [&](const json& entry, const std::string& override_path) {
                        reader.RequireObject(entry, override_path, {"offset", "hex"});
                        if (!entry.contains("offset") || !entry.contains("hex")) {
                            reader.Fail(override_path, "needs both offset and hex");
                        }
                        ByteOverride byte_override;
                        // The offset is read first because the room left for the bytes depends on
                        // it.
                        byte_override.offset = static_cast<std::size_t>(
                            reader.Integer(entry["offset"], Reader::Join(override_path, "offset"), 0,
                                           protocol::DATAGRAM_BUFFER_SIZE - 1));
                        // Limiting the length to what remains after the offset keeps offset plus
                        // bytes within the datagram buffer. At the highest offset, one byte is
                        // left.
                        byte_override.bytes =
                            reader.Hex(entry["hex"], Reader::Join(override_path, "hex"),
                                       protocol::DATAGRAM_BUFFER_SIZE - byte_override.offset);
                        // The file's order is kept, and BuildReply applies overrides in that
                        // order, so the last one wins on overlap.
                        behaviour.overrides.push_back(std::move(byte_override));
                    });
    });
    if (value.contains("silent")) {
        reader.List(value["silent"], Reader::Join(path, "silent"), SIZE_MAX, "expected a list of commands",
                    [&](const json& item, const std::string& item_path) {
                        Command command = reader.CommandName(item, item_path);
                        // Sets a flag, so naming a command twice is the same as naming it once.
                        device.behaviour[static_cast<std::size_t>(command)].silent = true;
                    });
    }
    if (value.contains("late_pages")) {
        const auto& late = value["late_pages"];
        auto late_path = Reader::Join(path, "late_pages");
        // Two forms are accepted: a boolean sets the switch for all pages, a list names single
        // pages. Page numbers stop at 255 because a page is requested by a one-byte index.
        if (late.is_boolean()) {
            device.all_pages_late = late.get<bool>();
        } else {
            reader.List(late, late_path, SIZE_MAX, "expected true or a list of page numbers",
                        [&](const json& item, const std::string& item_path) {
                            device.late_pages.push_back(
                                static_cast<unsigned>(reader.Integer(item, item_path, 0, 255)));
                        });
        }
    }
    if (value.contains("disk_count")) {
        // Replaces the count that BuildDiskInfoReply announces; the disks in the reply stay as
        // they are listed. Without this field the real number is sent.
        device.disk_count = static_cast<std::uint8_t>(
            reader.Integer(value["disk_count"], Reader::Join(path, "disk_count"), 0, 255));
    }
    if (value.contains("flood")) {
        const auto& flood = value["flood"];
        auto flood_path = Reader::Join(path, "flood");
        reader.RequireObject(flood, flood_path, {"kind", "on", "rate", "count", "duration_ms"});
        // The plan starts from its defaults and is stored in the device after all its fields have
        // been read. An empty object is therefore valid and still gives the device a flood.
        FloodPlan plan;
        if (flood.contains("kind")) {
            // A kind that is not a string becomes an empty one, which matches no name and so ends
            // in the same error as an unknown kind.
            auto kind = flood["kind"].is_string() ? flood["kind"].get<std::string>() : std::string();
            if (kind == "junk") {
                plan.kind = FloodKind::Junk;
            } else if (kind == "foreign") {
                plan.kind = FloodKind::Foreign;
            } else if (kind == "search") {
                plan.kind = FloodKind::Search;
            } else {
                reader.Fail(Reader::Join(flood_path, "kind"), "expected junk, foreign or search");
            }
        }
        if (flood.contains("on")) {
            plan.trigger = reader.CommandName(flood["on"], Reader::Join(flood_path, "on"));
        }
        if (flood.contains("rate")) {
            // The lowest rate is 1, since 0 datagrams per second would have no finite interval
            // between them.
            plan.rate_per_second = static_cast<unsigned>(
                reader.Integer(flood["rate"], Reader::Join(flood_path, "rate"), 1, 1000000));
        }
        if (flood.contains("count")) {
            plan.count = static_cast<unsigned>(
                reader.Integer(flood["count"], Reader::Join(flood_path, "count"), 0, 10000000));
        }
        if (flood.contains("duration_ms")) {
            plan.duration_ms = static_cast<unsigned>(
                reader.Integer(flood["duration_ms"], Reader::Join(flood_path, "duration_ms"), 0, 600000));
        }
        device.flood = plan;
    }
}

// All fields are optional. The limits are the widths BuildDiskInfoReply gives them: 36, 16 and 10
// bytes of text, then numbers of four and two bytes.
Disk ReadDisk(const Reader& reader, const json& value, const std::string& path) {
    reader.RequireObject(value, path,
                         {"share_name", "device_id", "fs_type", "total_size_mb", "free_percent"});
    Disk disk;
    if (value.contains("share_name")) {
        disk.share_name = reader.Text(value["share_name"], Reader::Join(path, "share_name"), 36);
    }
    if (value.contains("device_id")) {
        disk.device_id = reader.Text(value["device_id"], Reader::Join(path, "device_id"), 16);
    }
    if (value.contains("fs_type")) {
        disk.fs_type = reader.Text(value["fs_type"], Reader::Join(path, "fs_type"), 10);
    }
    if (value.contains("total_size_mb")) {
        disk.total_size_mb = static_cast<std::uint32_t>(
            reader.Integer(value["total_size_mb"], Reader::Join(path, "total_size_mb"), 0, 0xFFFFFFFFLL));
    }
    if (value.contains("free_percent")) {
        // The range is that of the two-byte field on the wire and not 0 to 100, so a scenario can
        // also send impossible percentages.
        disk.free_percent = static_cast<std::uint16_t>(
            reader.Integer(value["free_percent"], Reader::Join(path, "free_percent"), 0, 0xFFFF));
    }
    return disk;
}

// The fields of one device; `identity` says whether name, mac and ip_address belong here (an explicit
// device) or are given by `generate`.
void ReadDevice(const Reader& reader, const json& value, const std::string& path, Device& device,
                bool identity) {
    // The second list leaves out name, mac, ip_address and by_destination. RequireObject refuses
    // them in a template, so the shared code further down simply finds them absent.
    if (identity) {
        reader.RequireObject(
            value, path,
            {"name",        "mac",       "ip_address",   "http_port",     "signature",   "firmware",
             "description", "info_flag", "info_text8",   "info_text6",    "info_code",   "ip_mode",
             "subnet_mask", "gateway",   "dns_primary",  "dns_secondary", "entry_count", "entries",
             "pages",       "disks",     "misbehaviour", "by_destination"});
        // The MAC is the one required field of a listed device.
        if (!value.contains("mac")) {
            reader.Fail(Reader::Join(path, "mac"), "missing (every device needs its MAC address)");
        }
        device.mac = reader.Mac(value["mac"], Reader::Join(path, "mac"));
    } else {
        reader.RequireObject(value, path,
                             {"http_port", "signature", "firmware", "description", "info_flag", "info_text8",
                              "info_text6", "info_code", "ip_mode", "subnet_mask", "gateway", "dns_primary",
                              "dns_secondary", "entry_count", "entries", "pages", "disks", "misbehaviour"});
    }
    // Overwrites a field just when its key is present, which keeps the default otherwise. The
    // contains test is also needed because looking up a missing key with [] in a const JSON object
    // is undefined.
    auto text = [&](const char* key, std::size_t max_bytes, std::string& field) {
        if (value.contains(key)) {
            field = reader.Text(value[key], Reader::Join(path, key), max_bytes);
        }
    };
    auto number = [&](const char* key, long long high, auto& field) {
        if (value.contains(key)) {
            // The value is cast to the field's own type, whatever its width, so `high` has to fit
            // that type or the cast would cut the number.
            field = static_cast<std::remove_reference_t<decltype(field)>>(
                reader.Integer(value[key], Reader::Join(path, key), 0, high));
        }
    };
    // The lengths here and below match the areas the reply builders write, so PutText does not
    // have to shorten a text from a scenario. Change both together.
    text("name", 32, device.name);
    text("ip_address", 15, device.ip_address);
    number("http_port", 0xFFFF, device.http_port);
    text("signature", 4, device.signature);
    text("firmware", 16, device.firmware);
    text("description", 64, device.description);
    number("info_flag", 0xFF, device.info_flag);
    text("info_text8", 8, device.info_text8);
    text("info_text6", 6, device.info_text6);
    number("info_code", 0xFF, device.info_code);
    number("ip_mode", 0xFF, device.ip_mode);
    text("subnet_mask", 15, device.subnet_mask);
    text("gateway", 15, device.gateway);
    text("dns_primary", 15, device.dns_primary);
    text("dns_secondary", 15, device.dns_secondary);

    // Both fields fill device.pages, one by splitting a flat list and the other by taking the
    // layout as given, so they cannot be combined.
    if (value.contains("entries") && value.contains("pages")) {
        reader.Fail(Reader::Join(path, "pages"), "give either entries or pages, not both");
    }
    std::size_t entries_given = 0;
    // Adds to the last page, so a page must exist before this is called; back() on an empty list
    // is undefined. Both users below open one first.
    auto read_entry = [&](const json& item, const std::string& item_path) {
        device.pages.back().push_back(EntryFrom(reader.Hex(item, item_path, protocol::PAGE_ENTRY_SIZE)));
        ++entries_given;
    };
    if (value.contains("entries")) {
        reader.List(value["entries"], Reader::Join(path, "entries"), SIZE_MAX,
                    "expected a list of hex strings (36 bytes each at most)",
                    [&](const json& item, const std::string& item_path) {
                        // Opens a page before the first entry and again whenever the current one
                        // is full: with P entries per page, entries 0, P and 2P start new ones.
                        if (entries_given % protocol::ENTRIES_PER_PAGE == 0) {
                            device.pages.emplace_back();
                        }
                        read_entry(item, item_path);
                    });
    }
    if (value.contains("pages")) {
        reader.List(value["pages"], Reader::Join(path, "pages"), SIZE_MAX,
                    "expected a list of pages, each a list of hex strings",
                    [&](const json& page, const std::string& page_path) {
                        // The page is added before its entries are read, so an empty inner list
                        // yields an empty page and the pages after it keep their numbers.
                        device.pages.emplace_back();
                        reader.List(page, page_path, MAX_PAGE_ENTRIES,
                                    "expected a list of at most 28 hex strings", read_entry);
                    });
    }
    // With entries or pages present, this number is just what the device announces and may
    // contradict them. Given alone, it also creates that many generated entries. Without it, the
    // entries given are counted.
    if (value.contains("entry_count")) {
        device.entry_count = static_cast<std::uint16_t>(
            reader.Integer(value["entry_count"], Reader::Join(path, "entry_count"), 0, 0xFFFF));
        if (!value.contains("entries") && !value.contains("pages")) {
            for (std::size_t i = 0; i < device.entry_count; ++i) {
                // Splits generated entries the same way as the flat list above. A count of 0
                // creates no page, and BuildEntryPageReply then answers with an empty one.
                if (i % protocol::ENTRIES_PER_PAGE == 0) {
                    device.pages.emplace_back();
                }
                device.pages.back().push_back(GeneratedEntry(i));
            }
        }
    } else if (value.contains("entries") || value.contains("pages")) {
        // Capped because the announced count has 16 bits: 70000 entries would otherwise be cast to
        // 4464.
        device.entry_count = static_cast<std::uint16_t>(std::min<std::size_t>(entries_given, 0xFFFF));
    }

    if (value.contains("disks")) {
        reader.List(value["disks"], Reader::Join(path, "disks"), MAX_DISKS,
                    "expected a list of at most 14 disks (what one datagram carries)",
                    [&](const json& item, const std::string& item_path) {
                        device.disks.push_back(ReadDisk(reader, item, item_path));
                    });
    }
    if (value.contains("misbehaviour")) {
        ReadMisbehaviour(reader, value["misbehaviour"], Reader::Join(path, "misbehaviour"), device);
    }
    if (value.contains("by_destination")) {
        auto destinations_path = Reader::Join(path, "by_destination");
        if (!value["by_destination"].is_object()) {
            reader.Fail(destinations_path, "expected an object keyed by destination address");
        }
        for (const auto& item : value["by_destination"].items()) {
            auto item_path = Reader::Join(destinations_path, item.key());
            std::uint32_t address = reader.Address(item.key(), item_path);
            reader.RequireObject(item.value(), item_path, {"name", "ip_address", "http_port"});
            // Fields that are not given stay unset, which tells BuildSearchReply to use the
            // device's own value for them.
            SearchIdentity search_identity;
            if (item.value().contains("name")) {
                search_identity.name = reader.Text(item.value()["name"], Reader::Join(item_path, "name"), 32);
            }
            if (item.value().contains("ip_address")) {
                search_identity.ip_address =
                    reader.Text(item.value()["ip_address"], Reader::Join(item_path, "ip_address"), 15);
            }
            if (item.value().contains("http_port")) {
                search_identity.http_port = static_cast<std::uint16_t>(reader.Integer(
                    item.value()["http_port"], Reader::Join(item_path, "http_port"), 0, 0xFFFF));
            }
            device.by_destination[address] = search_identity;
        }
    }
}

// The reverse of Reader::Address: takes a host-order number, so 0xC6120164 gives 198.18.1.100.
std::string FormatAddress(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// Adds `count` devices that share one template and differ in MAC, name and address, each of which
// counts up from its first value.
void ReadGenerate(const Reader& reader, const json& value, const std::string& path, Scenario& scenario) {
    reader.RequireObject(value, path, {"count", "first_mac", "name_prefix", "first_ip", "device"});
    if (!value.contains("count")) {
        reader.Fail(Reader::Join(path, "count"), "missing");
    }
    auto count =
        static_cast<std::size_t>(reader.Integer(value["count"], Reader::Join(path, "count"), 0, 100000));
    // The 0x02 in the first byte marks a locally administered address, a range that is not
    // assigned to hardware vendors.
    MacAddress first_mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    if (value.contains("first_mac")) {
        first_mac = reader.Mac(value["first_mac"], Reader::Join(path, "first_mac"));
    }
    std::string name_prefix = "SIM-";
    if (value.contains("name_prefix")) {
        // 24 bytes of prefix plus at most six digits (count ends at 100000) make 30, which stays
        // within the 32-byte name area of the search reply.
        name_prefix = reader.Text(value["name_prefix"], Reader::Join(path, "name_prefix"), 24);
    }
    std::uint32_t first_ip = 0xC6120164;  // 198.18.1.100
    if (value.contains("first_ip")) {
        auto ip_path = Reader::Join(path, "first_ip");
        first_ip = reader.Address(reader.Text(value["first_ip"], ip_path, 15), ip_path);
    }
    Device template_device;
    if (value.contains("device")) {
        // Passing false refuses the identity fields in the template, since the loop below sets
        // them for each device.
        ReadDevice(reader, value["device"], Reader::Join(path, "device"), template_device, false);
    }
    const std::uint64_t mac_number = protocol::MacKey(first_mac);
    for (std::size_t i = 0; i < count; ++i) {
        Device device = template_device;
        // The mask keeps the sum to 48 bits, so counting past 0xFFFFFFFFFFFF goes on at 0.
        std::uint64_t this_mac = (mac_number + i) & 0xFFFFFFFFFFFFULL;
        // Writes the number back from its lowest byte, which belongs in mac[5]: 0x020000000100
        // becomes 02:00:00:00:01:00.
        for (int b = 5; b >= 0; --b) {
            device.mac[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(this_mac & 0xFF);
            this_mac >>= 8;
        }
        char number[24];
        // Numbers start at 1 and are padded to four digits: SIM-0001. Larger ones simply grow
        // wider, as in SIM-10000, and 24 characters hold even the longest 64-bit number.
        std::snprintf(number, sizeof number, "%04zu", i + 1);
        device.name = name_prefix + number;
        device.ip_address = FormatAddress(first_ip + static_cast<std::uint32_t>(i));
        scenario.devices.push_back(std::move(device));
    }
}

}  // namespace

// `origin` is used just to name the source in errors. The three top-level fields are optional, so
// an empty object gives a scenario without devices.
Scenario ParseScenario(const std::string& json_text, const std::string& origin) {
    json root;
    try {
        root = json::parse(json_text);
    } catch (const json::parse_error& error) {
        throw ScenarioError(origin + ": not valid JSON: " + error.what());
    }
    Reader reader(origin);
    // The path given here becomes the prefix for unknown keys, as in "(top level).device"; the
    // fields below are read under their bare names.
    reader.RequireObject(root, "(top level)", {"devices", "generate", "send_gap_us"});
    Scenario scenario;
    if (root.contains("devices")) {
        reader.List(root["devices"], "devices", SIZE_MAX, "expected a list of devices",
                    [&](const json& item, const std::string& item_path) {
                        Device device;
                        // A fresh Device per item keeps fields set for one from showing up in the
                        // next.
                        ReadDevice(reader, item, item_path, device, true);
                        scenario.devices.push_back(std::move(device));
                    });
    }
    // Read after the list, so generated devices follow the listed ones in scenario.devices
    // whatever the order in the file.
    if (root.contains("generate")) {
        ReadGenerate(reader, root["generate"], "generate", scenario);
    }
    if (root.contains("send_gap_us")) {
        scenario.send_gap_us =
            static_cast<unsigned>(reader.Integer(root["send_gap_us"], "send_gap_us", 0, 1000000));
    }
    return scenario;
}

Scenario LoadScenario(const std::string& path) {
    // Binary mode passes the bytes on unchanged, without line-end conversion on platforms that do
    // it.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw ScenarioError(path + ": cannot be read");
    }
    std::ostringstream text;
    // An empty file leaves the text empty, and ParseScenario then reports it as invalid JSON.
    text << file.rdbuf();
    return ParseScenario(text.str(), path);
}

}  // namespace torvik::sim

/*
 * Compares each scan with what earlier scans found and reports the differences as events.
 * WatchedDevices copies the list's records into values, DeviceWatch::Update matches these by MAC
 * with the devices it remembers, and WatchEventText and WatchEventJson write an event as a line or
 * an object. The memory is `known_`, in order of first appearance, and `index_`, which maps each
 * MAC to its place there; the two must change together. Update has to be called once per scan,
 * since it counts a missed scan on each call.
 */
#include "cli/device_watch.h"

#include <cstdio>

#include "cli/device_text.h"
#include "cli/output.h"
#include "net/engine.h"

namespace torvik::cli {
namespace {

// The fields a change is reported for, in the order they are listed.
struct ComparedField {
    // Also the field's key in the JSON changes, and what ValueJson compares to recognise the slot,
    // so renaming a field changes the output.
    const char* name;
    FieldValue (*read)(const WatchedDevice&);
};
constexpr ComparedField COMPARED_FIELDS[] = {
    {"name", [](const WatchedDevice& d) { return FieldValue{d.name}; }},
    {"ip_address", [](const WatchedDevice& d) { return FieldValue{d.ip_address}; }},
    {"http_port", [](const WatchedDevice& d) { return FieldValue{d.http_port}; }},
    {"interface_slot", [](const WatchedDevice& d) { return FieldValue{d.interface_slot}; }},
    {"reached_via", [](const WatchedDevice& d) { return FieldValue{d.reached_via}; }},
};

const char* EventName(WatchEvent::Kind kind) {
    switch (kind) {
        case WatchEvent::Kind::Appeared:
            return "appeared";
        case WatchEvent::Kind::Changed:
            return "changed";
        case WatchEvent::Kind::Gone:
            return "gone";
    }
    return "";
}

std::string ValueText(const FieldValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return EscapeForTerminal(*text);
    }
    return std::to_string(std::get<unsigned>(value));
}

// A device reached by unicast has no slot: its interface_slot is null, as in the device object.
nlohmann::ordered_json ValueJson(const std::string& field, const FieldValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return Latin1ToUtf8(*text);
    }
    const unsigned number = std::get<unsigned>(value);
    if (field == "interface_slot" && number == net::UNICAST_SLOT) {
        return nullptr;
    }
    return number;
}

}  // namespace

std::vector<WatchedDevice> WatchedDevices(const protocol::DeviceList& devices) {
    std::vector<WatchedDevice> watched;
    for (std::size_t i = 0; i < devices.Count(); ++i) {
        const long index = static_cast<long>(i);
        const protocol::DEVICE_INFO& record = *devices.RecordAt(index);
        // The JSON object is made now and kept with the copy, so a later Gone event can still show
        // a device that the current list no longer holds.
        WatchedDevice device;
        device.mac = protocol::FormatMac(protocol::MacOf(record));
        device.name = protocol::FieldText(record.name);
        device.ip_address = protocol::FieldText(record.ip_address);
        device.http_port = record.http_port;
        device.interface_slot = record.interface_slot;
        device.reached_via = protocol::ReachedViaName(devices.ReachAt(index).via);
        device.json = DeviceJson(devices, i);
        watched.push_back(std::move(device));
    }
    return watched;
}

std::vector<WatchEvent> DeviceWatch::Update(const std::vector<WatchedDevice>& scan) {
    std::vector<WatchEvent> events;
    // Runs parallel to `known_`: entry i says whether this scan contained device i.
    std::vector<bool> found(known_.size(), false);
    for (const WatchedDevice& device : scan) {
        // For a new MAC this stores `known_.size()`, the very place the push_back below fills; for
        // a known one it changes nothing and yields the stored place. A MAC that occurs twice in
        // one scan is compared the second time with its first record.
        const auto [place, first_time] = index_.try_emplace(device.mac, known_.size());
        if (first_time) {
            events.push_back({WatchEvent::Kind::Appeared, device, {}});
            known_.push_back({device, 0});
            // Must grow along with `known_`, or the second loop would read past its end.
            found.push_back(true);
            continue;
        }
        Known& known = known_[place->second];
        WatchEvent changed{WatchEvent::Kind::Changed, device, {}};
        for (const ComparedField& field : COMPARED_FIELDS) {
            FieldValue from = field.read(known.device);
            FieldValue to = field.read(device);
            if (from != to) {
                changed.changes.push_back({field.name, std::move(from), std::move(to)});
            }
        }
        if (!changed.changes.empty()) {
            events.push_back(std::move(changed));
        }
        // Stored even when no compared field differs, so the JSON stays current. The next scan is
        // compared with this one, not with the first sighting.
        known.device = device;
        // Only misses in a row count towards Gone; one sighting starts the count afresh.
        known.missed = 0;
        found[place->second] = true;
    }

    std::vector<Known> still_known;
    still_known.reserve(known_.size());
    for (std::size_t i = 0; i < known_.size(); ++i) {
        Known& known = known_[i];
        // The count rises only for devices this scan lacked. With `gone_after_` at 3, two misses
        // keep the device and the third reports it gone; if it returns later, it counts as
        // Appeared.
        if (!found[i] && ++known.missed >= gone_after_) {
            // The erase must precede the move below, which takes the MAC away with the device.
            index_.erase(known.device.mac);
            events.push_back({WatchEvent::Kind::Gone, std::move(known.device), {}});
            continue;
        }
        // Places shift when a device is dropped: with A, B and C known and B gone, C moves from 2
        // to 1. The size is read before the push_back, when it equals the new place, and the MAC
        // before the move.
        index_[known.device.mac] = still_known.size();
        still_known.push_back(std::move(known));
    }
    known_ = std::move(still_known);
    return events;
}

std::string FormatUtcTime(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor rounds towards the past, unlike duration_cast, so times before 1970 also fall in the
    // right second and day, and the remainder given to hh_mm_ss is never negative.
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss clock{seconds - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

std::string WatchEventText(const WatchEvent& event, std::chrono::system_clock::time_point time) {
    const WatchedDevice& device = event.device;
    std::string line = FormatUtcTime(time) + ' ' + EventName(event.kind) + ' ' + device.mac + " \"" +
                       EscapeForTerminal(device.name) + '"';
    switch (event.kind) {
        case WatchEvent::Kind::Appeared:
            line += " at " + EscapeForTerminal(device.ip_address) + " port " +
                    std::to_string(device.http_port) + ", slot " + std::to_string(device.interface_slot) +
                    ", " + device.reached_via;
            break;
        case WatchEvent::Kind::Changed:
            for (std::size_t i = 0; i < event.changes.size(); ++i) {
                const FieldChange& change = event.changes[i];
                // Yields, for example, ": name "a" -> "b"" without the inner quotes, and joins
                // further fields with commas.
                line += (i == 0 ? ": " : ", ") + change.field + ' ' + ValueText(change.from) + " -> " +
                        ValueText(change.to);
            }
            break;
        case WatchEvent::Kind::Gone:
            break;
    }
    return line;
}

nlohmann::ordered_json WatchEventJson(const WatchEvent& event, std::chrono::system_clock::time_point time) {
    // Starts as an empty object, so events without changes carry {} and not null.
    nlohmann::ordered_json changes = nlohmann::ordered_json::object();
    for (const FieldChange& change : event.changes) {
        changes[change.field] = {{"from", ValueJson(change.field, change.from)},
                                 {"to", ValueJson(change.field, change.to)}};
    }
    // The library makes an object of a braced list whose elements are all pairs that start with a
    // string; the ordered type keeps the keys in this order.
    return {{"schema_version", JSON_SCHEMA_VERSION},
            {"time", FormatUtcTime(time)},
            {"event", EventName(event.kind)},
            {"device", event.device.json},
            {"changes", std::move(changes)}};
}

}  // namespace torvik::cli

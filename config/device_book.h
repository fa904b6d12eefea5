// The device book: the devices the searches found, remembered in the user's state directory so that they
// can be named (and woken) when they do not answer, by the command line and the window alike.
//   $XDG_STATE_HOME/torvik/devices.json (default ~/.local/state/torvik/devices.json);
//   on Windows %LOCALAPPDATA%\Torvik\devices.json.
//   {"version": 1, "devices": [{"mac": "00:11:22:aa:bb:cc", "name": "Office NAS",
//     "ip_address": "198.18.1.10", "http_port": 80, "reached_via": "broadcast", "reply_from": "198.18.1.10",
//     "first_seen": "2025-01-31T09:05:07Z", "last_seen": "2025-02-03T17:40:12Z"}, ...]}
// most recently seen first. Device text is kept as the device's bytes; the file holds it as UTF-8 with one
// code point per byte (Latin-1), so every byte comes back as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/device_list.h"

namespace torvik::config {

// The most devices the book keeps: those seen most recently.
inline constexpr std::size_t MAX_REMEMBERED_DEVICES = 4096;
// The largest file read as a book. A full book of the widest entries the book writes takes about half of
// it; anything larger is no book this program wrote.
inline constexpr std::size_t MAX_DEVICE_BOOK_BYTES = 4 * 1024 * 1024;

struct RememberedDevice {
    protocol::MacAddress mac{};
    std::string name;        // the device's bytes, at most 32
    std::string ip_address;  // as the device's search reply gave it, at most 15 bytes
    std::uint16_t http_port = 0;
    protocol::DeviceReach reach;
    // Seconds since 1970-01-01 00:00:00 UTC, whole seconds.
    std::int64_t first_seen = 0;
    std::int64_t last_seen = 0;
};

struct DeviceBook {
    std::vector<RememberedDevice> devices;  // most recently seen first; one per MAC
};

// Where the book is kept on this platform (empty when no location can be made out).
std::string DeviceBookPath();

// What reading the book at a path found.
struct DeviceBookRead {
    DeviceBook book;  // empty unless `readable`
    // False when a file is there and could not be read (no permission, not a file): it must not be
    // written over. A missing file is a readable, empty book.
    bool readable = true;
    // Something to tell the person once: why the file could not be read, or that it was no device book
    // and was set aside under another name (the next read then finds no book and starts afresh).
    std::string problem;
};

// Reads the book at `path`. A file that is not a device book (not JSON, not this shape, a field out of
// range, two entries for one MAC, larger than MAX_DEVICE_BOOK_BYTES) is renamed PATH.corrupt-<UTC time>,
// never deleted, and the read gives an empty book. `now` names the set-aside copy.
DeviceBookRead ReadDeviceBook(const std::string& path, std::int64_t now);

// Writes the book to `path` in one step: a new file in the same directory (created when missing), flushed
// to the disk and renamed over the old one, so a reader finds the old book or the new one, never a part.
// Empty, or why it could not be written.
std::string WriteDeviceBook(const std::string& path, const DeviceBook& book);

// Puts the devices of one search into the book, merged by MAC: a device the book has keeps its first_seen
// and takes everything else from the search; a new one is first seen `now`. The search's devices go first,
// in list order, then the others by last_seen, most recent first; beyond MAX_REMEMBERED_DEVICES the least
// recently seen are dropped.
void MergeSearch(DeviceBook& book, const protocol::DeviceList& devices, std::int64_t now);

struct RecordOutcome {
    std::string set_aside;    // the read's problem: the old file was set aside (or could not be read)
    std::string write_error;  // the book could not be written: why
};
// Reads the book at `path`, merges the search's devices into it and writes it back. A book that could
// not be read is left as it is and nothing is written. Nothing at all happens when `path` is empty.
RecordOutcome RecordSearch(const std::string& path, const protocol::DeviceList& devices, std::int64_t now);

enum class ForgetResult { Forgotten, NotRemembered, Failed };
struct ForgetOutcome {
    ForgetResult result = ForgetResult::Failed;
    RememberedDevice forgotten;  // when Forgotten
    std::string problem;         // the read's problem, or why the book could not be written
};
// Removes the device with `mac` from the book at `path`.
ForgetOutcome ForgetDevice(const std::string& path, const protocol::MacAddress& mac, std::int64_t now);

// The remembered devices that `devices` does not list, most recently seen first: those a search did not
// find this time (a Wake dialog offers them).
std::vector<RememberedDevice> RememberedButNotListed(const DeviceBook& book,
                                                     const protocol::DeviceList& devices);

// The current time as the book counts it.
std::int64_t SecondsNow();
// "2025-01-31T09:05:07Z" for `seconds` since the epoch, as the book stores times.
std::string FormatUtcTime(std::int64_t seconds);

}  // namespace torvik::config

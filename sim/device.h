// What a simulated device is and how it misbehaves: the model that a scenario file fills in and that the
// reply builders turn into bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/wire.h"

namespace torvik::sim {

using protocol::MacAddress;

// The requests a device answers, as scenario keys name them ("search", "basic_info", ...).
enum class Command { Search, BasicInfo, NetworkInfo, EntryCount, EntryPage, DiskInfo };
inline constexpr std::size_t COMMAND_KINDS = 6;
inline constexpr std::array<Command, COMMAND_KINDS> ALL_COMMANDS{Command::Search,      Command::BasicInfo,
                                                                 Command::NetworkInfo, Command::EntryCount,
                                                                 Command::EntryPage,   Command::DiskInfo};

std::uint16_t CodeOf(Command command);
const char* KeyOf(Command command);
std::optional<Command> CommandOfCode(std::uint16_t code);

// Raw bytes written over a built reply at `offset` (the reply grows when they reach past its end).
struct ByteOverride {
    std::size_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

// How the device treats one kind of request.
struct Behaviour {
    unsigned delay_ms = 0;
    bool silent = false;
    std::optional<std::size_t> truncate_to;  // the reply cut to this many bytes
    unsigned foreign_before = 0;             // datagrams with other command codes sent first
    std::vector<ByteOverride> overrides;
};

enum class FloodKind { Junk, Foreign, Search };

// A stream of datagrams sent to the requester's address and port when `trigger` arrives, bounded in count
// and in time, whichever ends it first.
struct FloodPlan {
    FloodKind kind = FloodKind::Junk;
    Command trigger = Command::Search;
    unsigned rate_per_second = 1000;
    unsigned count = 1000;
    unsigned duration_ms = 1000;
};

// One disk of the table the device reports; the scenario bounds its texts to their areas.
using Disk = protocol::DiskEntry;

using PageEntry = std::array<std::uint8_t, protocol::PAGE_ENTRY_SIZE>;

// What the search reply says when a request arrived at one particular destination address.
struct SearchIdentity {
    std::optional<std::string> name;
    std::optional<std::string> ip_address;
    std::optional<std::uint16_t> http_port;
};

// Texts are bytes (JSON code points up to U+00FF, one byte each), at most as long as their wire area.
struct Device {
    std::string name;
    MacAddress mac{};
    std::string ip_address;
    std::uint16_t http_port = 80;
    std::string signature = "0101";
    std::string firmware;
    std::string description;
    std::uint8_t info_flag = 0;
    std::string info_text8;
    std::string info_text6;
    std::uint8_t info_code = 0;
    std::uint8_t ip_mode = 0;
    std::string subnet_mask;
    std::string gateway;
    std::string dns_primary;
    std::string dns_secondary;
    std::uint16_t entry_count = 0;
    std::vector<std::vector<PageEntry>> pages;  // page p carries pages[p]; missing pages carry none
    std::vector<Disk> disks;
    std::optional<std::uint8_t> disk_count;  // what the disk reply claims, whatever it carries

    std::array<Behaviour, COMMAND_KINDS> behaviour{};
    bool all_pages_late = false;
    std::vector<unsigned> late_pages;  // a page reply held back until the next page is asked
    std::optional<FloodPlan> flood;
    std::map<std::uint32_t, SearchIdentity> by_destination;  // host-order destination address

    const Behaviour& BehaviourOf(Command command) const {
        return behaviour[static_cast<std::size_t>(command)];
    }
    bool IsPageLate(unsigned page) const;
};

}  // namespace torvik::sim

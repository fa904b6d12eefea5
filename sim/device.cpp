/*
 * Maps the simulator's commands to wire codes and scenario keys, and tells which page replies are
 * held back. CommandOfCode searches ALL_COMMANDS through CodeOf, so the two directions can't drift
 * apart. A new command therefore needs a case in both switches and a place in ALL_COMMANDS.
 */
#include "sim/device.h"

#include <algorithm>

namespace torvik::sim {

std::uint16_t CodeOf(Command command) {
    switch (command) {
        case Command::Search:
            return protocol::CMD_SEARCH;
        case Command::BasicInfo:
            return protocol::CMD_BASIC_INFO;
        case Command::NetworkInfo:
            return protocol::CMD_NETWORK_INFO;
        case Command::EntryCount:
            return protocol::CMD_ENTRY_COUNT;
        case Command::EntryPage:
            return protocol::CMD_ENTRY_PAGE;
        case Command::DiskInfo:
            return protocol::CMD_DISK_INFO;
    }
    // Reached only by a value outside the enumeration; no listed command has code 0.
    return 0;
}

const char* KeyOf(Command command) {
    switch (command) {
        case Command::Search:
            return "search";
        case Command::BasicInfo:
            return "basic_info";
        case Command::NetworkInfo:
            return "network_info";
        case Command::EntryCount:
            return "entry_count";
        case Command::EntryPage:
            return "entry_page";
        case Command::DiskInfo:
            return "disk_info";
    }
    return "";
}

std::optional<Command> CommandOfCode(std::uint16_t code) {
    for (Command command : ALL_COMMANDS) {
        if (CodeOf(command) == code) {
            return command;
        }
    }
    return std::nullopt;
}

bool Device::IsPageLate(unsigned page) const {
    // The flag overrides the list, which needs no particular order because it is searched
    // linearly.
    return all_pages_late || std::find(late_pages.begin(), late_pages.end(), page) != late_pages.end();
}

}  // namespace torvik::sim

#include "cli/progress.h"

#include <span>
#include <string>

#include "protocol/wire.h"

namespace torvik::cli {
namespace {

// What a management request asks for, as the waiting line names it.
const char* AwaitedReply(std::uint16_t command) {
    switch (command) {
        case protocol::CMD_BASIC_INFO:
            return "the basic information";
        case protocol::CMD_NETWORK_INFO:
            return "the network configuration";
        case protocol::CMD_ENTRY_COUNT:
            return "the entry count";
        case protocol::CMD_DISK_INFO:
            return "the disk table";
        default:
            return nullptr;
    }
}

}  // namespace

bool ProgressSocketLayer::SendTo(net::SocketHandle socket, const std::uint8_t* data, std::size_t length,
                                 std::uint32_t address, std::uint16_t port) {
    const std::uint16_t command = protocol::ReadCommand(std::span(data, length));
    if (command == protocol::CMD_SEARCH) {
        if (!search_announced_) {
            progress_ << "Searching for devices ("
                      << (listen_seconds_ == 0 ? "about 1 s" : std::to_string(listen_seconds_) + " s")
                      << ")..." << std::endl;
            search_announced_ = true;
        }
    } else if (command == protocol::CMD_ENTRY_PAGE && length > protocol::MSG_HEADER_SIZE) {
        progress_ << "Waiting for entry page " << unsigned{data[protocol::MSG_HEADER_SIZE]}
                  << " (up to 20 s)..." << std::endl;
    } else if (const char* awaited = AwaitedReply(command)) {
        progress_ << "Waiting for " << awaited << " (up to 20 s)..." << std::endl;
    }
    return sockets_.SendTo(socket, data, length, address, port);
}

}  // namespace torvik::cli

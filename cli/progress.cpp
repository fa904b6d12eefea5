#include "cli/progress.h"

#include <span>
#include <string>

#include "cli/output.h"
#include "protocol/wire.h"

namespace torvik::cli {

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
    } else if (command == protocol::CMD_ENTRY_PAGE
                   ? length > protocol::MSG_HEADER_SIZE
                   : command == protocol::CMD_BASIC_INFO || command == protocol::CMD_NETWORK_INFO ||
                         command == protocol::CMD_ENTRY_COUNT || command == protocol::CMD_DISK_INFO) {
        const unsigned page = command == protocol::CMD_ENTRY_PAGE ? data[protocol::MSG_HEADER_SIZE] : 0;
        progress_ << "Waiting for " << RequestText({command, page}) << " (up to 20 s)..." << std::endl;
    }
    return sockets_.SendTo(socket, data, length, address, port);
}

}  // namespace torvik::cli

// Wake-on-LAN: the magic packet, broadcast where a scan would look for the device.
#include <algorithm>
#include <vector>

#include "net/engine.h"
#include "net/internal.h"
#include "protocol/wire.h"

namespace torvik::net {

// Gathers the distinct broadcast addresses first, then sends one packet to each through a single
// UDP socket. The result has one entry per destination, in the order gathered. It is empty only
// when the socket layer or the socket could not be had, and a message has then been shown.
std::vector<WakeSend> WakeDevice(const NetPorts& ports, const protocol::MacAddress& mac,
                                 const ScanOptions& options) {
    std::vector<std::uint32_t> destinations = {0xFFFFFFFFu};
    // Zero counts as no address. Duplicates are dropped so that two rows on the same network cause
    // one send.
    const auto add = [&destinations](std::uint32_t address) {
        if (address != 0 &&
            std::find(destinations.begin(), destinations.end(), address) == destinations.end()) {
            destinations.push_back(address);
        }
    };
    const auto add_row = [&](const Ipv4Interface& row) {
        if (row.broadcast) {  // a row without one (loopback, point-to-point) has nobody to wake
            add(BroadcastAddressOf(row));
        }
    };
    std::vector<Ipv4Interface> table;
    // A table that cannot be read is not an error here: the limited broadcast and the targets' own
    // addresses remain.
    if (ports.addresses.Read(table)) {
        if (options.chosen_rows) {
            for (const std::size_t row : *options.chosen_rows) {
                if (row < table.size()) {
                    add_row(table[row]);
                }
            }
        } else {
            for (std::size_t row = 0; row < table.size() && row < INTERFACE_SLOTS; ++row) {
                add_row(table[row]);
            }
        }
    }
    for (const ScanTarget& target : options.targets) {
        add(target.broadcast);
    }

    std::vector<WakeSend> sends;
    SocketLayer& sockets = ports.sockets;
    SocketLayerSession layer(ports);
    if (!layer.started()) {
        ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, layer.start_result()));
        return sends;
    }
    OwnedSocket socket(sockets, sockets.OpenUdp());
    if (!socket.valid()) {
        ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, sockets.LastError()));
        return sends;
    }
    // Without this option the system refuses sends to a broadcast address.
    sockets.AllowBroadcast(socket.get());
    const auto packet = protocol::BuildMagicPacket(mac);
    for (const std::uint32_t destination : destinations) {
        const bool sent = sockets.SendTo(socket.get(), packet.data(), packet.size(), destination, WAKE_PORT);
        // The error is fetched before the next send can replace it.
        sends.push_back({destination, sent, sent ? 0 : sockets.LastError()});
    }
    // The socket is closed while the layer is still up.
    socket.Close();
    layer.Release();
    return sends;
}

}  // namespace torvik::net

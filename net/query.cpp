// The detail query of one listed device.
#include <array>
#include <cstdint>
#include <optional>

#include "net/detail_sequence.h"
#include "net/engine.h"
#include "net/internal.h"
#include "protocol/wire.h"

namespace torvik::net {
namespace {

// One query's socket and reply buffer. The decoders only ever see the bytes of the datagram just received.
class Exchange {
  public:
    Exchange(const NetPorts& ports, SocketHandle socket, std::uint32_t destination,
             const protocol::MacAddress& mac)
        : ports_(ports), socket_(socket), destination_(destination), mac_(mac) {}

    // Sends the request for `command` (and `page`), then waits for the datagram that answers it. A request
    // that could not be sent gets no wait: the first such failure of the query is shown with its code.
    std::optional<protocol::ReceivedBytes> Ask(std::uint16_t command, unsigned page) {
        const auto request = protocol::BuildManagementRequest(command, mac_, page);
        if (!ports_.sockets.SendTo(socket_, request.data(), request.size(), destination_,
                                   protocol::PROTOCOL_PORT)) {
            if (!send_failure_shown_) {
                send_failure_shown_ = true;
                ports_.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, ports_.sockets.LastError()));
            }
            return std::nullopt;
        }
        return WaitForReply(command);
    }

  private:
    // An empty read counts only when the wait after it ran its full time, so a live device answers in
    // round-trip time and a silent one still gets exactly QUERY_IDLE_LIMIT counted waits. Datagrams with
    // another code are dropped without a wait. Whatever arrives, the wait ends QUERY_WAIT_LIMIT_MS after
    // the request went out.
    std::optional<protocol::ReceivedBytes> WaitForReply(std::uint16_t command) {
        const std::uint64_t deadline = ports_.waiting.NowMilliseconds() + QUERY_WAIT_LIMIT_MS;
        int empty_reads = 0;
        std::uint32_t source = 0;
        while (ports_.waiting.NowMilliseconds() < deadline) {
            const long length = ports_.sockets.Receive(socket_, buffer_.data(), buffer_.size(), source);
            if (length < 0) {
                if (empty_reads == QUERY_IDLE_LIMIT) {
                    return std::nullopt;
                }
                if (!ports_.waiting.WaitReadable(socket_, IDLE_PAUSE_MS)) {
                    ++empty_reads;
                }
                continue;
            }
            const protocol::ReceivedBytes datagram(buffer_.data(), static_cast<std::size_t>(length));
            if (protocol::IsReplyTo(datagram, command)) {
                return datagram;
            }
        }
        return std::nullopt;
    }

    const NetPorts& ports_;
    SocketHandle socket_;
    std::uint32_t destination_;
    protocol::MacAddress mac_;
    bool send_failure_shown_ = false;
    std::array<std::uint8_t, protocol::DATAGRAM_BUFFER_SIZE> buffer_{};
};

}  // namespace

std::uint32_t QueryDestination(const protocol::DEVICE_INFO& record, const protocol::DeviceReach& reach,
                               const BroadcastTable& broadcast_table) {
    return reach.via == protocol::DeviceReach::Via::Unicast
               ? reach.reply_from
               : DestinationForSlot(record.interface_slot, broadcast_table);
}

DeviceDetails QueryDevice(const NetPorts& ports, const BroadcastTable& broadcast_table,
                          const protocol::DEVICE_INFO& listed, const protocol::DeviceReach& reach,
                          QueryProgress* progress) {
    DetailSequence sequence(listed, reach, progress);

    SocketLayer& sockets = ports.sockets;
    SocketLayerSession layer(ports);
    if (!layer.started()) {
        ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, layer.start_result()));
        return std::move(sequence.details());
    }
    OwnedSocket socket(sockets, sockets.OpenUdp());
    if (!socket.valid()) {
        ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, sockets.LastError()));
        return std::move(sequence.details());
    }
    sockets.SetNonBlocking(socket.get());
    if (!sockets.AllowBroadcast(socket.get())) {
        ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, sockets.LastError()));
    }

    sequence.Begin(ports.waiting.NowMilliseconds());
    const protocol::DEVICE_INFO& record = *sequence.details().record;
    Exchange exchange(ports, socket.get(), QueryDestination(record, reach, broadcast_table),
                      protocol::MacOf(record));
    while (const auto request = sequence.Next(ports.waiting.NowMilliseconds())) {
        if (const auto reply = exchange.Ask(request->command, request->page)) {
            sequence.Answered(*reply);
        } else {
            sequence.Unanswered();
        }
    }

    socket.Close();
    layer.Release();
    return std::move(sequence.details());
}

}  // namespace torvik::net

// The detail query of one listed device.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "net/engine.h"
#include "net/internal.h"
#include "protocol/wire.h"

namespace torvik::net {
namespace {

// One query's socket and reply buffer. The buffer is cleared once per query; the decoders only ever see
// the bytes of the datagram just received.
class Exchange {
  public:
    Exchange(const NetPorts& ports, SocketHandle socket, std::uint32_t destination,
             const protocol::MacAddress& mac, QueryOutcome& outcome)
        : ports_(ports), socket_(socket), destination_(destination), mac_(mac), outcome_(outcome) {}

    // Sends the request for `command` (and `page`), then waits for the datagram that answers it. A request
    // that could not be sent gets no wait: the first such failure of the query is shown with its code.
    std::optional<protocol::ReceivedBytes> Ask(std::uint16_t command, unsigned page = 0) {
        ++outcome_.requests;
        auto reply = SendAndWait(command, page);
        if (!reply) {
            CountUnanswered(command, page);
        }
        return reply;
    }

    // For a request that got no reply, or one that answers another request than the one just sent.
    void CountUnanswered(std::uint16_t command, unsigned page = 0) {
        outcome_.unanswered.push_back({command, page});
    }

  private:
    std::optional<protocol::ReceivedBytes> SendAndWait(std::uint16_t command, unsigned page) {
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
    QueryOutcome& outcome_;
    bool send_failure_shown_ = false;
    std::array<std::uint8_t, protocol::DATAGRAM_BUFFER_SIZE> buffer_{};
};

// The entry pages, into the record's emptied entry list. Page numbers are asked for while a one-byte
// page_index can still carry them; a reply for any later page could never be accepted. A device that
// left two pages in a row unanswered is taken to answer no more of them, and paging ends in time for the
// disk request to get its full wait.
void AskForEntryPages(const NetPorts& ports, Exchange& exchange, std::uint64_t query_started,
                      protocol::DEVICE_INFO& record) {
    if (record.entry_count == 0) {
        return;
    }
    const unsigned pages =
        std::min<unsigned>(record.entry_count / protocol::ENTRIES_PER_PAGE + 1, MAX_ENTRY_PAGES);
    int unanswered_in_a_row = 0;
    for (unsigned page = 0; page < pages && unanswered_in_a_row < QUERY_UNANSWERED_PAGE_LIMIT; ++page) {
        if (ports.waiting.NowMilliseconds() - query_started >= QUERY_PAGING_LIMIT_MS) {
            break;
        }
        auto reply = exchange.Ask(protocol::CMD_ENTRY_PAGE, page);
        if (!reply) {
            ++unanswered_in_a_row;
            continue;
        }
        unanswered_in_a_row = 0;
        const protocol::EntryPage entry_page = protocol::DecodeEntryPageReply(*reply);
        if (entry_page.page_index == page) {
            protocol::AppendEntries(record, entry_page);
        } else {
            exchange.CountUnanswered(protocol::CMD_ENTRY_PAGE, page);
        }
    }
}

}  // namespace

DeviceDetails QueryDevice(const NetPorts& ports, const BroadcastTable& broadcast_table,
                          const protocol::DEVICE_INFO& listed, const protocol::DeviceReach& reach,
                          QueryProgress* progress) {
    DeviceDetails details;
    details.record = protocol::CloneDeviceInfo(listed);
    details.reach = reach;
    protocol::DEVICE_INFO& record = *details.record;

    SocketLayer& sockets = ports.sockets;
    SocketLayerSession layer(ports);
    if (!layer.started()) {
        ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, layer.start_result()));
        return details;
    }
    OwnedSocket socket(sockets, sockets.OpenUdp());
    if (!socket.valid()) {
        ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, sockets.LastError()));
        return details;
    }
    details.outcome.started = true;
    sockets.SetNonBlocking(socket.get());
    if (!sockets.AllowBroadcast(socket.get())) {
        ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, sockets.LastError()));
    }

    const std::uint64_t query_started = ports.waiting.NowMilliseconds();
    // A device found by a request to its own address is asked where its reply came from.
    const std::uint32_t destination = reach.via == protocol::DeviceReach::Via::Unicast
                                          ? reach.reply_from
                                          : DestinationForSlot(record.interface_slot, broadcast_table);
    Exchange exchange(ports, socket.get(), destination, protocol::MacOf(record), details.outcome);

    if (auto reply = exchange.Ask(protocol::CMD_BASIC_INFO)) {
        protocol::DecodeBasicInfoReply(*reply, record);
    }
    if (auto reply = exchange.Ask(protocol::CMD_NETWORK_INFO)) {
        protocol::DecodeNetworkInfoReply(*reply, record);
    }
    if (progress != nullptr) {
        progress->RecordKnown(record);
    }

    if (auto reply = exchange.Ask(protocol::CMD_ENTRY_COUNT)) {
        protocol::DecodeEntryCountReply(*reply, record);
    }
    protocol::ResetEntryList(record);
    AskForEntryPages(ports, exchange, query_started, record);

    if (auto reply = exchange.Ask(protocol::CMD_DISK_INFO)) {
        details.disks = protocol::DecodeDiskInfoReply(*reply);
        details.disks_answered = true;
        if (progress != nullptr) {
            progress->DisksKnown(details.disks);
        }
    }
    if (progress != nullptr) {
        progress->ExchangesEnded();
    }

    socket.Close();
    layer.Release();
    return details;
}

}  // namespace torvik::net

// A scripted socket layer. It records every call in order (in the shared journal, and the sends with
// their bytes), and replays per-socket queues of datagrams and empty reads. UDP sockets are named by
// the order in which they were opened over the fake's life (`udp_index`: the scan's slots are 0-4, a
// query after a scan opens 5), so a test can script a socket before the code under test opens it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "net/ports.h"
#include "tests/fakes/fake_waiting.h"
#include "tests/fakes/journal.h"

namespace torvik::fakes {

using Bytes = std::vector<std::uint8_t>;

// A datagram that reaches the sending socket `delay_ms` after the request that it answers.
struct DelayedDatagram {
    Bytes bytes;
    std::uint64_t delay_ms = 0;
};

struct SentDatagram {
    net::SocketHandle socket = net::INVALID_SOCKET_HANDLE;
    int udp_index = -1;
    Bytes bytes;
    std::uint32_t address = 0;  // host order
    std::uint16_t port = 0;
};

// Journal lines: "Start -> <code>", "Release -> ok|failed", "OpenUdp -> <socket>|invalid",
// "OpenTcp -> <socket>|invalid", "SetNonBlocking <socket>", "AllowBroadcast <socket> -> ok|failed",
// "EnlargeReceiveBuffer <socket> <bytes>", "BindAndListen <socket> <port> <backlog>",
// "SendTo <socket> <a.b.c.d>:<port> <length>[ -> failed]", "Receive <socket> -> <length>|empty|oversized",
// "Close <socket>".
class FakeSocketLayer : public net::SocketLayer {
  public:
    static constexpr net::SocketHandle FIRST_HANDLE = 100;  // handles count up from here, in open order

    FakeSocketLayer(Journal& journal, FakeClock& clock) : journal_(journal), clock_(clock) {}

    // --- Script ---
    int start_result = 0;
    int fail_udp_open_at = -1;  // the udp_index whose OpenUdp fails
    bool fail_tcp_open = false;
    std::set<int> fail_allow_broadcast;  // udp_index values
    bool fail_release = false;
    int last_error = 0;
    unsigned receive_cost_us = 0;  // clock time each Receive takes

    // `source` is the sender's address the read reports (host order).
    void QueueDatagram(int udp_index, Bytes bytes, std::uint32_t source = DEFAULT_SOURCE) {
        QueueDatagramAt(udp_index, std::move(bytes), 0, source);
    }
    // A datagram that can be read from clock time `ready_us` on (until then the socket reads empty); the
    // queue stays in the order of those times.
    void QueueDatagramAt(int udp_index, Bytes bytes, std::uint64_t ready_us,
                         std::uint32_t source = DEFAULT_SOURCE);
    void QueueEmptyRead(int udp_index) { queues_[udp_index].push_back(std::nullopt); }
    static constexpr std::uint32_t DEFAULT_SOURCE = 0xC0A8010Au;  // 192.168.1.10
    // Once the socket's queue is empty, every read takes the next datagram from `source` (never dry).
    void SetEndlessSource(int udp_index, std::function<Bytes()> source) {
        sources_[udp_index] = [source = std::move(source)]() -> std::optional<Bytes> { return source(); };
    }
    // Once the socket's queue is empty, every read asks `source`: a datagram, or nothing (an empty read).
    void SetSource(int udp_index, std::function<std::optional<Bytes>()> source) {
        sources_[udp_index] = std::move(source);
    }
    // Sends for which this answers true fail with `last_error`, and nothing is sent.
    std::function<bool(const SentDatagram&)> fail_send_if;
    // Called on every send; whatever it returns is queued on the sending socket, as a device's replies,
    // sent from the address `reply_source` gives (DEFAULT_SOURCE when it is not set).
    std::function<std::vector<Bytes>(const SentDatagram&)> responder;
    std::function<std::uint32_t(const SentDatagram&)> reply_source;
    // Like `responder`, for replies that take time to come (see QueueDatagramAt).
    std::function<std::vector<DelayedDatagram>(const SentDatagram&)> delayed_responder;

    // --- Observations ---
    std::vector<SentDatagram> sent;
    int start_calls = 0;
    int release_calls = 0;
    // The handle that OpenUdp number `udp_index` returned (INVALID_SOCKET_HANDLE when it failed or never
    // ran).
    net::SocketHandle UdpHandle(int udp_index) const;
    net::SocketHandle TcpHandle() const { return tcp_handle_; }
    std::size_t ReceiveCount(net::SocketHandle socket) const;
    // Sockets opened and not yet closed.
    const std::set<net::SocketHandle>& OpenSockets() const { return open_; }
    // Every Close, in order.
    const std::vector<net::SocketHandle>& Closed() const { return closed_; }
    // Datagrams still queued on a socket.
    std::size_t Pending(int udp_index) const;
    // When the first datagram queued on any of `sockets` can be read (clock microseconds), if any is queued.
    std::optional<std::uint64_t> NextArrivalUs(std::span<const net::SocketHandle> sockets) const;

    // --- SocketLayer ---
    int Start() override;
    bool Release() override;
    net::SocketHandle OpenUdp() override;
    net::SocketHandle OpenTcp() override;
    bool SetNonBlocking(net::SocketHandle socket) override;
    bool AllowBroadcast(net::SocketHandle socket) override;
    bool EnlargeReceiveBuffer(net::SocketHandle socket, int bytes) override;
    bool BindAndListen(net::SocketHandle socket, std::uint16_t port, int backlog) override;
    bool SendTo(net::SocketHandle socket, const std::uint8_t* data, std::size_t length, std::uint32_t address,
                std::uint16_t port) override;
    long Receive(net::SocketHandle socket, std::uint8_t* buffer, std::size_t capacity,
                 std::uint32_t& source_address) override;
    void Close(net::SocketHandle socket) override;
    int LastError() override { return last_error; }
    // "error text <code>", so that a test sees which code a text was asked for.
    std::string ErrorText(int code) override { return "error text " + std::to_string(code); }

  private:
    int UdpIndexOf(net::SocketHandle socket) const;
    void RequireOpen(net::SocketHandle socket, const char* operation) const;

    Journal& journal_;
    FakeClock& clock_;
    net::SocketHandle next_handle_ = FIRST_HANDLE;
    std::vector<net::SocketHandle> udp_handles_;
    net::SocketHandle tcp_handle_ = net::INVALID_SOCKET_HANDLE;
    std::set<net::SocketHandle> open_;
    std::vector<net::SocketHandle> closed_;
    struct Queued {
        Bytes bytes;
        std::uint32_t source = DEFAULT_SOURCE;
        std::uint64_t ready_us = 0;
    };
    std::map<int, std::deque<std::optional<Queued>>> queues_;
    std::map<int, std::function<std::optional<Bytes>()>> sources_;
    std::map<net::SocketHandle, std::size_t> receives_;
};

}  // namespace torvik::fakes

#include "tests/fakes/fake_sockets.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace torvik::fakes {
namespace {

// Written here rather than borrowed from net/, so the journal never repeats a fault of the code under test.
std::string DottedQuad(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

}  // namespace

net::SocketHandle FakeSocketLayer::UdpHandle(int udp_index) const {
    if (udp_index < 0 || static_cast<std::size_t>(udp_index) >= udp_handles_.size()) {
        return net::INVALID_SOCKET_HANDLE;
    }
    return udp_handles_[static_cast<std::size_t>(udp_index)];
}

std::size_t FakeSocketLayer::ReceiveCount(net::SocketHandle socket) const {
    const auto found = receives_.find(socket);
    return found == receives_.end() ? 0 : found->second;
}

std::size_t FakeSocketLayer::Pending(int udp_index) const {
    const auto found = queues_.find(udp_index);
    return found == queues_.end() ? 0 : found->second.size();
}

void FakeSocketLayer::QueueDatagramAt(int udp_index, Bytes bytes, std::uint64_t ready_us,
                                      std::uint32_t source) {
    auto& queue = queues_[udp_index];
    const auto later = std::find_if(
        queue.begin(), queue.end(),
        [ready_us](const std::optional<Queued>& queued) { return queued && queued->ready_us > ready_us; });
    queue.insert(later, Queued{std::move(bytes), source, ready_us});
}

std::optional<std::uint64_t> FakeSocketLayer::NextArrivalUs(
    std::span<const net::SocketHandle> sockets) const {
    std::optional<std::uint64_t> first;
    for (const net::SocketHandle socket : sockets) {
        const auto queue = queues_.find(UdpIndexOf(socket));
        if (queue == queues_.end()) {
            continue;
        }
        for (const auto& queued : queue->second) {
            if (queued) {
                first = std::min(first.value_or(queued->ready_us), queued->ready_us);
                break;
            }
        }
    }
    return first;
}

int FakeSocketLayer::UdpIndexOf(net::SocketHandle socket) const {
    const auto found = std::find(udp_handles_.begin(), udp_handles_.end(), socket);
    return found == udp_handles_.end() ? -1 : static_cast<int>(found - udp_handles_.begin());
}

// A call on a socket that is not open is a fault of the code under test, never a scripted failure.
void FakeSocketLayer::RequireOpen(net::SocketHandle socket, const char* operation) const {
    if (!open_.contains(socket)) {
        throw std::logic_error(std::string(operation) + " on socket " + std::to_string(socket) +
                               ", which is not open");
    }
}

int FakeSocketLayer::Start() {
    ++start_calls;
    journal_.Add("Start -> " + std::to_string(start_result));
    return start_result;
}

bool FakeSocketLayer::Release() {
    ++release_calls;
    journal_.Add(std::string("Release -> ") + (fail_release ? "failed" : "ok"));
    return !fail_release;
}

net::SocketHandle FakeSocketLayer::OpenUdp() {
    const int udp_index = static_cast<int>(udp_handles_.size());
    net::SocketHandle handle = net::INVALID_SOCKET_HANDLE;
    if (udp_index != fail_udp_open_at) {
        handle = next_handle_++;
        open_.insert(handle);
    }
    udp_handles_.push_back(handle);
    journal_.Add("OpenUdp -> " + (handle == net::INVALID_SOCKET_HANDLE ? "invalid" : std::to_string(handle)));
    return handle;
}

net::SocketHandle FakeSocketLayer::OpenTcp() {
    net::SocketHandle handle = net::INVALID_SOCKET_HANDLE;
    if (!fail_tcp_open) {
        handle = next_handle_++;
        open_.insert(handle);
    }
    tcp_handle_ = handle;
    journal_.Add("OpenTcp -> " + (handle == net::INVALID_SOCKET_HANDLE ? "invalid" : std::to_string(handle)));
    return handle;
}

bool FakeSocketLayer::SetNonBlocking(net::SocketHandle socket) {
    RequireOpen(socket, "SetNonBlocking");
    journal_.Add("SetNonBlocking " + std::to_string(socket));
    return true;
}

bool FakeSocketLayer::AllowBroadcast(net::SocketHandle socket) {
    RequireOpen(socket, "AllowBroadcast");
    const bool fails = fail_allow_broadcast.contains(UdpIndexOf(socket));
    journal_.Add("AllowBroadcast " + std::to_string(socket) + (fails ? " -> failed" : " -> ok"));
    return !fails;
}

bool FakeSocketLayer::EnlargeReceiveBuffer(net::SocketHandle socket, int bytes) {
    RequireOpen(socket, "EnlargeReceiveBuffer");
    journal_.Add("EnlargeReceiveBuffer " + std::to_string(socket) + " " + std::to_string(bytes));
    return true;
}

bool FakeSocketLayer::BindAndListen(net::SocketHandle socket, std::uint16_t port, int backlog) {
    RequireOpen(socket, "BindAndListen");
    journal_.Add("BindAndListen " + std::to_string(socket) + " " + std::to_string(port) + " " +
                 std::to_string(backlog));
    return true;
}

bool FakeSocketLayer::SendTo(net::SocketHandle socket, const std::uint8_t* data, std::size_t length,
                             std::uint32_t address, std::uint16_t port) {
    RequireOpen(socket, "SendTo");
    SentDatagram datagram{socket, UdpIndexOf(socket), Bytes(data, data + length), address, port};
    if (fail_send_if && fail_send_if(datagram)) {
        journal_.Add("SendTo " + std::to_string(socket) + " " + DottedQuad(address) + ":" +
                     std::to_string(port) + " " + std::to_string(length) + " -> failed");
        return false;
    }
    journal_.Add("SendTo " + std::to_string(socket) + " " + DottedQuad(address) + ":" + std::to_string(port) +
                 " " + std::to_string(length));
    if (responder) {
        const std::uint32_t source = reply_source ? reply_source(datagram) : DEFAULT_SOURCE;
        for (Bytes& reply : responder(datagram)) {
            QueueDatagram(datagram.udp_index, std::move(reply), source);
        }
    }
    if (delayed_responder) {
        const std::uint32_t source = reply_source ? reply_source(datagram) : DEFAULT_SOURCE;
        for (DelayedDatagram& reply : delayed_responder(datagram)) {
            QueueDatagramAt(datagram.udp_index, std::move(reply.bytes), clock_.now_us + reply.delay_ms * 1000,
                            source);
        }
    }
    sent.push_back(std::move(datagram));
    return true;
}

long FakeSocketLayer::Receive(net::SocketHandle socket, std::uint8_t* buffer, std::size_t capacity,
                              std::uint32_t& source_address) {
    RequireOpen(socket, "Receive");
    ++receives_[socket];
    clock_.now_us += receive_cost_us;
    const int udp_index = UdpIndexOf(socket);
    std::optional<Queued> next;
    auto& queue = queues_[udp_index];
    if (!queue.empty()) {
        // A datagram on its way reads as nothing yet.
        if (!queue.front() || queue.front()->ready_us <= clock_.now_us) {
            next = std::move(queue.front());
            queue.pop_front();
        }
    } else if (const auto source = sources_.find(udp_index); source != sources_.end()) {
        if (std::optional<Bytes> bytes = source->second()) {
            next = Queued{std::move(*bytes)};
        }
    }
    // A datagram longer than the buffer is discarded by the platform and reads as empty.
    if (!next) {
        journal_.Add("Receive " + std::to_string(socket) + " -> empty");
        return -1;
    }
    if (next->bytes.size() > capacity) {
        journal_.Add("Receive " + std::to_string(socket) + " -> oversized");
        return net::RECEIVE_OVERSIZED;
    }
    std::copy(next->bytes.begin(), next->bytes.end(), buffer);
    source_address = next->source;
    journal_.Add("Receive " + std::to_string(socket) + " -> " + std::to_string(next->bytes.size()));
    return static_cast<long>(next->bytes.size());
}

void FakeSocketLayer::Close(net::SocketHandle socket) {
    RequireOpen(socket, "Close");
    open_.erase(socket);
    closed_.push_back(socket);
    journal_.Add("Close " + std::to_string(socket));
}

}  // namespace torvik::fakes

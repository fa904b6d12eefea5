// The discovery scan.
#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "net/engine.h"
#include "net/internal.h"
#include "protocol/wire.h"

namespace torvik::net {
namespace {

// The scan's five sockets. Each is closed when its slot's collection ends; whatever is still open when
// the scan leaves, by any path, is closed here.
class ScanSockets {
  public:
    explicit ScanSockets(SocketLayer& sockets) : sockets_(sockets) { handles_.fill(INVALID_SOCKET_HANDLE); }
    ~ScanSockets() { CloseAll(); }
    ScanSockets(const ScanSockets&) = delete;
    ScanSockets& operator=(const ScanSockets&) = delete;

    SocketHandle& operator[](int slot) { return handles_[static_cast<std::size_t>(slot)]; }

    void Close(int slot) {
        SocketHandle& handle = (*this)[slot];
        if (handle != INVALID_SOCKET_HANDLE) {
            sockets_.Close(handle);
            handle = INVALID_SOCKET_HANDLE;
        }
    }
    void CloseAll() {
        for (int slot = 0; slot < INTERFACE_SLOTS; ++slot) {
            Close(slot);
        }
    }

  private:
    SocketLayer& sockets_;
    std::array<SocketHandle, INTERFACE_SLOTS> handles_;
};

// How long after the requests went out slot `slot`'s collection ends at the latest: slot 0 may listen
// until the later slots' shares begin, each later slot then has a share of its own, and the last share
// ends with the scan's bound.
std::uint64_t CollectionLimitOfSlot(int slot) {
    const auto later_slots = static_cast<std::uint64_t>(INTERFACE_SLOTS - 1 - slot);
    return SCAN_COLLECTION_LIMIT_MS - later_slots * SCAN_LATER_SLOT_SHARE_MS;
}

}  // namespace

void SearchDevices(const NetPorts& ports, BroadcastTable& broadcast_table, protocol::DeviceList& devices) {
    SocketLayer& sockets = ports.sockets;

    SocketLayerSession layer(ports);
    if (!layer.started()) {
        ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, layer.start_result()));
        return;
    }

    {
        ScanSockets scan(sockets);
        // All five are created before any result is tested.
        for (int slot = 0; slot < INTERFACE_SLOTS; ++slot) {
            scan[slot] = sockets.OpenUdp();
        }
        bool all_open = true;
        for (int slot = 0; slot < INTERFACE_SLOTS; ++slot) {
            all_open = all_open && scan[slot] != INVALID_SOCKET_HANDLE;
        }
        if (!all_open) {
            ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, sockets.LastError()));
            return;
        }

        for (int slot = 0; slot < INTERFACE_SLOTS; ++slot) {
            sockets.SetNonBlocking(scan[slot]);
        }
        // While slot 0 waits, the other slots' replies queue up on their own sockets: give them room.
        for (int slot = 0; slot < INTERFACE_SLOTS; ++slot) {
            sockets.EnlargeReceiveBuffer(scan[slot], SCAN_RECEIVE_BUFFER_BYTES);
        }

        // The listen probe on the protocol's TCP port; whether bind or listen succeed does not matter.
        const SocketHandle probe = sockets.OpenTcp();
        if (probe == INVALID_SOCKET_HANDLE) {
            ports.messages.ShowMessage(MSG_SERVER_SOCKET_FAILED);
            return;
        }
        sockets.BindAndListen(probe, protocol::PROTOCOL_PORT, LISTEN_BACKLOG);
        sockets.Close(probe);

        // A slot without an interface sends to 0.0.0.0, which some systems refuse: only a scan none of
        // whose requests left is a failure, reported with the last send's error.
        const auto request = protocol::BuildSearchRequest();
        int requests_sent_count = 0;
        int send_error = 0;
        for (int slot = 0; slot < INTERFACE_SLOTS; ++slot) {
            const auto entry = static_cast<std::size_t>(slot);
            broadcast_table[entry] = GetBroadcastAddress(ports.addresses, slot);
            if (!sockets.AllowBroadcast(scan[slot])) {
                ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, sockets.LastError()));
            }
            if (sockets.SendTo(scan[slot], request.data(), request.size(),
                               DestinationForSlot(slot, broadcast_table), protocol::PROTOCOL_PORT)) {
                ++requests_sent_count;
            } else {
                send_error = sockets.LastError();
            }
        }
        if (requests_sent_count == 0) {
            ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, send_error));
            scan.CloseAll();
            layer.Release();
            return;
        }
        const std::uint64_t requests_sent = ports.waiting.NowMilliseconds();

        // One idle budget for the whole scan: slot 0 spends it listening, the later slots read what has
        // queued up meanwhile and end at their first empty read.
        const std::size_t listed_before = devices.Count();
        std::array<std::uint8_t, protocol::DATAGRAM_BUFFER_SIZE> buffer{};
        int idle_reads = 0;
        for (int slot = 0; slot < INTERFACE_SLOTS; ++slot) {
            const std::uint64_t deadline = requests_sent + CollectionLimitOfSlot(slot);
            while (ports.waiting.NowMilliseconds() < deadline) {
                std::uint32_t source = 0;
                const long length = sockets.Receive(scan[slot], buffer.data(), buffer.size(), source);
                if (length < 0) {
                    if (idle_reads == SCAN_IDLE_LIMIT) {
                        break;
                    }
                    ++idle_reads;
                    ports.waiting.Pause(IDLE_PAUSE_MS);
                    continue;
                }
                const protocol::ReceivedBytes datagram(buffer.data(), static_cast<std::size_t>(length));
                if (!protocol::IsSearchReply(datagram)) {
                    continue;
                }
                auto record =
                    protocol::CreateDeviceFromSearchReply(datagram, static_cast<std::uint8_t>(slot));
                const bool at_limit = devices.Count() - listed_before >= SCAN_DEVICE_LIMIT;
                if (at_limit && !devices.Contains(protocol::MacOf(*record))) {
                    continue;
                }
                devices.AddDevice(std::move(record));
            }
            scan.Close(slot);
        }
    }

    layer.Release();
}

}  // namespace torvik::net

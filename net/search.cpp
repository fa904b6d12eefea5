// The discovery scan.
#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "net/engine.h"
#include "net/internal.h"
#include "protocol/wire.h"

namespace torvik::net {
namespace {

// A socket is read up to this many datagrams at a time before the next one's turn: a burst costs few empty
// reads, and a flood on one socket still leaves the others their turns.
inline constexpr std::size_t DRAIN_BATCH = 64;

// Where a reply was read: the five slots' sockets, then the socket of the unicast requests.
inline constexpr int UNICAST_GROUP = INTERFACE_SLOTS;
inline constexpr int GROUPS = INTERFACE_SLOTS + 1;

// The scan's sockets. Whatever is still open when the scan leaves, by any path, is closed here.
class ScanSockets {
  public:
    explicit ScanSockets(SocketLayer& sockets) : sockets_(sockets) {}
    ~ScanSockets() { CloseAll(); }
    ScanSockets(const ScanSockets&) = delete;
    ScanSockets& operator=(const ScanSockets&) = delete;

    SocketHandle Open() {
        handles_.push_back(sockets_.OpenUdp());
        return handles_.back();
    }
    SocketHandle operator[](int group) const { return handles_[static_cast<std::size_t>(group)]; }
    const std::vector<SocketHandle>& handles() const { return handles_; }
    bool AllOpen() const {
        for (const SocketHandle handle : handles_) {
            if (handle == INVALID_SOCKET_HANDLE) {
                return false;
            }
        }
        return true;
    }
    void CloseAll() {
        for (SocketHandle& handle : handles_) {
            if (handle != INVALID_SOCKET_HANDLE) {
                sockets_.Close(handle);
                handle = INVALID_SOCKET_HANDLE;
            }
        }
    }

  private:
    SocketLayer& sockets_;
    std::vector<SocketHandle> handles_;
};

// The unicast requests still to send, target by target, address by address.
class UnicastPlan {
  public:
    explicit UnicastPlan(const std::vector<ScanTarget>& targets) : targets_(targets) {}
    bool Done() const { return target_ >= targets_.size(); }
    std::size_t target() const { return target_; }
    std::uint32_t address() const { return targets_[target_].first + offset_; }
    void Next() {
        if (++offset_ >= targets_[target_].count) {
            offset_ = 0;
            ++target_;
        }
    }

  private:
    const std::vector<ScanTarget>& targets_;
    std::size_t target_ = 0;
    std::uint32_t offset_ = 0;
};

// The replies taken during the listening window, kept per group until it ends and listed then, so that
// all sockets can be served as their datagrams arrive and the list still comes out in slot order.
class Collection {
  public:
    struct Taken {
        protocol::DeviceInfoPtr record;
        std::uint32_t reply_from = 0;
        std::size_t target = 0;  // which target a unicast reply answered (the first the address falls in)
    };

    Collection(const ScanOptions& options, ScanReport* report) : options_(options), report_(report) {}

    // One datagram read on `group`'s socket.
    void Take(int group, protocol::ReceivedBytes datagram, std::uint32_t source) {
        Note(
            group, [](SlotReport& slot) { ++slot.counts.datagrams; },
            [](TargetReport& target) { ++target.counts.datagrams; }, source);
        if (!protocol::IsSearchReply(datagram)) {
            Note(
                group, [](SlotReport& slot) { ++slot.not_a_search_reply; }, nullptr, source);
            return;
        }
        auto record = protocol::CreateDeviceFromSearchReply(
            datagram, group == UNICAST_GROUP ? UNICAST_SLOT : static_cast<std::uint8_t>(group));
        const auto [seen, first_time] = groups_of_mac_.try_emplace(KeyOf(protocol::MacOf(*record)), 0);
        if (first_time && groups_of_mac_.size() > SCAN_DEVICE_LIMIT) {
            groups_of_mac_.erase(seen);
            Note(
                group, [](SlotReport& slot) { ++slot.over_device_limit; }, nullptr, source);
            return;
        }
        const auto bit = static_cast<std::uint8_t>(1u << group);
        if ((seen->second & bit) != 0) {
            // Heard again where it was heard before: the first reply stands.
            Note(
                group, [](SlotReport& slot) { ++slot.counts.accepted, ++slot.counts.duplicates; },
                [](TargetReport& target) { ++target.counts.accepted, ++target.counts.duplicates; }, source);
            return;
        }
        seen->second |= bit;
        taken_[static_cast<std::size_t>(group)].push_back({std::move(record), source, TargetOf(source)});
    }

    void Oversized(int group) {
        Note(
            group, [](SlotReport& slot) { ++slot.counts.datagrams, ++slot.oversized; },
            [](TargetReport& target) { ++target.counts.datagrams; }, 0);
    }

    // Lists what was taken: the slots in order, then the unicast replies, each in arrival order; a MAC
    // already listed keeps its first record.
    void ListInto(protocol::DeviceList& devices) {
        std::size_t count = 0;
        for (const std::vector<Taken>& group : taken_) {
            count += group.size();
        }
        // The window draws its list once, when the whole burst is in.
        auto batch = devices.BeginBatch(count);
        for (int group = 0; group < GROUPS; ++group) {
            for (Taken& taken : taken_[static_cast<std::size_t>(group)]) {
                const bool listed = devices.Contains(protocol::MacOf(*taken.record));
                const protocol::DeviceReach reach{group == UNICAST_GROUP
                                                      ? protocol::DeviceReach::Via::Unicast
                                                      : protocol::DeviceReach::Via::Broadcast,
                                                  taken.reply_from};
                devices.AddDevice(std::move(taken.record), reach);
                if (report_ == nullptr) {
                    continue;
                }
                ScanCounts& counts = group == UNICAST_GROUP
                                         ? report_->targets[taken.target].counts
                                         : report_->slots[static_cast<std::size_t>(group)].counts;
                ++counts.accepted;
                ++(listed ? counts.duplicates : counts.new_devices);
            }
        }
    }

  private:
    static std::uint64_t KeyOf(const protocol::MacAddress& mac) {
        std::uint64_t key = 0;
        for (const std::uint8_t byte : mac) {
            key = (key << 8) | byte;
        }
        return key;
    }

    std::size_t TargetOf(std::uint32_t source) const {
        for (std::size_t i = 0; i < options_.targets.size(); ++i) {
            const ScanTarget& target = options_.targets[i];
            if (source - target.first < target.count) {
                return i;
            }
        }
        return 0;
    }

    template <typename OnSlot, typename OnTarget>
    void Note(int group, OnSlot on_slot, OnTarget on_target, std::uint32_t source) {
        if (report_ == nullptr) {
            return;
        }
        if (group < INTERFACE_SLOTS) {
            on_slot(report_->slots[static_cast<std::size_t>(group)]);
        } else if constexpr (!std::is_same_v<OnTarget, std::nullptr_t>) {
            if (!report_->targets.empty()) {
                on_target(report_->targets[TargetOf(source)]);
            }
        }
    }

    const ScanOptions& options_;
    ScanReport* report_;
    std::unordered_map<std::uint64_t, std::uint8_t> groups_of_mac_;  // MAC -> groups it was taken on
    std::array<std::vector<Taken>, GROUPS> taken_;
};

// The rows the slots stand for (-1: none), and the report's view of the address table.
std::array<long, INTERFACE_SLOTS> RowsOfSlots(const ScanOptions& options) {
    std::array<long, INTERFACE_SLOTS> rows{};
    for (int slot = 0; slot < INTERFACE_SLOTS; ++slot) {
        rows[static_cast<std::size_t>(slot)] = options.chosen_rows ? -1 : slot;
    }
    if (options.chosen_rows) {
        for (std::size_t i = 0; i < options.chosen_rows->size() && i + 1 < INTERFACE_SLOTS; ++i) {
            rows[i + 1] = static_cast<long>((*options.chosen_rows)[i]);
        }
    }
    return rows;
}

void DescribeAddressTable(AddressTable& addresses, const std::array<long, INTERFACE_SLOTS>& rows,
                          bool rows_chosen, ScanReport& report) {
    std::vector<Ipv4Interface> table;
    report.address_table_read = addresses.Read(table);
    for (std::size_t row = 0; row < table.size(); ++row) {
        bool probed = false;
        for (int slot = 0; slot < INTERFACE_SLOTS; ++slot) {
            if (rows[static_cast<std::size_t>(slot)] == static_cast<long>(row)) {
                report.slots[static_cast<std::size_t>(slot)].interface = table[row];
                probed = true;
            }
        }
        if (!probed) {
            report.not_probed.push_back(
                {table[row], rows_chosen ? NotProbedRow::Why::NotChosen : NotProbedRow::Why::BeyondTheSlots});
        }
    }
}

}  // namespace

void SearchDevices(const NetPorts& ports, BroadcastTable& broadcast_table, protocol::DeviceList& devices,
                   const ScanOptions& options) {
    SocketLayer& sockets = ports.sockets;
    ScanReport* report = options.report;

    SocketLayerSession layer(ports);
    if (!layer.started()) {
        ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, layer.start_result()));
        return;
    }

    {
        ScanSockets scan(sockets);
        // All sockets are created before any result is tested.
        for (int slot = 0; slot < INTERFACE_SLOTS; ++slot) {
            scan.Open();
        }
        if (!options.targets.empty()) {
            scan.Open();
        }
        if (!scan.AllOpen()) {
            ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, sockets.LastError()));
            return;
        }

        for (const SocketHandle socket : scan.handles()) {
            sockets.SetNonBlocking(socket);
        }
        // Replies may arrive in bursts of thousands: give each socket room for them.
        for (const SocketHandle socket : scan.handles()) {
            sockets.EnlargeReceiveBuffer(socket, SCAN_RECEIVE_BUFFER_BYTES);
        }

        // The listen probe on the protocol's TCP port; whether bind or listen succeed does not matter.
        const SocketHandle probe = sockets.OpenTcp();
        if (probe == INVALID_SOCKET_HANDLE) {
            ports.messages.ShowMessage(MSG_SERVER_SOCKET_FAILED);
            return;
        }
        sockets.BindAndListen(probe, protocol::PROTOCOL_PORT, LISTEN_BACKLOG);
        sockets.Close(probe);

        const std::array<long, INTERFACE_SLOTS> rows = RowsOfSlots(options);
        if (report != nullptr) {
            DescribeAddressTable(ports.addresses, rows, options.chosen_rows.has_value(), *report);
            report->targets.clear();
            for (const ScanTarget& target : options.targets) {
                report->targets.push_back({target.text, target.count, 0, 0, {}});
            }
        }

        // A slot without an interface sends to 0.0.0.0, which some systems refuse: only a scan none of
        // whose requests left is a failure, reported with the last send's error.
        const auto request = protocol::BuildSearchRequest();
        int requests_sent = 0;
        int send_error = 0;
        for (int slot = 0; slot < INTERFACE_SLOTS; ++slot) {
            const auto entry = static_cast<std::size_t>(slot);
            broadcast_table[entry] =
                rows[entry] < 0 ? 0 : GetBroadcastAddress(ports.addresses, static_cast<int>(rows[entry]));
            if (!sockets.AllowBroadcast(scan[slot])) {
                ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, sockets.LastError()));
            }
            const std::uint32_t destination = DestinationForSlot(slot, broadcast_table);
            const bool sent = sockets.SendTo(scan[slot], request.data(), request.size(), destination,
                                             protocol::PROTOCOL_PORT);
            if (sent) {
                ++requests_sent;
            } else {
                send_error = sockets.LastError();
            }
            if (report != nullptr) {
                SlotReport& slot_report = report->slots[entry];
                slot_report.destination = destination;
                slot_report.sent = sent;
                slot_report.send_error = sent ? 0 : send_error;
            }
        }
        if (requests_sent == 0 && options.targets.empty()) {
            ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, send_error));
            scan.CloseAll();
            layer.Release();
            return;
        }
        const std::uint64_t deadline = ports.waiting.NowMilliseconds() + SCAN_COLLECTION_LIMIT_MS;

        // Every socket is served as its datagrams arrive: one wait for all of them, then each drained in
        // turn, a datagram at a time, so that no buffer fills while another socket is read and no flood on
        // one starves the others. The listening window ends after SCAN_IDLE_LIMIT full pauses in which
        // nothing arrived, or at the collection bound.
        Collection collection(options, report);
        UnicastPlan unicast(options.targets);
        std::array<std::uint8_t, protocol::DATAGRAM_BUFFER_SIZE> buffer{};
        int idle_pauses = 0;
        unsigned unicast_sent = 0;
        while (ports.waiting.NowMilliseconds() < deadline) {
            for (std::size_t burst = 0; burst < UNICAST_BURST && !unicast.Done(); ++burst, unicast.Next()) {
                const bool sent = sockets.SendTo(scan[UNICAST_GROUP], request.data(), request.size(),
                                                 unicast.address(), protocol::PROTOCOL_PORT);
                if (sent) {
                    ++unicast_sent;
                } else {
                    send_error = sockets.LastError();
                }
                if (report != nullptr) {
                    TargetReport& target = report->targets[unicast.target()];
                    ++(sent ? target.sent : target.send_errors);
                }
            }

            // A socket that read empty is not read again until the next wait says something arrived.
            std::vector<bool> drained(scan.handles().size(), false);
            bool read_any = true;
            while (read_any && ports.waiting.NowMilliseconds() < deadline) {
                read_any = false;
                for (int group = 0; group < static_cast<int>(scan.handles().size()); ++group) {
                    if (drained[static_cast<std::size_t>(group)]) {
                        continue;
                    }
                    for (std::size_t read = 0;
                         read < DRAIN_BATCH && ports.waiting.NowMilliseconds() < deadline; ++read) {
                        std::uint32_t source = 0;
                        const long length =
                            sockets.Receive(scan[group], buffer.data(), buffer.size(), source);
                        if (length == RECEIVE_OVERSIZED) {
                            collection.Oversized(group);
                        } else if (length >= 0) {
                            collection.Take(
                                group,
                                protocol::ReceivedBytes(buffer.data(), static_cast<std::size_t>(length)),
                                source);
                        } else {
                            drained[static_cast<std::size_t>(group)] = true;
                            break;
                        }
                        read_any = true;
                    }
                }
            }

            if (!unicast.Done()) {
                continue;
            }
            const std::uint64_t now = ports.waiting.NowMilliseconds();
            if (idle_pauses == SCAN_IDLE_LIMIT || now >= deadline) {
                break;
            }
            const auto pause = static_cast<unsigned>(std::min<std::uint64_t>(IDLE_PAUSE_MS, deadline - now));
            if (!ports.waiting.WaitAnyReadable(scan.handles(), pause)) {
                ++idle_pauses;
            }
        }
        scan.CloseAll();
        collection.ListInto(devices);
        if (requests_sent == 0 && unicast_sent == 0) {
            ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, send_error));
        }
    }

    layer.Release();
}

}  // namespace torvik::net

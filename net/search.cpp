// The discovery scan.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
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

// What one group of the scan (a slot, or the unicast requests) read and took, kept while the scan runs
// whether or not a report was asked for, and copied into the report once, when the scan ends.
struct GroupCounts {
    ScanCounts counts;
    unsigned not_a_search_reply = 0;
    unsigned oversized = 0;
    unsigned over_device_limit = 0;
};

// One discovery scan, in its phases: open the sockets, send the broadcasts, listen (sending the unicast
// requests in bursts meanwhile), list what was taken.
class ScanRun {
  public:
    ScanRun(const NetPorts& ports, BroadcastTable& broadcast_table, const ScanOptions& options)
        : ports_(ports),
          sockets_(ports.sockets),
          broadcast_table_(broadcast_table),
          options_(options),
          scan_(ports.sockets),
          rows_(RowsOfSlots(options)),
          unicast_(options.targets),
          target_counts_(options.targets.size()),
          target_sends_(options.targets.size()) {}

    void CloseSockets() { scan_.CloseAll(); }

    // The slots' sockets, the unicast one when there are targets, and the listen probe. False after
    // saying what failed.
    bool OpenSockets() {
        // All sockets are created before any result is tested.
        for (int slot = 0; slot < INTERFACE_SLOTS; ++slot) {
            scan_.Open();
        }
        if (!options_.targets.empty()) {
            scan_.Open();
        }
        if (!scan_.AllOpen()) {
            ports_.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, sockets_.LastError()));
            return false;
        }
        for (const SocketHandle socket : scan_.handles()) {
            sockets_.SetNonBlocking(socket);
        }
        // Replies may arrive in bursts of thousands: give each socket room for them.
        for (const SocketHandle socket : scan_.handles()) {
            sockets_.EnlargeReceiveBuffer(socket, SCAN_RECEIVE_BUFFER_BYTES);
        }

        // The listen probe on the protocol's TCP port; whether bind or listen succeed does not matter.
        const SocketHandle probe = sockets_.OpenTcp();
        if (probe == INVALID_SOCKET_HANDLE) {
            ports_.messages.ShowMessage(MSG_SERVER_SOCKET_FAILED);
            return false;
        }
        sockets_.BindAndListen(probe, protocol::PROTOCOL_PORT, LISTEN_BACKLOG);
        sockets_.Close(probe);
        return true;
    }

    // The address table as the report describes it: which row each slot stands for, and the rest.
    void DescribeAddressTable() {
        address_table_read_ = ports_.addresses.Read(table_);
        described_ = true;
    }

    // One search request per slot, the broadcast table rewritten on the way. A slot without an interface
    // sends to 0.0.0.0, which some systems refuse and none sends to a network: such a request never counts
    // as one that left. Only a scan none of whose requests left is a failure, reported with the last
    // failed send's error. False when the scan ends here.
    bool SendBroadcasts() {
        for (int slot = 0; slot < INTERFACE_SLOTS; ++slot) {
            const auto entry = static_cast<std::size_t>(slot);
            broadcast_table_[entry] =
                rows_[entry] < 0 ? 0 : GetBroadcastAddress(ports_.addresses, static_cast<int>(rows_[entry]));
            if (!sockets_.AllowBroadcast(scan_[slot])) {
                ports_.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, sockets_.LastError()));
            }
            SlotSend& send = slot_sends_[entry];
            send.destination = DestinationForSlot(slot, broadcast_table_);
            send.sent = sockets_.SendTo(scan_[slot], request_.data(), request_.size(), send.destination,
                                        protocol::PROTOCOL_PORT);
            if (send.sent) {
                broadcasts_sent_ += send.destination != 0 ? 1 : 0;
            } else {
                send_error_ = sockets_.LastError();
                send.error = send_error_;
            }
        }
        if (broadcasts_sent_ == 0 && options_.targets.empty()) {
            ports_.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, send_error_));
            return false;
        }
        return true;
    }

    // The listening window. Every socket is served as its datagrams arrive: one wait for all of them, then
    // each drained in turn, so that no buffer fills while another socket is read and no flood on one
    // starves the others. It ends after SCAN_IDLE_LIMIT full pauses in which nothing arrived, or, when the
    // options ask for a time, once that time has passed; at the latest at the collection bound.
    void Listen() {
        const std::uint64_t started = ports_.waiting.NowMilliseconds();
        const std::uint64_t deadline = started + std::max(SCAN_COLLECTION_LIMIT_MS, options_.listen_ms);
        const std::uint64_t window_end = started + options_.listen_ms;
        int idle_pauses = 0;
        while (ports_.waiting.NowMilliseconds() < deadline) {
            SendUnicastBurst();
            Drain(deadline);
            if (!unicast_.Done()) {
                continue;
            }
            const std::uint64_t now = ports_.waiting.NowMilliseconds();
            const bool over = options_.listen_ms > 0 ? now >= window_end : idle_pauses == SCAN_IDLE_LIMIT;
            if (over || now >= deadline) {
                break;
            }
            const std::uint64_t end = options_.listen_ms > 0 ? window_end : deadline;
            const auto pause = static_cast<unsigned>(std::min<std::uint64_t>(IDLE_PAUSE_MS, end - now));
            if (!ports_.waiting.WaitAnyReadable(scan_.handles(), pause)) {
                ++idle_pauses;
            }
        }
        listened_ms_ = ports_.waiting.NowMilliseconds() - started;
        scan_.CloseAll();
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
                CountAccepted(group, taken.target, listed);
            }
        }
    }

    // Whether any request left, broadcast or unicast, and the last send's error when none did.
    bool AnyRequestSent() const { return broadcasts_sent_ > 0 || unicast_sent_ > 0; }
    int send_error() const { return send_error_; }

    void CopyInto(ScanReport& report) const {
        report = ScanReport{};
        report.listened_ms = listened_ms_;
        if (described_) {
            report.address_table_read = address_table_read_;
            for (std::size_t row = 0; row < table_.size(); ++row) {
                bool probed = false;
                for (int slot = 0; slot < INTERFACE_SLOTS; ++slot) {
                    if (rows_[static_cast<std::size_t>(slot)] == static_cast<long>(row)) {
                        report.slots[static_cast<std::size_t>(slot)].interface = table_[row];
                        probed = true;
                    }
                }
                if (!probed) {
                    report.not_probed.push_back({table_[row], options_.chosen_rows
                                                                  ? NotProbedRow::Why::NotChosen
                                                                  : NotProbedRow::Why::BeyondTheSlots});
                }
            }
        }
        for (std::size_t slot = 0; slot < INTERFACE_SLOTS; ++slot) {
            SlotReport& out = report.slots[slot];
            const GroupCounts& counts = slot_counts_[slot];
            out.destination = slot_sends_[slot].destination;
            out.sent = slot_sends_[slot].sent && out.destination != 0;
            out.send_error = slot_sends_[slot].error;
            if (!slot_sends_[slot].sent) {
                out.send_error_text = sockets_.ErrorText(out.send_error);
            }
            out.counts = counts.counts;
            out.not_a_search_reply = counts.not_a_search_reply;
            out.oversized = counts.oversized;
            out.over_device_limit = counts.over_device_limit;
        }
        for (std::size_t i = 0; i < options_.targets.size(); ++i) {
            // Of what the unicast socket read, the report shows each target's datagrams and accepted replies.
            const TargetSends& sends = target_sends_[i];
            report.targets.push_back({options_.targets[i].text, options_.targets[i].count, sends.sent,
                                      sends.errors, sends.error,
                                      sends.errors > 0 ? sockets_.ErrorText(sends.error) : std::string(),
                                      target_counts_[i].counts});
        }
        report.foreign_sender = foreign_sender_;
    }

  private:
    struct SlotSend {
        std::uint32_t destination = 0;
        bool sent = false;
        int error = 0;
    };
    struct TargetSends {
        unsigned sent = 0;
        unsigned errors = 0;
        int error = 0;  // of the last failed send
    };
    struct Taken {
        protocol::DeviceInfoPtr record;
        std::uint32_t reply_from = 0;
        std::size_t target = 0;  // which target a unicast reply answered (the first the address falls in)
    };

    void SendUnicastBurst() {
        for (std::size_t burst = 0; burst < UNICAST_BURST && !unicast_.Done(); ++burst, unicast_.Next()) {
            const bool sent = sockets_.SendTo(scan_[UNICAST_GROUP], request_.data(), request_.size(),
                                              unicast_.address(), protocol::PROTOCOL_PORT);
            TargetSends& target = target_sends_[unicast_.target()];
            if (sent) {
                ++unicast_sent_;
                ++target.sent;
            } else {
                send_error_ = sockets_.LastError();
                ++target.errors;
                target.error = send_error_;
            }
        }
    }

    // Reads the sockets until none has anything left. A socket that read empty is not read again until
    // the next wait says something arrived.
    void Drain(std::uint64_t deadline) {
        std::vector<bool> drained(scan_.handles().size(), false);
        bool read_any = true;
        while (read_any && ports_.waiting.NowMilliseconds() < deadline) {
            read_any = false;
            for (int group = 0; group < static_cast<int>(scan_.handles().size()); ++group) {
                if (drained[static_cast<std::size_t>(group)]) {
                    continue;
                }
                for (std::size_t read = 0; read < DRAIN_BATCH && ports_.waiting.NowMilliseconds() < deadline;
                     ++read) {
                    std::uint32_t source = 0;
                    const long length =
                        sockets_.Receive(scan_[group], buffer_.data(), buffer_.size(), source);
                    if (length < 0 && length != RECEIVE_OVERSIZED) {
                        drained[static_cast<std::size_t>(group)] = true;
                        break;
                    }
                    read_any = true;
                    std::size_t target = 0;
                    if (group == UNICAST_GROUP) {
                        const std::optional<std::size_t> asked = TargetOf(source);
                        if (!asked) {
                            // Anyone can send to the port a request left from: only the targets were asked.
                            ++foreign_sender_;
                            continue;
                        }
                        target = *asked;
                    }
                    if (length == RECEIVE_OVERSIZED) {
                        GroupCounts& counts = Counts(group, target);
                        ++counts.counts.datagrams;
                        ++counts.oversized;
                    } else {
                        Take(group, protocol::ReceivedBytes(buffer_.data(), static_cast<std::size_t>(length)),
                             source, target);
                    }
                }
            }
        }
    }

    // One datagram read on `group`'s socket (for the unicast socket, from `target`). Replies are kept per
    // group until the window ends, so that all sockets can be served as their datagrams arrive and the list
    // still comes out in slot order.
    void Take(int group, protocol::ReceivedBytes datagram, std::uint32_t source, std::size_t target) {
        GroupCounts& counts = Counts(group, target);
        ++counts.counts.datagrams;
        if (!protocol::IsSearchReply(datagram)) {
            ++counts.not_a_search_reply;
            return;
        }
        auto record = protocol::CreateDeviceFromSearchReply(
            datagram, group == UNICAST_GROUP ? UNICAST_SLOT : static_cast<std::uint8_t>(group));
        const auto [seen, first_time] =
            groups_of_mac_.try_emplace(protocol::MacKey(protocol::MacOf(*record)), 0);
        if (first_time && groups_of_mac_.size() > SCAN_DEVICE_LIMIT) {
            groups_of_mac_.erase(seen);
            ++counts.over_device_limit;
            return;
        }
        const auto bit = static_cast<std::uint8_t>(1u << group);
        if ((seen->second & bit) != 0) {
            // Heard again where it was heard before: the first reply stands.
            CountAccepted(group, target, true);
            return;
        }
        seen->second |= bit;
        taken_[static_cast<std::size_t>(group)].push_back({std::move(record), source, target});
    }

    // Where a datagram read on `group` is counted: its slot, or the target it answered.
    GroupCounts& Counts(int group, std::size_t target) {
        if (group < INTERFACE_SLOTS) {
            return slot_counts_[static_cast<std::size_t>(group)];
        }
        return target_counts_[target];
    }

    // Every accepted search reply is counted here, once: as a duplicate when its MAC was heard before on
    // the same group or is already listed, else as a new device.
    void CountAccepted(int group, std::size_t target, bool duplicate) {
        ScanCounts& counts = group == UNICAST_GROUP ? target_counts_[target].counts
                                                    : slot_counts_[static_cast<std::size_t>(group)].counts;
        ++counts.accepted;
        ++(duplicate ? counts.duplicates : counts.new_devices);
    }

    // The first target whose probed addresses hold `source`, or nothing when no target does or when no
    // device answers from such an address: 0.0.0.0/8, loopback, multicast, the limited broadcast, or the
    // broadcast address of a target block (which a single-address target inside it may name).
    std::optional<std::size_t> TargetOf(std::uint32_t source) const {
        const std::uint32_t first_octet = source >> 24;
        if (first_octet == 0 || first_octet == 127 || (first_octet & 0xF0) == 0xE0 || source == 0xFFFFFFFFu) {
            return std::nullopt;
        }
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < options_.targets.size(); ++i) {
            const ScanTarget& target = options_.targets[i];
            if (target.broadcast == source && target.broadcast - target.first >= target.count) {
                return std::nullopt;
            }
            if (!found && source - target.first < target.count) {
                found = i;
            }
        }
        return found;
    }

    const NetPorts& ports_;
    SocketLayer& sockets_;
    BroadcastTable& broadcast_table_;
    const ScanOptions& options_;
    ScanSockets scan_;
    const std::array<long, INTERFACE_SLOTS> rows_;
    const decltype(protocol::BuildSearchRequest()) request_ = protocol::BuildSearchRequest();
    UnicastPlan unicast_;
    std::array<std::uint8_t, protocol::DATAGRAM_BUFFER_SIZE> buffer_{};

    std::vector<Ipv4Interface> table_;
    std::uint64_t listened_ms_ = 0;
    bool described_ = false;
    bool address_table_read_ = false;
    std::array<SlotSend, INTERFACE_SLOTS> slot_sends_{};
    int broadcasts_sent_ = 0;
    unsigned unicast_sent_ = 0;
    int send_error_ = 0;
    std::array<GroupCounts, INTERFACE_SLOTS> slot_counts_{};
    std::vector<GroupCounts> target_counts_;  // what the unicast socket read, by the target it answered
    std::vector<TargetSends> target_sends_;
    unsigned foreign_sender_ = 0;  // unicast datagrams from where no request went
    std::unordered_map<std::uint64_t, std::uint8_t> groups_of_mac_;  // MAC -> groups it was taken on
    std::array<std::vector<Taken>, GROUPS> taken_;
};

}  // namespace

bool ScanReport::AnyRequestSent() const {
    return std::any_of(slots.begin(), slots.end(), [](const SlotReport& slot) { return slot.sent; }) ||
           std::any_of(targets.begin(), targets.end(),
                       [](const TargetReport& target) { return target.sent > 0; });
}

bool SearchDevices(const NetPorts& ports, BroadcastTable& broadcast_table, protocol::DeviceList& devices,
                   const ScanOptions& options) {
    SocketLayerSession layer(ports);
    if (!layer.started()) {
        ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, layer.start_result()));
        return false;
    }
    ScanRun run(ports, broadcast_table, options);
    if (!run.OpenSockets()) {
        return false;
    }
    if (options.report != nullptr) {
        run.DescribeAddressTable();
    }
    if (run.SendBroadcasts()) {
        run.Listen();
        // What arrives when no request left answers nobody's question: a failed scan lists nothing.
        if (run.AnyRequestSent()) {
            run.ListInto(devices);
        } else {
            ports.messages.ShowMessage(WithErrorCode(MSG_NETWORK_FAILED, run.send_error()));
        }
    } else {
        run.CloseSockets();
    }
    if (options.report != nullptr) {
        run.CopyInto(*options.report);
    }
    layer.Release();
    return run.AnyRequestSent();
}

}  // namespace torvik::net

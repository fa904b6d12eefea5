// The detail queries of a fleet, side by side. One thread drives them all: each query is a DetailSequence
// with a socket of its own (the kernel keeps the replies of different queries apart), and one wait watches
// every socket in flight. The ports are not thread-safe and need not be: nothing here runs in parallel,
// the waiting does.
#include "net/fleet_query.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "net/detail_sequence.h"
#include "net/internal.h"
#include "protocol/wire.h"

namespace torvik::net {
namespace {

// Datagrams read from one socket in one turn: a query whose socket is flooded lets the others have theirs.
constexpr int READS_PER_TURN = 64;

class FleetRun {
  public:
    FleetRun(const NetPorts& ports, const BroadcastTable& broadcast_table,
             const protocol::DeviceList& devices, const FleetOptions& options)
        : ports_(ports),
          broadcast_table_(broadcast_table),
          devices_(devices),
          options_(options),
          in_flight_limit_(std::clamp(options.in_flight, 1u, MAX_QUERIES_IN_FLIGHT)),
          results_(devices.Count()) {}

    std::vector<DeviceDetails> Run() {
        SocketLayerSession layer(ports_);
        if (!layer.started()) {
            Show(WithErrorCode(MSG_NETWORK_FAILED, layer.start_result()));
        } else {
            RunQueries();
            layer.Release();
        }
        // What never started keeps the listed record.
        for (std::size_t index = 0; index < results_.size(); ++index) {
            if (results_[index].record == nullptr) {
                const long listed = static_cast<long>(index);
                results_[index].record = protocol::CloneDeviceInfo(*devices_.RecordAt(listed));
                results_[index].reach = devices_.ReachAt(listed);
            }
        }
        return std::move(results_);
    }

  private:
    struct Query {
        Query(SocketLayer& sockets, std::size_t listed_index, const protocol::DEVICE_INFO& listed,
              const protocol::DeviceReach& reach)
            : index(listed_index), sequence(listed, reach, nullptr), socket(sockets, sockets.OpenUdp()) {}
        std::size_t index;
        DetailSequence sequence;
        OwnedSocket socket;
        std::uint32_t destination = 0;
        protocol::MacAddress mac{};
        std::uint16_t awaited = 0;  // the command of the request in flight
        std::uint64_t deadline = 0;
        int empty_reads = 0;
        // When the pause that runs began: the request went out, a datagram arrived, or a full pause was
        // counted. Nothing has arrived on this query's socket since.
        std::uint64_t quiet_since = 0;
    };

    // The fleet's clock. A wait that says it ran its full time ran it, whatever the platform's clock says:
    // a stop makes the waits return at once, and the queries then run out as a lone query would.
    std::uint64_t Now() const { return ports_.waiting.NowMilliseconds() + clock_offset_; }

    void RunQueries() {
        std::size_t next = 0;
        for (;;) {
            if (options_.stop_requested && options_.stop_requested()) {
                for (auto& query : in_flight_) {
                    query->sequence.Abandon();
                }
                FinishOver();
                return;
            }
            while (in_flight_.size() < in_flight_limit_ && next < results_.size()) {
                Start(next++);
            }
            if (in_flight_.empty()) {
                return;
            }
            WaitForAny();
        }
    }

    void Start(std::size_t index) {
        SocketLayer& sockets = ports_.sockets;
        const long listed = static_cast<long>(index);
        auto query =
            std::make_unique<Query>(sockets, index, *devices_.RecordAt(listed), devices_.ReachAt(listed));
        if (!query->socket.valid()) {
            Show(WithErrorCode(MSG_NETWORK_FAILED, sockets.LastError()));
            Finish(*query);
            return;
        }
        sockets.SetNonBlocking(query->socket.get());
        if (!sockets.AllowBroadcast(query->socket.get())) {
            Show(WithErrorCode(MSG_NETWORK_FAILED, sockets.LastError()));
        }
        query->sequence.Begin(Now());
        const protocol::DEVICE_INFO& record = *query->sequence.details().record;
        query->destination = QueryDestination(record, devices_.ReachAt(listed), broadcast_table_);
        query->mac = protocol::MacOf(record);
        SendNext(*query);
        Serve(*query);  // a reply may be there at once
        if (query->sequence.Over()) {
            Finish(*query);
        } else {
            in_flight_.push_back(std::move(query));
        }
    }

    // Sends the query's next request; a request that cannot be sent goes unanswered without a wait.
    void SendNext(Query& query) {
        while (const auto request = query.sequence.Next(Now())) {
            const auto bytes = protocol::BuildManagementRequest(request->command, query.mac, request->page);
            if (ports_.sockets.SendTo(query.socket.get(), bytes.data(), bytes.size(), query.destination,
                                      protocol::PROTOCOL_PORT)) {
                query.awaited = request->command;
                query.deadline = Now() + QUERY_WAIT_LIMIT_MS;
                query.empty_reads = 0;
                query.quiet_since = Now();
                return;
            }
            Show(WithErrorCode(MSG_NETWORK_FAILED, ports_.sockets.LastError()));
            query.sequence.Unanswered();
        }
    }

    void GiveUpOnRequest(Query& query) {
        query.sequence.Unanswered();
        SendNext(query);
    }

    // Reads the query's socket until it comes back empty, taking the reply it awaits and moving on to the
    // next request, as a lone query's wait does: datagrams with another code are dropped; an empty read
    // after full pauses of silence counts them; the request is given up after QUERY_IDLE_LIMIT of them, or
    // at its deadline whatever arrives.
    void Serve(Query& query) {
        int reads = 0;
        while (!query.sequence.Over()) {
            const std::uint64_t now = Now();
            if (now >= query.deadline) {
                GiveUpOnRequest(query);
                continue;
            }
            if (reads++ == READS_PER_TURN) {
                return;
            }
            std::uint32_t source = 0;
            const long length =
                ports_.sockets.Receive(query.socket.get(), buffer_.data(), buffer_.size(), source);
            if (length >= 0 || length == RECEIVE_OVERSIZED) {
                query.quiet_since = now;  // something came: the pause starts again
            }
            if (length < 0) {
                const std::uint64_t full_pauses = (now - query.quiet_since) / IDLE_PAUSE_MS;
                if (full_pauses > 0) {
                    query.empty_reads = static_cast<int>(
                        std::min<std::uint64_t>(QUERY_IDLE_LIMIT, query.empty_reads + full_pauses));
                    query.quiet_since += full_pauses * IDLE_PAUSE_MS;
                }
                if (query.empty_reads == QUERY_IDLE_LIMIT) {
                    GiveUpOnRequest(query);
                    continue;
                }
                return;
            }
            const protocol::ReceivedBytes datagram(buffer_.data(), static_cast<std::size_t>(length));
            if (protocol::IsReplyTo(datagram, query.awaited)) {
                query.sequence.Answered(datagram);
                SendNext(query);
            }
        }
    }

    // One wait on every socket in flight, until a datagram arrives on any of them or the first pause that
    // runs has run its full time; then every query that has something to do is served.
    void WaitForAny() {
        std::vector<SocketHandle> sockets;
        sockets.reserve(in_flight_.size());
        std::uint64_t wait_ms = IDLE_PAUSE_MS;
        const std::uint64_t before = Now();
        for (const auto& query : in_flight_) {
            sockets.push_back(query->socket.get());
            const std::uint64_t quiet = before - query->quiet_since;
            wait_ms = std::min(wait_ms, quiet >= IDLE_PAUSE_MS ? 0 : IDLE_PAUSE_MS - quiet);
        }
        const bool any = ports_.waiting.WaitSomeReadable(sockets, static_cast<unsigned>(wait_ms), readable_);
        const std::uint64_t waited = Now() - before;
        if (!any && waited < wait_ms) {
            clock_offset_ += wait_ms - waited;
        }
        // A socket with nothing to read is read only when its pause has run out or its request's time is up:
        // the read would come back empty.
        const std::uint64_t now = Now();
        for (std::size_t i = 0; i < in_flight_.size(); ++i) {
            Query& query = *in_flight_[i];
            if (readable_[i] || now - query.quiet_since >= IDLE_PAUSE_MS || now >= query.deadline) {
                Serve(query);
            }
        }
        FinishOver();
    }

    void FinishOver() {
        for (auto& query : in_flight_) {
            if (query->sequence.Over()) {
                Finish(*query);
            }
        }
        std::erase_if(in_flight_, [](const auto& query) { return query->sequence.Over(); });
    }

    void Finish(Query& query) {
        query.socket.Close();
        DeviceDetails& details = results_[query.index];
        details = std::move(query.sequence.details());
        if (options_.query_ended) {
            options_.query_ended(query.index, details);
        }
    }

    // A network that fails fails every query alike: each text is shown once.
    void Show(const std::string& text) {
        if (shown_.insert(text).second) {
            ports_.messages.ShowMessage(text);
        }
    }

    const NetPorts& ports_;
    const BroadcastTable& broadcast_table_;
    const protocol::DeviceList& devices_;
    const FleetOptions& options_;
    const unsigned in_flight_limit_;
    std::vector<DeviceDetails> results_;
    std::vector<std::unique_ptr<Query>> in_flight_;
    std::uint64_t clock_offset_ = 0;
    std::set<std::string> shown_;
    std::vector<bool> readable_;  // of the latest wait, per query in flight
    std::array<std::uint8_t, protocol::DATAGRAM_BUFFER_SIZE> buffer_{};
};

}  // namespace

std::vector<DeviceDetails> QueryDevices(const NetPorts& ports, const BroadcastTable& broadcast_table,
                                        const protocol::DeviceList& devices, const FleetOptions& options) {
    return FleetRun(ports, broadcast_table, devices, options).Run();
}

}  // namespace torvik::net

/*
 * Receives requests on one UDP socket, works out what each simulated device sends back, and sends
 * it when it falls due, all in a single loop without threads. Handling a request sends nothing
 * itself: replies and floods go into the outbox with a due time in monotonic microseconds, and the
 * sending step at the top of the next round takes them out. The wait between rounds lasts until
 * the earliest outbox work, an incoming datagram or a stop signal. Opening must succeed before the
 * loop runs, since the loop relies on the bound socket.
 */
#include "sim/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <vector>

#include "sim/outbox.h"
#include "sim/replies.h"

namespace torvik::sim {

namespace {

// Written by the signal handler and read by the loop, hence the volatile sig_atomic_t. Nothing
// sets it back to 0, so a stop request holds for the rest of the process.
volatile std::sig_atomic_t stop_requested = 0;

extern "C" void RequestStop(int) {
    stop_requested = 1;
}

// Scheduling uses the monotonic clock, so setting the system time neither delays nor hurries a
// planned reply. The nanoseconds are cut, not rounded: 5 s and 1999 ns give 5000001.
std::uint64_t NowMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

std::string FormatEndpoint(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

std::string FormatAddress(std::uint32_t host_order) {
    in_addr address{};
    address.s_addr = htonl(host_order);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Wall time for the log only, printed as a bare JSON number. The six-digit padding matters: 7
// microseconds past the second must read .000007, not .7.
std::string WallClockSeconds() {
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    char text[32] = "";
    std::snprintf(text, sizeof text, "%lld.%06ld", static_cast<long long>(wall.tv_sec), wall.tv_nsec / 1000);
    return text;
}

// Two lowercase digits per byte, high half first: 0xA5 becomes "a5".
std::string Hex(const std::uint8_t* bytes, std::size_t length) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        text.push_back(DIGITS[bytes[i] >> 4]);
        text.push_back(DIGITS[bytes[i] & 0x0F]);
    }
    return text;
}

// A page reply held back until the device is asked for another page.
struct HeldPage {
    sockaddr_in to{};
    Datagram bytes;
};

// Keeps references to the scenario and the options, so both must outlive it. A device is known by
// its index in the scenario's list, which also selects its held page.
class Server {
  public:
    Server(const Scenario& scenario, const ServeOptions& options) : scenario_(scenario), options_(options) {
        // emplace keeps the first entry for a key, so if two devices share a MAC, management
        // requests go to the earlier one, while a search is still answered by both.
        for (std::size_t i = 0; i < scenario_.devices.size(); ++i) {
            devices_by_mac_.emplace(scenario_.devices[i].mac, i);
        }
        held_pages_.resize(scenario_.devices.size());
    }
    // Also cleans up after an Open that failed halfway: -1 and nullptr mark what was never opened.
    ~Server() {
        if (socket_ >= 0) {
            close(socket_);
        }
        if (log_ != nullptr) {
            std::fclose(log_);
        }
    }

    // The order matters: the log comes first, so no socket exists if it cannot be written, and the
    // ready file comes last, after bind, because its appearance tells others that requests now
    // reach the socket.
    bool Open() {
        if (!options_.log_path.empty()) {
            log_ = std::fopen(options_.log_path.c_str(), "a");
            if (log_ == nullptr) {
                return Failed("cannot open the log " + options_.log_path);
            }
        }
        socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (socket_ < 0) {
            return Failed("socket");
        }
        int on = 1;
        // Receiving broadcasts needs no option on Linux, but replying to a limited-broadcast requester
        // must never fail for want of it; IP_PKTINFO tells which address a request was sent to.
        if (setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
            setsockopt(socket_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
            return Failed("setsockopt");
        }
        // Room for the burst of a search answered by thousands of devices.
        int buffer_bytes = 4 << 20;
        // The results are ignored on purpose of working with less: the kernel may grant a smaller
        // buffer than these 4194304 bytes, and the server runs with that too.
        setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &buffer_bytes, sizeof buffer_bytes);
        setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &buffer_bytes, sizeof buffer_bytes);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        // The wildcard address lets the one socket take unicast to any local address as well as
        // broadcasts; bound to a single address, it would not receive the broadcasts a search
        // arrives on.
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(options_.port);
        if (bind(socket_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
            return Failed("bind to UDP port " + std::to_string(options_.port));
        }
        if (!options_.ready_path.empty()) {
            std::FILE* ready = std::fopen(options_.ready_path.c_str(), "w");
            if (ready == nullptr) {
                return Failed("cannot create " + options_.ready_path);
            }
            std::fprintf(ready, "%d\n", static_cast<int>(getpid()));
            std::fclose(ready);
        }
        return true;
    }

    // Each round sends what is due, waits, then reads what came in. Replies planned while reading
    // go out at the start of the next round.
    void Run() {
        sigset_t blocked;
        sigset_t unblocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGINT);
        sigaddset(&blocked, SIGTERM);
        // The signals are delivered only inside ppoll, so a stop request is never missed between the check
        // and the wait.
        sigprocmask(SIG_BLOCK, &blocked, &unblocked);
        struct sigaction action {};
        action.sa_handler = RequestStop;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);

        while (!stop_requested) {
            std::uint64_t now = NowMicroseconds();
            SendDue(now);
            pollfd descriptor{socket_, POLLIN, 0};
            timespec timeout{};
            timespec* timeout_pointer = nullptr;
            if (auto next = NextWake()) {
                // A wake time already past becomes a zero wait; the unsigned subtraction would
                // otherwise wrap to an enormous one. A wait of 2500000 us splits into 2 s and
                // 500000000 ns.
                std::uint64_t wait_us = *next > now ? *next - now : 0;
                timeout.tv_sec = static_cast<time_t>(wait_us / 1000000u);
                timeout.tv_nsec = static_cast<long>((wait_us % 1000000u) * 1000u);
                timeout_pointer = &timeout;
            }
            // With nothing planned the timeout pointer stays null and the wait has no limit. A
            // signal ends it with EINTR, which is no error here: the loop condition then sees the
            // stop flag.
            int ready = ppoll(&descriptor, 1, timeout_pointer, &unblocked);
            if (ready < 0 && errno != EINTR) {
                std::perror("torvik-sim: ppoll");
                break;
            }
            if (ready > 0 && (descriptor.revents & POLLIN) != 0) {
                ReceiveAll();
                LogDrops();
            }
        }
        Drops drops = outbox_.Dropped();
        if (drops.datagrams != 0 || drops.floods != 0) {
            std::fprintf(
                stderr,
                "torvik-sim: dropped %llu datagrams (the queue holds %zu datagrams or %zu bytes) and "
                "%llu floods (%zu run at once)\n",
                static_cast<unsigned long long>(drops.datagrams), outbox_.Limits().datagrams,
                outbox_.Limits().bytes, static_cast<unsigned long long>(drops.floods),
                outbox_.Limits().floods);
        }
    }

  private:
    // Reads errno, so call it right after the failing call. It returns false so that Open can
    // report and leave in one statement.
    bool Failed(const std::string& what) {
        std::fprintf(stderr, "torvik-sim: %s: %s\n", what.c_str(), std::strerror(errno));
        return false;
    }

    // Reads every request waiting, a bounded number per round so sending keeps its pace.
    void ReceiveAll() {
        // Requests left after 256 rounds stay in the socket's buffer, so the next ppoll returns at
        // once and reading goes on after another SendDue.
        for (int round = 0; round < 256; ++round) {
            // Larger than any UDP payload over IPv4 (65507 bytes), so a request is never cut
            // short.
            std::uint8_t buffer[65536];
            sockaddr_in source{};
            iovec vector{buffer, sizeof buffer};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
            // Built afresh each round because recvmsg overwrites the name and control lengths with
            // what it actually filled in.
            msghdr message{};
            message.msg_name = &source;
            message.msg_namelen = sizeof source;
            message.msg_iov = &vector;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            ssize_t length = recvmsg(socket_, &message, MSG_DONTWAIT);
            // An interrupted read uses up a round and is tried again. Any other failure ends the
            // batch, including the ordinary case of no more datagrams waiting.
            if (length < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            std::uint32_t destination = 0;
            for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
                 header = CMSG_NXTHDR(&message, header)) {
                if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info{};
                    std::memcpy(&info, CMSG_DATA(header), sizeof info);
                    destination = ntohl(info.ipi_addr.s_addr);
                }
            }
            auto received = static_cast<std::size_t>(length);
            // Logged before handling, so requests that Handle ignores, such as unknown commands or
            // foreign MACs, are on record too.
            Log(buffer, received, source, destination);
            Handle(buffer, received, source, destination);
        }
    }

    void Log(const std::uint8_t* bytes, std::size_t length, const sockaddr_in& source,
             std::uint32_t destination) {
        if (log_ == nullptr) {
            return;
        }
        // The command code is little-endian: bytes 34 12 give 0x1234. A datagram too short to hold
        // one is logged as command 0.
        unsigned command = length >= 2 ? static_cast<unsigned>(bytes[0] | (bytes[1] << 8)) : 0;
        std::fprintf(log_,
                     "{\"time\": %s, \"source\": \"%s\", \"destination\": \"%s\", \"command\": %u, "
                     "\"length\": %zu, \"hex\": \"%s\"}\n",
                     WallClockSeconds().c_str(), FormatEndpoint(source).c_str(),
                     FormatAddress(destination).c_str(), command, length, Hex(bytes, length).c_str());
        // Flushed per line so that a reader following the log sees each request while the server
        // still runs.
        std::fflush(log_);
    }

    // Drops happen only while requests are handled, so one line after each batch of requests that dropped
    // something gives the running totals without a line per datagram.
    void LogDrops() {
        Drops drops = outbox_.Dropped();
        if (drops == reported_drops_) {
            return;
        }
        // Remembering the reported totals keeps later batches without new drops from repeating the
        // line.
        reported_drops_ = drops;
        if (log_ == nullptr) {
            return;
        }
        std::fprintf(log_, "{\"time\": %s, \"dropped\": {\"datagrams\": %llu, \"floods\": %llu}}\n",
                     WallClockSeconds().c_str(), static_cast<unsigned long long>(drops.datagrams),
                     static_cast<unsigned long long>(drops.floods));
        std::fflush(log_);
    }

    // Checks lengths before each read and drops what does not fit without an answer. A search
    // needs only its two command bytes; the other commands need the whole header, and EntryPage
    // one byte more.
    void Handle(const std::uint8_t* bytes, std::size_t length, const sockaddr_in& source,
                std::uint32_t destination) {
        if (length < 2) {
            return;
        }
        auto command = CommandOfCode(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
        if (!command) {
            return;
        }
        // One time for the whole request, so the delays of all devices answering a search count
        // from the same moment.
        std::uint64_t now = NowMicroseconds();
        if (*command == Command::Search) {
            for (std::size_t i = 0; i < scenario_.devices.size(); ++i) {
                Answer(i, Command::Search, source, destination, 0, now);
            }
            return;
        }
        // A management request names its device by the MAC in the header; the page request carries one
        // payload byte.
        std::size_t needed = protocol::MSG_HEADER_SIZE + (*command == Command::EntryPage ? 1 : 0);
        if (length < needed) {
            return;
        }
        MacAddress mac{};
        std::memcpy(mac.data(), bytes + 6, mac.size());
        auto found = devices_by_mac_.find(mac);
        if (found == devices_by_mac_.end()) {
            return;
        }
        std::uint8_t page = *command == Command::EntryPage ? bytes[12] : 0;
        Answer(found->second, *command, source, destination, page, now);
    }

    // Plans everything one device does about one request. The flood and the release of a held page
    // come before the silence check, so a device that is silent for a command can still flood on
    // it or let go of an older page.
    void Answer(std::size_t index, Command command, const sockaddr_in& source, std::uint32_t destination,
                std::uint8_t page, std::uint64_t now) {
        const Device& device = scenario_.devices[index];
        const Behaviour& behaviour = device.BehaviourOf(command);
        if (device.flood && device.flood->trigger == command) {
            outbox_.StartFlood(*device.flood, source, now);
        }
        if (command == Command::EntryPage && held_pages_[index]) {
            // The held page goes to whoever asked for it, not to the current requester, and is due
            // at once without the configured delay. The slot must be emptied here, as this request
            // may fill it again.
            outbox_.Plan(now, held_pages_[index]->to, std::move(held_pages_[index]->bytes));
            held_pages_[index].reset();
        }
        if (behaviour.silent) {
            return;
        }
        // Computed in 64 bits; a delay of 5 ms makes the reply due at now + 5000.
        std::uint64_t due = now + std::uint64_t{behaviour.delay_ms} * 1000u;
        for (unsigned i = 0; i < behaviour.foreign_before; ++i) {
            outbox_.Plan(due, source, BuildForeignDatagram(device, command, i));
        }
        Datagram reply = BuildReply(device, command, destination, page);
        if (command == Command::EntryPage && device.IsPageLate(page)) {
            // Kept until the next page request for this device; if none comes, the page is never
            // sent.
            held_pages_[index] = HeldPage{source, std::move(reply)};
            return;
        }
        outbox_.Plan(due, source, std::move(reply));
    }

    void SendOne(const sockaddr_in& to, const Datagram& bytes) {
        // A full queue or an unreachable requester loses the datagram, as the network would.
        sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    // Sends planned datagrams first, then floods. With a gap set, the clock is read again after
    // each send: with a gap of 200, a send at 1000 allows the next from 1200, so a clock at 1010
    // ends the loop. The floods are outside this pacing.
    void SendDue(std::uint64_t now) {
        while (!outbox_.Empty() && outbox_.Next().due_us <= now) {
            if (scenario_.send_gap_us != 0) {
                if (now < next_send_us_) {
                    break;
                }
                next_send_us_ = now + scenario_.send_gap_us;
            }
            SendOne(outbox_.Next().to, outbox_.Next().bytes);
            outbox_.PopNext();
            if (scenario_.send_gap_us != 0) {
                now = NowMicroseconds();
            }
        }
        std::list<Flood>& floods = outbox_.Floods();
        for (auto flood = floods.begin(); flood != floods.end();) {
            // At most a bounded burst per round, so requests are still read while a flood runs.
            for (int burst = 0; burst < 256 && !flood->Finished(now) && flood->NextDue() <= now; ++burst) {
                // The sequence number is shared by all floods, so it runs on across them instead
                // of restarting for each.
                SendOne(flood->to, BuildFloodDatagram(flood->kind, flood_sequence_++));
                ++flood->sent;
            }
            flood = flood->Finished(now) ? floods.erase(flood) : std::next(flood);
        }
    }

    // Must agree with SendDue about when work can go out; a time that is too early would make the
    // loop spin without sending. Empty means there is nothing to wait for but requests.
    std::optional<std::uint64_t> NextWake() const {
        std::optional<std::uint64_t> next;
        auto consider = [&next](std::uint64_t when) { next = next ? std::min(*next, when) : when; };
        if (!outbox_.Empty()) {
            // With pacing, a datagram due at 1000 while the next send is allowed from 1500 gives a
            // wake at 1500.
            consider(std::max(outbox_.Next().due_us, scenario_.send_gap_us != 0 ? next_send_us_ : 0));
        }
        for (const Flood& flood : outbox_.Floods()) {
            // Waking at the flood's end as well lets SendDue remove it even when its next datagram
            // would fall later.
            consider(std::min(flood.NextDue(), flood.end_us));
        }
        return next;
    }

    const Scenario& scenario_;
    const ServeOptions& options_;
    int socket_ = -1;
    std::FILE* log_ = nullptr;
    std::map<MacAddress, std::size_t> devices_by_mac_;
    // One slot per device, indexed like the scenario's list; empty when no page is held.
    std::vector<std::optional<HeldPage>> held_pages_;
    Outbox outbox_;
    Drops reported_drops_;
    // Earliest time of the next paced send; 0 lets the first one go at once. Unused while the gap
    // is 0.
    std::uint64_t next_send_us_ = 0;
    unsigned flood_sequence_ = 0;
};

}  // namespace

// The server lives on this stack frame, so its socket and log are closed on both ways out, before
// the caller gets the status.
int Serve(const Scenario& scenario, const ServeOptions& options) {
    Server server(scenario, options);
    if (!server.Open()) {
        return 3;
    }
    server.Run();
    return 0;
}

}  // namespace torvik::sim

// The network operations: the discovery scan, the detail query and the launchers, written against the
// ports of ports.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/ports.h"
#include "protocol/device_list.h"

namespace torvik::net {

inline constexpr int INTERFACE_SLOTS = 5;
inline constexpr int SCAN_IDLE_LIMIT = 10;
inline constexpr int QUERY_IDLE_LIMIT = 200;
inline constexpr unsigned IDLE_PAUSE_MS = 100;
inline constexpr int LISTEN_BACKLOG = 5;
// Receive buffer asked for on each scan socket. A reply costs the kernel about 830 bytes of buffer, and at
// the device cap one subnet answers with some 22,000 replies in under half a second, faster than they are
// read: 16 MiB holds such a burst whole.
inline constexpr int SCAN_RECEIVE_BUFFER_BYTES = 16 << 20;
// No stream of datagrams can hold the program: the bounds below end a scan's collection and a query's
// wait whatever arrives. Under normal traffic they are never reached. A scan asked to listen longer
// (ScanOptions::listen_ms) is bounded by that time instead, when it is the longer.
inline constexpr std::uint64_t SCAN_COLLECTION_LIMIT_MS = 5000;
inline constexpr std::size_t SCAN_DEVICE_LIMIT = 65536;
// Unicast search requests go out in bursts of this many, the sockets drained between bursts, so that the
// replies to thousands of requests find room in the receive buffers.
inline constexpr std::size_t UNICAST_BURST = 64;
// The interface_slot of a record found by a unicast request: no slot (its reach says where it answered).
inline constexpr std::uint8_t UNICAST_SLOT = 0xFF;
// The largest block a target may name: a /20, 4,096 addresses.
inline constexpr int SMALLEST_TARGET_PREFIX = 20;
inline constexpr std::uint64_t QUERY_WAIT_LIMIT_MS = 25000;
// One detail query as a whole is bounded: paging stops after this many pages in a row got no reply, and
// no page is asked for once the query has run QUERY_PAGING_LIMIT_MS. With three exchanges before the
// pages and the disk request after them, each ending within QUERY_WAIT_LIMIT_MS, no query runs longer
// than QUERY_PAGING_LIMIT_MS + 2 x QUERY_WAIT_LIMIT_MS = 3 minutes, whatever the device does.
inline constexpr int QUERY_UNANSWERED_PAGE_LIMIT = 2;
inline constexpr std::uint64_t QUERY_PAGING_LIMIT_MS = 130000;
// Page numbers a one-byte page_index can carry.
inline constexpr unsigned MAX_ENTRY_PAGES = 256;

inline constexpr char MSG_NETWORK_FAILED[] = "Network communication failed with error %d\n";
inline constexpr char MSG_SERVER_SOCKET_FAILED[] = "Creating Server socket failed!\n";
inline constexpr char MSG_CLEANUP_FAILED[] = "WSACleanup failed with error %d\n";
inline constexpr char MSG_NO_VALID_ADDRESS[] =
    "The device reported no valid IPv4 address, so there is nothing to open.";

// One broadcast address per interface slot, host byte order.
using BroadcastTable = std::array<std::uint32_t, INTERFACE_SLOTS>;

// Everything the operations reach outside themselves.
struct NetPorts {
    SocketLayer& sockets;
    Waiting& waiting;
    AddressTable& addresses;
    MessageBoxes& messages;
};

// "%li.%li.%li.%li", most significant octet first; `buffer` holds at least 16 bytes.
void FormatDottedQuad(std::uint32_t address, char* buffer);
std::string FormatDottedQuad(std::uint32_t address);
// Parses exactly four decimal octets 0-255 separated by dots and nothing else. False otherwise.
bool ParseDottedQuad(const char* text, std::uint32_t& address);

// Where a slot's requests go, host order. Slot 0 is the limited broadcast whatever its table entry;
// slots 1-4 send to their entry taken through its dotted text, so an entry of 0 sends to 0.0.0.0, which
// reaches no network. A slot outside 0-4 cannot come from a scan; it gets the limited broadcast, which
// reaches the device on whichever interface it is.
std::uint32_t DestinationForSlot(int slot, const BroadcastTable& broadcast_table);

// The broadcast address of address-table entry `slot`, host order; 0 when there is none.
std::uint32_t GetBroadcastAddress(AddressTable& addresses, int slot);
// The same for a row already read.
std::uint32_t BroadcastAddressOf(const Ipv4Interface& row);

// A unicast target: one address, or a block of them ("a.b.c.d/N", N from 20 to 32). The network and
// broadcast addresses of a block up to /30 are not probed.
struct ScanTarget {
    std::string text;             // as it was given
    std::uint32_t first = 0;      // first address probed, host order
    std::uint32_t count = 0;      // addresses probed
    std::uint32_t broadcast = 0;  // a block's broadcast address; a single address itself
};
// The target `text` names, or nothing when it is neither a dotted quad nor a block from /20 to /32.
std::optional<ScanTarget> ParseScanTarget(const std::string& text);

// What a scan did, for a person asking why a device was or was not found. Filled only when asked for.
struct ScanCounts {
    unsigned datagrams = 0;    // read from the socket, whatever they were
    unsigned accepted = 0;     // search replies taken (new_devices + duplicates)
    unsigned new_devices = 0;  // listed from here
    unsigned duplicates = 0;   // a MAC already listed, from an earlier slot or reply
};
struct SlotReport {
    // The address-table row the slot stands for: its broadcast address is the slot's entry of the
    // broadcast table. Slot 0's request goes to the limited broadcast all the same.
    std::optional<Ipv4Interface> interface;
    std::uint32_t destination = 0;
    // The request left for a network. One to 0.0.0.0 (a slot without a row) never does, whatever the
    // send said.
    bool sent = false;
    int send_error = 0;           // the platform's code when the request could not be sent
    std::string send_error_text;  // the system's words for it
    ScanCounts counts;
    unsigned not_a_search_reply = 0;
    unsigned oversized = 0;
    unsigned over_device_limit = 0;
};
struct TargetReport {
    std::string target;
    unsigned addresses = 0;
    unsigned sent = 0;
    unsigned send_errors = 0;
    int send_error = 0;           // the platform's code of the last request that could not be sent
    std::string send_error_text;  // the system's words for it
    ScanCounts counts;
};
struct NotProbedRow {
    enum class Why { BeyondTheSlots, NotChosen };
    Ipv4Interface row;
    Why why = Why::BeyondTheSlots;
};
struct ScanReport {
    std::array<SlotReport, INTERFACE_SLOTS> slots{};
    std::vector<NotProbedRow> not_probed;
    std::vector<TargetReport> targets;
    // Datagrams read on the unicast requests' socket from a sender that no target covers, or from an
    // address no device answers from (0.0.0.0/8, loopback, multicast, a broadcast address): not taken.
    unsigned foreign_sender = 0;
    bool address_table_read = false;
    std::uint64_t listened_ms = 0;  // how long the listening window was open
    // Whether any request left, broadcast or unicast: a scan that sent none searched nothing.
    bool AnyRequestSent() const;
};

struct ScanOptions {
    // The address-table rows that slots 1 to 4 stand for, in order (at most four); slot 0 then sends the
    // limited broadcast for no row of its own. Unset: slot n stands for row n.
    std::optional<std::vector<std::size_t>> chosen_rows;
    // Probed by unicast after the broadcasts, within the same listening window.
    std::vector<ScanTarget> targets;
    // How long the listening window stays open after the broadcasts, for devices that answer late. 0: until
    // SCAN_IDLE_LIMIT pauses of IDLE_PAUSE_MS in a row brought nothing, as the window's scan does.
    std::uint64_t listen_ms = 0;
    ScanReport* report = nullptr;
};

// One discovery scan: rewrites `broadcast_table` (once past the listen probe) and hands every accepted
// reply to `devices.AddDevice`, in slot order and arrival order within a slot, the unicast replies last.
// A reply to a unicast request is taken only from an address of the targets. False when the network
// failed (the socket layer or a socket could not be had, or no request could leave), after saying so
// through `ports.messages`: such a scan says nothing about which devices are there.
bool SearchDevices(const NetPorts& ports, BroadcastTable& broadcast_table, protocol::DeviceList& devices,
                   const ScanOptions& options = {});

// Wake-on-LAN: the magic packet for `mac` to UDP port 9 at the limited broadcast, at the broadcast address
// of every row a scan with `options` would probe, and at every target (a block's broadcast address, a
// single address as it is). What went where, in order.
inline constexpr std::uint16_t WAKE_PORT = 9;
struct WakeSend {
    std::uint32_t destination = 0;
    bool sent = false;
    int error = 0;
};
std::vector<WakeSend> WakeDevice(const NetPorts& ports, const protocol::MacAddress& mac,
                                 const ScanOptions& options);

// One request of a detail query that got no answer: its command, and for an entry page the page asked for.
struct UnansweredRequest {
    std::uint16_t command = 0;
    unsigned page = 0;
    bool operator==(const UnansweredRequest&) const = default;
};

// How one detail query went: how many requests it sent and which went unanswered. A reply to another page
// than the one asked for answers nothing. A query that could not start sends nothing, so it is never
// complete.
struct QueryOutcome {
    bool started = false;  // the socket layer and the query's socket were there
    int requests = 0;
    std::vector<UnansweredRequest> unanswered;
    bool Complete() const { return started && requests > 0 && unanswered.empty(); }
};

// What one detail query found: the device's record with what its replies filled in (its entry list
// included), the disk table as the device reported it, and how the exchanges went.
struct DeviceDetails {
    protocol::DeviceInfoPtr record;
    protocol::DeviceReach reach;  // how the scan reached the device, and so where it was asked
    std::vector<protocol::DiskEntry> disks;
    bool disks_answered = false;  // the disk request got its reply (an empty table is an answer)
    QueryOutcome outcome;
};

// Told what a query has learnt while it still runs, for a front end that shows it as it comes in.
class QueryProgress {
  public:
    virtual ~QueryProgress() = default;
    // The record once the basic information and the network configuration were asked for.
    virtual void RecordKnown(const protocol::DEVICE_INFO& record) = 0;
    // The disk table, when the device answered the disk request.
    virtual void DisksKnown(const std::vector<protocol::DiskEntry>& disks) = 0;
    // Every exchange is over (the socket is closed next); not called for a query that could not start.
    virtual void ExchangesEnded() = 0;
};

// The detail query of one listed device, reached as `reach` says (a unicast device at its reply's
// source, a broadcast one through its interface slot's entry of `broadcast_table`). The listed record is
// not touched: the value holds a copy with what the replies filled in. Failures are shown through
// `ports.messages`, the first failed send of the query once.
DeviceDetails QueryDevice(const NetPorts& ports, const BroadcastTable& broadcast_table,
                          const protocol::DEVICE_INFO& listed, const protocol::DeviceReach& reach,
                          QueryProgress* progress = nullptr);

// The launchers' URLs, or an empty string when the record's ip_address is not a well-formed
// dotted-quad address.
std::string DeviceSettingUrl(const protocol::DEVICE_INFO& record);
std::string SetupWizardUrl(const protocol::DEVICE_INFO& record);
// file://ADDRESS or smb://ADDRESS/, as the desktop's file manager wants a host's shares.
std::string FileExplorerUrl(const protocol::DEVICE_INFO& record, SharesUrlForm form);

// The launchers: hand the selected device's URL to the shell; nothing for no selection; a message box
// when the device reported no valid address. The result is the shell's (not started, with no failure
// text, when nothing was handed over).
LaunchResult OpenDeviceSetting(Shell& shell, MessageBoxes& messages, const protocol::DeviceList& devices,
                               long selection);
LaunchResult OpenSetupWizard(Shell& shell, MessageBoxes& messages, const protocol::DeviceList& devices,
                             long selection);
LaunchResult OpenFileExplorer(Shell& shell, MessageBoxes& messages, const protocol::DeviceList& devices,
                              long selection);

}  // namespace torvik::net

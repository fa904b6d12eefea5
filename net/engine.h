// The network operations: the discovery scan, the detail query and the launchers, written against the
// ports of ports.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "net/ports.h"
#include "protocol/device_list.h"

namespace torvik::net {

inline constexpr int INTERFACE_SLOTS = 5;
inline constexpr int SCAN_IDLE_LIMIT = 10;
inline constexpr int QUERY_IDLE_LIMIT = 200;
inline constexpr unsigned IDLE_PAUSE_MS = 100;
inline constexpr int LISTEN_BACKLOG = 5;
// Receive buffer asked for on each scan socket, room for a burst of thousands of replies.
inline constexpr int SCAN_RECEIVE_BUFFER_BYTES = 1 << 20;
// No stream of datagrams can hold the program: the bounds below end a scan's collection and a query's
// wait whatever arrives. Under normal traffic they are never reached.
inline constexpr std::uint64_t SCAN_COLLECTION_LIMIT_MS = 5000;
// Within that bound a flood on one slot must not starve the others of the replies already queued on their
// sockets: each slot after slot 0 has this much of the bound to itself.
inline constexpr std::uint64_t SCAN_LATER_SLOT_SHARE_MS = 500;
inline constexpr std::size_t SCAN_DEVICE_LIMIT = 65536;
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

// The broadcast address of address-table entry `slot`, host order; 0 when there is none.
std::uint32_t GetBroadcastAddress(AddressTable& addresses, int slot);

// One discovery scan: rewrites `broadcast_table` (once past the listen probe) and hands every accepted
// reply to `devices.AddDevice`.
void SearchDevices(const NetPorts& ports, BroadcastTable& broadcast_table, protocol::DeviceList& devices);

// Empties the information pane and the disk table.
void ClearDetails(DetailsView& view);

// What one detail query got, for callers that judge a device by it (monitoring): how many requests it
// sent and how many of them went unanswered. A reply to another page than the one asked for answers
// nothing. A query that could not start sends nothing, so it is never complete.
struct QueryOutcome {
    int requests = 0;
    int unanswered = 0;
    bool Complete() const { return requests > 0 && unanswered == 0; }
};

// The detail query of the record at `selection` (nothing happens for an index outside the list).
// `outcome`, when given, is filled in as the query goes.
void QueryDeviceDetails(const NetPorts& ports, const BroadcastTable& broadcast_table,
                        protocol::DeviceList& devices, long selection, DetailsView& view,
                        QueryOutcome* outcome = nullptr);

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

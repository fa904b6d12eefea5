/*
 * Runs device queries against a fake network and checks which datagrams leave, how long the waits
 * last on the fake clock, and what ends up in the details pane or the returned value. A query is a
 * series of exchanges over one socket: basic info, network info, entry count, the entry pages that
 * count calls for, then the disks. A test lists a device through a search reply, decides who
 * answers (the fake's `devices` or a responder function), runs the query and reads the fakes'
 * journal, sent datagrams, clock and messages. QueryDeviceDetails updates the listed record and
 * the pane, while QueryDevice leaves the list alone and returns a value. Several table-driven
 * tests build a new FakeNetwork for each case, because the fakes keep state from one query to the
 * next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/details_view.h"
#include "net/engine.h"
#include "tests/fakes/fake_network.h"

namespace torvik::net {
namespace {

using fakes::Bytes;
using fakes::FakeDevice;
using fakes::FakeNetwork;
using fakes::SentDatagram;
using Lines = std::vector<std::string>;

constexpr std::uint32_t LIMITED_BROADCAST = 0xFFFFFFFFu;
const protocol::MacAddress DEVICE_MAC = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// The address a search lists (`ip_address`) differs from the one the network info reply carries
// (`configured_ip_address`), so a test can tell a listed value from an answered one. The 45
// entries take three pages of 20, 20 and 5.
FakeDevice LiveDevice() {
    FakeDevice device;
    device.mac = DEVICE_MAC;
    device.name = "nas";
    device.ip_address = "10.0.0.7";
    device.firmware_version = "1.2.10";
    device.description = "Living room";
    device.ip_mode = 1;
    device.configured_ip_address = "10.0.0.8";
    device.entry_count = 45;
    device.disks = {{"public", "sda1", "ext4", 1048576, 90}, {"backup", "0123456789ABCDEF", "xfs", 2000, 5}};
    return device;
}

// Lists `device` as a scan's slot 0 would have.
void ListOnSlotZero(const FakeDevice& device, protocol::DeviceList& devices) {
    devices.AddDevice(protocol::CreateDeviceFromSearchReply(
        fakes::SearchReplyBytes(device.mac, device.name, device.ip_address, device.http_port), 0));
}

// Reads and full waits of each exchange, split at the requests.
struct ExchangeCounts {
    int reads = 0;
    int waits = 0;
    // EXPECT_EQ on vectors of counts needs this operator.
    bool operator==(const ExchangeCounts&) const = default;
};

// Holds one network, one device list and one broadcast table per test. Listing a device does not
// make it answer: a test must also add it to `fake.devices` or set a responder, otherwise its
// requests meet silence.
class QueryTest : public ::testing::Test {
  protected:
    // Lists the device as a scan on `slot` would have, then forgets what listing it journalled.
    void List(const FakeDevice& device, std::uint8_t slot = 0) {
        list.AddDevice(protocol::CreateDeviceFromSearchReply(
            fakes::SearchReplyBytes(device.mac, device.name, device.ip_address, device.http_port), slot));
        // Without this, the lines written while listing would come before the query's own and
        // break the tests that compare the whole journal or expect it to be empty.
        fake.journal.Clear();
    }
    void Query(long selection = 0) { QueryDeviceDetails(fake.ports(), table, list, selection, fake.details); }
    // Dereferences the first record unchecked, so a device must have been listed before this or
    // the two helpers below are called.
    protocol::DEVICE_INFO& Record() { return *list.RecordAt(0); }
    // Copies of packed fields: a test must never bind a reference to one (it may be unaligned).
    const protocol::EntryList* Entries() { return Record().entries; }
    int EntryCount() { return Record().entry_count; }

    // Rebuilds the exchanges from the journal: a SendTo line opens a new count, and the reads and
    // full waits after it belong to that count until the next SendTo. Two sends followed by one
    // read each give {1, 0}, {1, 0}.
    std::vector<ExchangeCounts> CountsPerExchange() const {
        std::vector<ExchangeCounts> counts;
        for (const std::string& line : fake.journal.Lines()) {
            if (line.starts_with("SendTo")) {
                counts.emplace_back();
            } else if (!counts.empty() && line.starts_with("Receive")) {
                ++counts.back().reads;
            } else if (!counts.empty() && line.ends_with("-> false")) {
                ++counts.back().waits;
            }
        }
        return counts;
    }

    std::vector<unsigned> PagesAskedFor() const {
        std::vector<unsigned> pages;
        for (const SentDatagram& sent : fake.sockets.sent) {
            if (sent.bytes[0] == protocol::CMD_ENTRY_PAGE) {
                // The page number is the thirteenth byte, straight after the 12-byte header. at()
                // throws if a page request is too short, where [] would read past its end.
                pages.push_back(sent.bytes.at(12));
            }
        }
        return pages;
    }

    // Must stay declared before `list`, which is built on `fake.list_box`: members are constructed
    // in this order and destroyed in reverse, so the list box outlives the list.
    FakeNetwork fake;
    protocol::DeviceList list{fake.list_box};
    // Zeroed, which does not matter to a device on slot 0. A test that lists on another slot fills
    // it first.
    BroadcastTable table{};
};

TEST_F(QueryTest, ALiveDeviceIsAskedInOrderAndItsAnswersAreShown) {
    fake.devices.push_back(LiveDevice());
    List(fake.devices[0]);
    Query();

    // Reads are left out here because CountsPerExchange checks them below. What remains is the
    // order of sends, pane updates and socket calls.
    Lines calls;
    for (const std::string& line : fake.journal.Lines()) {
        if (!line.starts_with("Receive")) {
            calls.push_back(line);
        }
    }
    const std::string send12 = "SendTo 100 255.255.255.255:1640 12";
    const std::string send13 = "SendTo 100 255.255.255.255:1640 13";
    // The order matters in several places: the pane is emptied before the network is started, the
    // text fields are filled once the first two replies are in and before the entry count is
    // asked, and the launchers come to life before the socket is closed and the network released.
    // The address shown is the configured one from the network reply, not the listed one.
    const Lines expected = {
        "SetPaneText Protocol ",
        "SetPaneText Mac ",
        "SetPaneText IpAddress ",
        "SetPaneText Firmware ",
        "SetPaneText Description ",
        "Start -> 0",
        "OpenUdp -> 100",
        "SetNonBlocking 100",
        "AllowBroadcast 100 -> ok",
        send12,
        send12,
        "SetPaneText Firmware 1.2.10",
        "SetPaneText IpAddress 10.0.0.8",
        "SetPaneText Mac 00:11:22:33:44:55",
        "SetPaneText Description Living room",
        "SetPaneText Protocol DHCP",
        send12,
        send13,
        send13,
        send13,
        send12,
        "InsertDiskRow 0 public",
        "SetDiskCell 0 1 sda1",
        "SetDiskCell 0 2 ext4",
        "SetDiskCell 0 3 1048576",
        "SetDiskCell 0 4 90%",
        "InsertDiskRow 1 backup",
        "SetDiskCell 1 1 0123456789ABCDEF",
        "SetDiskCell 1 2 xfs",
        "SetDiskCell 1 3 2000",
        "SetDiskCell 1 4 5%",
        "ActivateLauncher DeviceSetting",
        "ActivateLauncher FileExplorer",
        "ActivateLauncher SetupWizard",
        "Close 100",
        "Release -> ok",
    };
    EXPECT_EQ(calls, expected);
    // Each of the seven exchanges finds its reply on the first read, so no wait is needed.
    EXPECT_EQ(CountsPerExchange(), std::vector<ExchangeCounts>(7, {1, 0}));

    // Byte 0 is the command and bytes 6 to 11 are the MAC address, which tells the devices hearing
    // a broadcast which one is meant. A page request adds a thirteenth byte with the page number,
    // and its byte 4 is 1 where the others have 0.
    const std::vector<Bytes> requests = {
        {0x10, 0, 0, 0, 0, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55},
        {0x12, 0, 0, 0, 0, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55},
        {0x20, 0, 0, 0, 0, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55},
        {0x21, 0, 0, 0, 1, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0},
        {0x21, 0, 0, 0, 1, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 1},
        {0x21, 0, 0, 0, 1, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 2},
        {0x14, 0, 0, 0, 0, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55},
    };
    // An assertion, not an expectation, since the loop indexes both vectors by the same k.
    ASSERT_EQ(fake.sockets.sent.size(), requests.size());
    for (std::size_t k = 0; k < requests.size(); ++k) {
        EXPECT_EQ(fake.sockets.sent[k].bytes, requests[k]) << "request " << k;
    }

    ASSERT_NE(Entries(), nullptr);
    ASSERT_EQ(Entries()->size(), 45u);
    for (std::size_t k = 0; k < 45; ++k) {
        // The fake numbers its entries in their first byte, so equal numbers show that no page was
        // lost, repeated or stored out of turn.
        EXPECT_EQ((*Entries())[k]->bytes[0], k);  // in the order the pages brought them
    }
    EXPECT_EQ(EntryCount(), 45);
    EXPECT_STREQ(Record().ip_address, "10.0.0.8");
    EXPECT_TRUE(fake.messages.shown.empty());
}

// A read comes first and another follows each wait, so 200 full waits lie between 201 reads. The
// entry count is among the unanswered requests, so no page is asked and four exchanges remain.
TEST_F(QueryTest, ASilentDeviceCostsExactly201ReadsAnd200WaitsPerExchange) {
    FakeDevice device = LiveDevice();
    device.answers_management = false;
    fake.devices.push_back(device);
    List(device);
    Query();

    EXPECT_EQ(CountsPerExchange(), std::vector<ExchangeCounts>(4, {201, 200}));
    EXPECT_EQ(fake.clock.NowMilliseconds(), 4 * 200 * IDLE_PAUSE_MS);
    EXPECT_EQ(fake.details.PaneText(PaneField::Firmware), "");
    // With no network reply the listed address stays on show, and "Static ip" is simply the text
    // for mode 0.
    EXPECT_EQ(fake.details.PaneText(PaneField::IpAddress), "10.0.0.7");
    EXPECT_EQ(fake.details.PaneText(PaneField::Mac), "00:11:22:33:44:55");
    EXPECT_EQ(fake.details.PaneText(PaneField::Description), "");
    EXPECT_EQ(fake.details.PaneText(PaneField::Protocol), "Static ip");
    EXPECT_TRUE(fake.details.rows.empty());
    EXPECT_TRUE(PagesAskedFor().empty());
    // Even an unanswered query leaves an empty entry list in the record, not a null pointer.
    ASSERT_NE(Entries(), nullptr);
    EXPECT_TRUE(Entries()->empty());
    EXPECT_EQ(fake.details.active_launchers.size(), 3u);
    EXPECT_TRUE(fake.messages.shown.empty());
}

// An empty read counts only after a wait that ran its full time; a datagram with another code is
// dropped at once, without a wait and without a count.
TEST_F(QueryTest, OnlyFullWaitsCountTowardsTheIdleLimit) {
    FakeDevice device = LiveDevice();
    device.answers_management = false;
    fake.devices.push_back(device);
    List(device);
    // These 50 waits end after 5 ms as if something had arrived, although nothing can be read.
    // Each costs one more read but must not use up any of the 200 full waits.
    for (int k = 0; k < 50; ++k) {
        fake.waiting.script.push_back({.readable = true, .elapsed_ms = 5});
    }
    for (int k = 0; k < 30; ++k) {
        fake.sockets.QueueDatagram(0, fakes::EntryCountReplyBytes(3));  // foreign to the basic-info wait
    }
    Query();

    const auto counts = CountsPerExchange();
    ASSERT_EQ(counts.size(), 4u);
    // The first exchange takes 30 reads for the foreign datagrams, 50 for the early wake-ups and
    // the usual 201. The script and the queue are then used up, so the other three exchanges cost
    // the plain 201 and 200.
    EXPECT_EQ(counts[0], (ExchangeCounts{30 + 50 + 201, 200}));
    EXPECT_EQ(fake.waiting.waits, 4 * 200 + 50);
    EXPECT_EQ(fake.waiting.full_waits, 4 * 200);

    const Lines& lines = fake.journal.Lines();
    // Writing k + 1 < size() keeps the look at the next line in range and does not wrap round on
    // an empty journal, as size() - 1 would.
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        // Fourteen bytes is the length of the queued count replies: the 12-byte header and a
        // two-byte count. The line after such a read must be another read, which shows that no
        // wait came between.
        if (lines[k] == "Receive 100 -> 14") {
            EXPECT_TRUE(lines[k + 1].starts_with("Receive")) << "line " << k + 1 << ": " << lines[k + 1];
        }
    }
    EXPECT_EQ(EntryCount(), 0);  // the foreign count replies were not taken
}

TEST_F(QueryTest, ALatePageEndsTheWaitForTheNextPageAndStoresNothing) {
    const FakeDevice device = LiveDevice();  // 45 entries: pages 0, 1 and 2
    List(device);
    // The responder holds `device` by reference, which works because the query runs before the
    // local goes out of scope.
    fake.sockets.responder = [&device](const SentDatagram& request) -> std::vector<Bytes> {
        if (request.bytes[0] != protocol::CMD_ENTRY_PAGE) {
            return device.Answer(request);
        }
        switch (request.bytes[12]) {
            case 0:
                return {};  // page 0's reply is late ...
            case 1:
                return {fakes::EntryPageReplyBytes(0, 20, 0)};  // ... and arrives during page 1's wait
            default:
                return {fakes::EntryPageReplyBytes(2, 5, 40)};
        }
    };
    Query();

    const auto counts = CountsPerExchange();
    ASSERT_EQ(counts.size(), 7u);
    EXPECT_EQ(counts[3], (ExchangeCounts{201, 200}));  // page 0: nothing came
    EXPECT_EQ(counts[4], (ExchangeCounts{1, 0}));      // page 1: the late page 0 ends the wait
    // Only page 2's five entries are stored. The 20 entries of the late page 0 are dropped, not
    // filed under page 1, so the list starts at entry 40 while the record still gives the device's
    // own count of 45.
    ASSERT_EQ(Entries()->size(), 5u);
    EXPECT_EQ((*Entries())[0]->bytes[0], 40);
    EXPECT_EQ(EntryCount(), 45);
}

TEST_F(QueryTest, PagesFollowTheEntryCountUpToWhatAPageByteCarries) {
    const struct {
        std::uint16_t entry_count;
        // The cases fit count / 20 + 1 pages, with none for a count of 0. A count of 20 therefore
        // asks for a second page that brings nothing, and 65535 stops at 256 pages, as the page
        // number is one byte and runs from 0 to 255.
        unsigned pages;
        std::size_t entries;
    } cases[] = {{0, 0, 0}, {19, 1, 19}, {20, 2, 20}, {45, 3, 45}, {65535, 256, 256 * 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry_count);
        FakeNetwork network;
        FakeDevice device = LiveDevice();
        device.entry_count = c.entry_count;
        network.devices.push_back(device);
        network.journal.recording = false;
        protocol::DeviceList devices{network.list_box};
        devices.AddDevice(protocol::CreateDeviceFromSearchReply(
            fakes::SearchReplyBytes(device.mac, device.name, device.ip_address, 80), 0));
        QueryDeviceDetails(network.ports(), table, devices, 0, network.details);

        std::vector<unsigned> pages;
        for (const SentDatagram& sent : network.sockets.sent) {
            if (sent.bytes[0] == protocol::CMD_ENTRY_PAGE) {
                pages.push_back(sent.bytes.at(12));
            }
        }
        std::vector<unsigned> expected(c.pages);
        for (unsigned p = 0; p < c.pages; ++p) {
            expected[p] = p;
        }
        EXPECT_EQ(pages, expected);
        // For the largest count this is 256 * 20 = 5120 entries, far fewer than the device
        // reports, and the query still ends normally.
        EXPECT_EQ(devices.RecordAt(0)->entries->size(), c.entries);
    }
}

TEST_F(QueryTest, TheProtocolTextFollowsIpMode) {
    const struct {
        std::uint8_t ip_mode;
        const char* text;
    } cases[] = {{0, "Static ip"}, {1, "DHCP"}, {2, ""}, {255, ""}};
    FakeDevice device = LiveDevice();
    fake.devices.push_back(device);
    List(device);
    for (const auto& c : cases) {
        // The change has to go to the fake's own element: push_back made a copy, so altering the
        // local `device` would not affect the answers.
        fake.devices[0].ip_mode = c.ip_mode;
        Query();
        // Mode values other than 0 and 1 give an empty text, which also overwrites the text of the
        // query before it.
        EXPECT_EQ(fake.details.PaneText(PaneField::Protocol), c.text) << int{c.ip_mode};
    }
}

TEST_F(QueryTest, TheDestinationFollowsTheInterfaceSlot) {
    const struct {
        // Slot 0 goes to the limited broadcast address even though the table's first element is
        // set, and so does slot 7, past the five values given. Slots 1 to 3 take the element with
        // their own index, and slot 2 shows that a zero there is used as it stands and not
        // replaced.
        std::uint8_t slot;
        std::uint32_t destination;
    } cases[] = {{0, LIMITED_BROADCAST}, {3, 0xC0A801FFu}, {2, 0}, {1, 0x0AFFFFFFu}, {7, LIMITED_BROADCAST}};
    table = {0xC0A801FFu, 0x0AFFFFFFu, 0, 0xC0A801FFu, 0};
    FakeDevice device = LiveDevice();
    device.entry_count = 0;
    for (const auto& c : cases) {
        // The query works on row 0, so the previous case's device has to go before the next one is
        // listed.
        list.ClearDevices();
        List(device, c.slot);
        // Without this the loop below would also check the datagrams of earlier cases against this
        // case's destination.
        fake.sockets.sent.clear();
        Query();
        ASSERT_FALSE(fake.sockets.sent.empty());
        for (const SentDatagram& sent : fake.sockets.sent) {
            EXPECT_EQ(sent.address, c.destination) << "slot " << int{c.slot};
            EXPECT_EQ(sent.port, 1640);
        }
    }
}

// A failed start or socket ends the query before any request. A refused broadcast option or a
// failed release is only reported: all five requests (basic info, network info, count, one page,
// disks) still go out.
TEST_F(QueryTest, FailurePaths) {
    const struct {
        const char* name;
        std::function<void(fakes::FakeSocketLayer&)> script;
        Lines messages;
        std::size_t requests_sent;
        int releases;
        // True where the query gets as far as activating the three launchers and showing the
        // device's description.
        bool faces;
    } cases[] = {
        {"start",
         [](auto& s) { s.start_result = 10091; },
         {"Network communication failed with error 10091\n"},
         0,
         0,
         false},
        {"socket",
         [](auto& s) {
             s.fail_udp_open_at = 0;
             s.last_error = 10024;
         },
         {"Network communication failed with error 10024\n"},
         0,
         1,
         false},
        {"broadcast",
         [](auto& s) {
             // Index 0 picks the first socket opened, which is the query's only one.
             s.fail_allow_broadcast = {0};
             s.last_error = 10013;
         },
         {"Network communication failed with error 10013\n"},
         5,
         1,
         true},
        {"cleanup",
         [](auto& s) {
             s.fail_release = true;
             s.last_error = 10093;
         },
         {"WSACleanup failed with error 10093\n"},
         5,
         1,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNetwork network;
        FakeDevice device = LiveDevice();
        device.entry_count = 1;
        network.devices.push_back(device);
        protocol::DeviceList devices{network.list_box};
        devices.AddDevice(protocol::CreateDeviceFromSearchReply(
            fakes::SearchReplyBytes(device.mac, device.name, device.ip_address, 80), 0));
        // Old text that must be gone in every case, including those where the network never
        // starts: the pane is emptied before anything can fail.
        network.details.SetPaneText(PaneField::Description, "from before");
        c.script(network.sockets);

        QueryDeviceDetails(network.ports(), table, devices, 0, network.details);

        EXPECT_EQ(network.messages.shown, c.messages);
        EXPECT_EQ(network.sockets.sent.size(), c.requests_sent);
        // Release has to match a successful start, so it is called once in each case but the one
        // where start itself failed.
        EXPECT_EQ(network.sockets.release_calls, c.releases);
        EXPECT_TRUE(network.sockets.OpenSockets().empty());
        EXPECT_EQ(network.details.active_launchers.size(), c.faces ? 3u : 0u);
        EXPECT_EQ(network.details.PaneText(PaneField::Description), c.faces ? "Living room" : "");
    }
}

TEST_F(QueryTest, TheCleanupMessageComesLast) {
    fake.devices.push_back(LiveDevice());
    List(fake.devices[0]);
    fake.sockets.fail_release = true;
    fake.sockets.last_error = 10093;
    Query();
    const Lines& lines = fake.journal.Lines();
    // The iterator arithmetic below needs at least three lines to stay inside the vector.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
              (Lines{"Close 100", "Release -> failed", "ShowMessage WSACleanup failed with error 10093\n"}));
}

TEST_F(QueryTest, QueryingAgainReplacesTheEntriesAndTheDiskRows) {
    fake.devices.push_back(LiveDevice());
    List(fake.devices[0]);
    Query();
    ASSERT_EQ(Entries()->size(), 45u);
    ASSERT_EQ(fake.details.rows.size(), 2u);

    fake.devices[0].entry_count = 3;
    fake.devices[0].disks = {{"only", "sdc1", "vfat", 10, 50}};
    Query();
    // The second answer replaces the first: adding to the old list would give 48 entries.
    EXPECT_EQ(Entries()->size(), 3u);
    ASSERT_EQ(fake.details.rows.size(), 1u);
    EXPECT_EQ(fake.details.rows[0], (fakes::DiskRow{"only", "sdc1", "vfat", "10", "50%"}));
    EXPECT_EQ(fake.sockets.UdpHandle(1), 101);  // each query opens its own socket
    EXPECT_TRUE(fake.sockets.OpenSockets().empty());
}

TEST_F(QueryTest, AnInvalidSelectionChangesNothing) {
    fake.devices.push_back(LiveDevice());
    List(fake.devices[0]);
    // One device is listed, so row 0 is the only valid choice. For any other the query returns
    // before it clears the pane or starts the network, so the details on show stay as they were.
    for (const long selection : {-1L, 1L, 99L}) {
        Query(selection);
    }
    EXPECT_TRUE(fake.journal.Lines().empty());
    EXPECT_EQ(fake.sockets.start_calls, 0);
}

// Each reply is decoded from its own bytes only: a short reply never picks up what an earlier, longer
// one left in the receive buffer. Only the first disk reply of a query is read.
TEST_F(QueryTest, RepliesAreDecodedFromTheirOwnBytesOnly) {
    const FakeDevice device = LiveDevice();
    List(device);
    fake.sockets.responder = [&device](const SentDatagram& request) -> std::vector<Bytes> {
        switch (request.bytes[0]) {
            case protocol::CMD_BASIC_INFO:
                return {fakes::BasicInfoReplyBytes("9.9.9.9.9.9.9.9.", "desc")};
            case protocol::CMD_NETWORK_INFO:
                // Thirteen bytes end right after the mode, so the address has no bytes of its own.
                // It must come out empty, neither kept from the list nor taken from the longer
                // basic info reply received just before.
                return {Bytes{0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};  // ip_mode only
            case protocol::CMD_DISK_INFO:
                // Both replies wait in the queue together. The empty first one ends the exchange,
                // so the share in the second never becomes a row.
                return {fakes::DiskInfoReplyBytes({}),
                        fakes::DiskInfoReplyBytes({{"late", "sda", "ext4", 1, 1}})};
            default:
                return device.Answer(request);
        }
    };
    Query();
    EXPECT_EQ(fake.details.PaneText(PaneField::Firmware), "9.9.9.9.9.9.9.9.");
    EXPECT_EQ(fake.details.PaneText(PaneField::Protocol), "DHCP");
    EXPECT_EQ(fake.details.PaneText(PaneField::IpAddress), "");
    EXPECT_TRUE(fake.details.rows.empty());
}

// Neither flood lets a wait run its full time, so the idle limit of 200 full waits is never
// reached and only the limit on elapsed time can end an exchange.
TEST_F(QueryTest, NoFloodHoldsAWaitPastItsLimit) {
    const struct {
        const char* name;
        std::function<void(FakeNetwork&)> flood;
    } cases[] = {
        {"foreign datagrams",
         [](FakeNetwork& n) {
             // Foreign datagrams are dropped without a wait, so the reads themselves must take
             // time or the clock would never reach the limit.
             n.sockets.receive_cost_us = 500;
             n.sockets.SetEndlessSource(0, [] { return Bytes{0x99, 0x00}; });
         }},
        {"early wake-ups",
         [](FakeNetwork& n) { n.waiting.always = fakes::WaitAnswer{.readable = true, .elapsed_ms = 1}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNetwork network;
        network.journal.recording = false;
        FakeDevice device = LiveDevice();
        device.answers_management = false;
        protocol::DeviceList devices{network.list_box};
        devices.AddDevice(protocol::CreateDeviceFromSearchReply(
            fakes::SearchReplyBytes(device.mac, device.name, device.ip_address, 80), 0));
        c.flood(network);

        QueryDeviceDetails(network.ports(), table, devices, 0, network.details);

        // Four exchanges, each held to its full limit. The count stays unanswered, so no pages are
        // asked.
        EXPECT_EQ(network.clock.NowMilliseconds(), 4 * QUERY_WAIT_LIMIT_MS);
        EXPECT_EQ(network.sockets.sent.size(), 4u);
        EXPECT_EQ(network.details.active_launchers.size(), 3u);
        EXPECT_EQ(network.sockets.release_calls, 1);
        EXPECT_TRUE(network.messages.shown.empty());
    }
}

// With 65535 entries the device could be asked for 256 pages, each with its own wait. One silent
// page is tolerated, and an answered page starts the run afresh: in "answered between", page 1's
// silence is forgiven by page 2, and only pages 3 and 4 together end the paging.
TEST_F(QueryTest, TwoUnansweredPagesInARowEndThePaging) {
    const struct {
        const char* name;
        std::vector<bool> page_answered;  // by page number; pages past the list are answered
        std::vector<unsigned> pages_asked;
    } cases[] = {
        {"two silent pages", {false, false}, {0, 1}},
        {"answered between", {true, false, true, false, false}, {0, 1, 2, 3, 4}},
        {"silence after answers", {true, true, false, false}, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNetwork network;
        network.journal.recording = false;
        FakeDevice device = LiveDevice();
        device.entry_count = 65535;
        protocol::DeviceList devices{network.list_box};
        ListOnSlotZero(device, devices);
        std::vector<unsigned> asked;
        network.sockets.responder = [&](const SentDatagram& request) -> std::vector<Bytes> {
            if (request.bytes[0] == protocol::CMD_ENTRY_PAGE) {
                const unsigned page = request.bytes.at(12);
                asked.push_back(page);
                if (page < c.page_answered.size() && !c.page_answered[page]) {
                    return {};
                }
            }
            return device.Answer(request);
        };

        QueryDeviceDetails(network.ports(), table, devices, 0, network.details);

        // The lists end with the second silent page, so a query that kept going would show extra
        // numbers here.
        EXPECT_EQ(asked, c.pages_asked);
        EXPECT_EQ(network.sockets.sent.back().bytes[0], protocol::CMD_DISK_INFO)
            << "the disks are still asked";
        EXPECT_EQ(network.details.rows.size(), 2u);
    }
}

// A device that does its worst on every exchange: silence, a trickle of foreign datagrams that keeps a wait
// running to its limit, a reply held back until just before that limit, or a page reply that only comes
// while the next page is awaited. Whatever the mix, one query ends within three minutes.
TEST_F(QueryTest, AWholeQueryEndsWithinThreeMinutesWhateverTheDeviceDoes) {
    enum Behaviour { ANSWER, SILENT, TRICKLE, SLOW, LATE };
    const struct {
        const char* name;
        // A device that is not plain ANSWER here has its count reply held back like a SLOW one,
        // not withheld: without a count no page would be asked and the page behaviours would go
        // untested.
        Behaviour before_pages;        // basic and network exchanges; the count comes as late as this allows
        std::vector<Behaviour> pages;  // repeated over the pages
        Behaviour disks;
    } cases[] = {
        {"silent pages", ANSWER, {SILENT}, ANSWER},
        {"trickle everywhere", TRICKLE, {TRICKLE}, TRICKLE},
        {"slow replies to every page", TRICKLE, {SLOW}, TRICKLE},
        {"silent and slow pages by turns", SLOW, {SILENT, SLOW}, SLOW},
        {"late pages", TRICKLE, {LATE}, TRICKLE},
        {"late and trickled pages", TRICKLE, {LATE, TRICKLE, SLOW}, SLOW},
    };
    const Bytes foreign{0x99, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNetwork network;
        network.journal.recording = false;
        FakeDevice device = LiveDevice();
        device.entry_count = 65535;
        protocol::DeviceList devices{network.list_box};
        ListOnSlotZero(device, devices);

        // What the device does about the request sent last.
        Behaviour current = ANSWER;
        std::uint64_t asked_at = 0;
        std::vector<Bytes> held;  // the reply of a SLOW exchange
        std::vector<Bytes> late;  // a LATE page's reply, sent with the next request
        unsigned page_requests = 0;
        network.sockets.responder = [&](const SentDatagram& request) -> std::vector<Bytes> {
            // A reply kept back from the previous page goes out first, ahead of this request's
            // own. Clearing `late` after the move makes sure it is empty, which a moved-from
            // vector is not guaranteed to be.
            std::vector<Bytes> out = std::move(late);
            late.clear();
            const std::uint8_t command = request.bytes[0];
            // The page behaviours repeat by request order: with {SILENT, SLOW}, the first page is
            // silent, the second slow, the third silent again.
            current = command == protocol::CMD_ENTRY_PAGE    ? c.pages[page_requests++ % c.pages.size()]
                      : command == protocol::CMD_DISK_INFO   ? c.disks
                      : command == protocol::CMD_ENTRY_COUNT ? (c.before_pages == ANSWER ? ANSWER : SLOW)
                                                             : c.before_pages;
            // SLOW measures its delay from this moment, so it is taken anew for each request.
            asked_at = network.clock.NowMilliseconds();
            std::vector<Bytes> reply = device.Answer(request);
            switch (current) {
                case ANSWER:
                    out.insert(out.end(), reply.begin(), reply.end());
                    break;
                case SLOW:
                    held = std::move(reply);
                    break;
                case LATE:
                    late = std::move(reply);
                    break;
                case SILENT:
                case TRICKLE:
                    break;
            }
            return out;
        };
        network.sockets.SetSource(0, [&]() -> std::optional<Bytes> {
            // For the other behaviours nothing arrives beyond what the responder returned, so the
            // query sees empty reads and runs into its idle limit.
            if (current != TRICKLE && current != SLOW) {
                return std::nullopt;
            }
            if (current == SLOW && !held.empty() &&
                network.clock.NowMilliseconds() >= asked_at + QUERY_WAIT_LIMIT_MS - 100) {
                Bytes reply = std::move(held.front());
                held.clear();
                return reply;
            }
            // The source moves the clock itself, since a dropped datagram causes no wait that
            // would do so.
            network.clock.AdvanceMilliseconds(100);  // one foreign datagram every 100 ms
            return foreign;
        });

        QueryDeviceDetails(network.ports(), table, devices, 0, network.details);

        EXPECT_LE(network.clock.NowMilliseconds(), 180000u);
        // However the paging ended, the disk request is still the last one sent.
        EXPECT_EQ(network.sockets.sent.back().bytes[0], protocol::CMD_DISK_INFO);
        EXPECT_EQ(network.details.active_launchers.size(), 3u);
        EXPECT_TRUE(network.sockets.OpenSockets().empty());
        EXPECT_EQ(network.sockets.release_calls, 1);
        RecordProperty(c.name, std::to_string(network.clock.NowMilliseconds()));
    }
}

TEST_F(QueryTest, AFailedSendEndsItsExchangeAtOnceAndIsShownOnce) {
    fake.devices.push_back(LiveDevice());
    List(fake.devices[0]);
    fake.sockets.fail_send_if = [](const SentDatagram& sent) {
        // The basic info, network info and count requests all fail, but the error is shown once.
        // With no count there are no pages, and the disk exchange still succeeds on the same
        // socket.
        return sent.bytes[0] != protocol::CMD_DISK_INFO;
    };
    fake.sockets.last_error = 10065;
    Query();

    EXPECT_EQ(fake.messages.shown, Lines{"Network communication failed with error 10065\n"});
    EXPECT_EQ(fake.clock.NowMilliseconds(), 0u) << "no request that failed to leave is waited for";
    // The fake records only datagrams that really left, so the three failed ones are missing here.
    EXPECT_EQ(fake.sockets.sent.size(), 1u);
    EXPECT_EQ(fake.details.rows.size(), 2u);
    EXPECT_EQ(fake.details.active_launchers.size(), 3u);
    EXPECT_EQ(fake.sockets.release_calls, 1);
}

// Deleting from the last row keeps the numbers of the remaining rows valid. Going upwards,
// deleting row 0 would turn row 1 into row 0 and the next deletion would miss it.
TEST(ClearDetails, EmptiesThePaneInOrderThenDeletesRowsFromTheLast) {
    fakes::Journal journal;
    fakes::RecordingDetailsView view{journal};
    for (int row = 0; row < 3; ++row) {
        view.InsertDiskRow(row, "share");
    }
    journal.Clear();
    ClearDetails(view);
    const Lines expected = {
        "SetPaneText Protocol ",    "SetPaneText Mac ", "SetPaneText IpAddress ", "SetPaneText Firmware ",
        "SetPaneText Description ", "DeleteDiskRow 2",  "DeleteDiskRow 1",        "DeleteDiskRow 0",
    };
    EXPECT_EQ(journal.Lines(), expected);
    EXPECT_TRUE(view.rows.empty());
}

// The value of a query says what a monitor judges a device by: every request sent, and those that got no
// reply of their own (silence, a failed send, a page reply that answers another page), by command and page.
TEST_F(QueryTest, TheValueNamesTheUnansweredRequests) {
    const auto silent_on = [](std::uint16_t command) {
        // The command is captured by value because the returned function outlives this call.
        return [command](const FakeDevice& device, const SentDatagram& request) -> std::vector<Bytes> {
            return request.bytes[0] == command ? std::vector<Bytes>{} : device.Answer(request);
        };
    };
    const auto late_page_zero = [](const FakeDevice& device,
                                   const SentDatagram& request) -> std::vector<Bytes> {
        if (request.bytes[0] != protocol::CMD_ENTRY_PAGE || request.bytes[12] == 2) {
            return device.Answer(request);
        }
        // Page 0 gets no reply of its own; its reply comes while page 1 is awaited.
        return request.bytes[12] == 0 ? std::vector<Bytes>{}
                                      : std::vector<Bytes>{fakes::EntryPageReplyBytes(0, 20)};
    };
    using Responder = std::function<std::vector<Bytes>(const FakeDevice&, const SentDatagram&)>;
    using Unanswered = std::vector<UnansweredRequest>;
    // Has no page entries, since a device that gives no count is never asked for a page.
    const Unanswered every_request = {{protocol::CMD_BASIC_INFO, 0},
                                      {protocol::CMD_NETWORK_INFO, 0},
                                      {protocol::CMD_ENTRY_COUNT, 0},
                                      {protocol::CMD_DISK_INFO, 0}};
    const struct {
        const char* name;
        Responder responder;  // null: the device answers everything
        std::function<void(fakes::FakeSocketLayer&)> script;
        bool started;
        // Counts attempts, including sends that failed: "sends fail" gives 4 although nothing
        // left.
        int requests;
        Unanswered unanswered;
        std::size_t disks;
        bool complete;
    } cases[] = {
        {"every reply", nullptr, nullptr, true, 7, {}, 2, true},
        {"silent device", [](const FakeDevice&, const SentDatagram&) { return std::vector<Bytes>{}; },
         nullptr, true, 4, every_request, 0, false},
        {"silent disk request",
         silent_on(protocol::CMD_DISK_INFO),
         nullptr,
         true,
         7,
         {{protocol::CMD_DISK_INFO, 0}},
         0,
         false},
        {"late page",
         late_page_zero,
         nullptr,
         true,
         7,
         {{protocol::CMD_ENTRY_PAGE, 0}, {protocol::CMD_ENTRY_PAGE, 1}},
         2,
         false},
        {"sends fail", nullptr, [](auto& s) { s.fail_send_if = [](const SentDatagram&) { return true; }; },
         true, 4, every_request, 0, false},
        {"no socket layer", nullptr, [](auto& s) { s.start_result = 10091; }, false, 0, {}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNetwork network;
        network.journal.recording = false;
        FakeDevice device = LiveDevice();  // 45 entries: pages 0, 1 and 2
        protocol::DeviceList devices{network.list_box};
        devices.AddDevice(protocol::CreateDeviceFromSearchReply(
            fakes::SearchReplyBytes(device.mac, device.name, device.ip_address, 80), 0));
        network.sockets.responder = [&](const SentDatagram& request) {
            // Calling an empty std::function throws, so a null responder is replaced by the
            // device's normal answers.
            return c.responder ? c.responder(device, request) : device.Answer(request);
        };
        if (c.script) {
            c.script(network.sockets);
        }

        const DeviceDetails details =
            QueryDevice(network.ports(), table, *devices.RecordAt(0), devices.ReachAt(0));

        EXPECT_EQ(details.outcome.started, c.started);
        EXPECT_EQ(details.outcome.requests, c.requests);
        EXPECT_EQ(details.outcome.unanswered, c.unanswered);
        EXPECT_EQ(details.outcome.Complete(), c.complete);
        EXPECT_EQ(details.disks.size(), c.disks);
        // In these cases the disk request is answered exactly where disks come back. The flag is
        // separate from the list because a device may also answer with no disks.
        EXPECT_EQ(details.disks_answered, c.disks > 0);
        // The listed record is the caller's: the query fills its own copy. (A copy of the packed field: a
        // reference to it may be unaligned.)
        const protocol::EntryList* listed_entries = devices.RecordAt(0)->entries;
        EXPECT_EQ(listed_entries, nullptr);
        EXPECT_STREQ(devices.RecordAt(0)->firmware_version, "");
    }
}

// The value is the device's own, whatever is listed beside it: a query reads from its record and
// writes to its copy, so queries of several listed devices never mix.
TEST_F(QueryTest, TheValueHoldsWhatTheRepliesFilledIn) {
    fake.devices.push_back(LiveDevice());
    List(fake.devices[0]);
    // No view is passed: the caller gets the values and can turn them into pane texts itself, as
    // the last check does with PaneText.
    const DeviceDetails details = QueryDevice(fake.ports(), table, Record(), list.ReachAt(0));
    ASSERT_NE(details.record, nullptr);
    EXPECT_STREQ(details.record->firmware_version, "1.2.10");
    EXPECT_STREQ(details.record->ip_address, "10.0.0.8");
    // Copies the pointer out of the packed record first, so that the assertion macros do not bind
    // a reference to the field itself.
    const protocol::EntryList* entries = details.record->entries;
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->size(), 45u);
    ASSERT_EQ(details.disks.size(), 2u);
    EXPECT_EQ(details.disks[0].total_size_mb, 1048576u);
    EXPECT_EQ(details.disks[1].free_percent, 5);
    EXPECT_EQ(PaneText(PaneField::Protocol, *details.record), "DHCP");
}

}  // namespace
}  // namespace torvik::net

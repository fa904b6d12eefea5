#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "net/engine.h"
#include "tests/fakes/fake_network.h"

namespace torvik::net {
namespace {

using fakes::Bytes;
using fakes::FakeDevice;
using fakes::FakeNetwork;
using fakes::FakeSocketLayer;
using Lines = std::vector<std::string>;

constexpr std::uint32_t LIMITED_BROADCAST = 0xFFFFFFFFu;
constexpr SocketHandle SLOT_HANDLE[INTERFACE_SLOTS] = {100, 101, 102, 103, 104};
constexpr SocketHandle PROBE_HANDLE = 105;

protocol::MacAddress Mac(std::uint8_t last) {
    return {0x00, 0x11, 0x22, 0x33, 0x44, last};
}

class SearchTest : public ::testing::Test {
  protected:
    void Search() { SearchDevices(fake.ports(), table, list); }

    // The journal from the line after the last request sent.
    Lines AfterTheRequests() const {
        const Lines& lines = fake.journal.Lines();
        auto last_send = std::find_if(lines.rbegin(), lines.rend(),
                                      [](const std::string& line) { return line.starts_with("SendTo"); });
        return Lines(last_send.base(), lines.end());
    }

    FakeNetwork fake;
    protocol::DeviceList list{fake.list_box};
    BroadcastTable table{1, 2, 3, 4, 5};  // what an earlier scan left
};

TEST_F(SearchTest, PreparesFiveSocketsAndTheProbeThenSendsFiveRequests) {
    fake.addresses.Add(0xC0A8010Au, 0xFFFFFF00u);
    Search();

    const Lines& lines = fake.journal.Lines();
    const Lines expected_start = {
        "Start -> 0",
        "OpenUdp -> 100",
        "OpenUdp -> 101",
        "OpenUdp -> 102",
        "OpenUdp -> 103",
        "OpenUdp -> 104",
        "SetNonBlocking 100",
        "SetNonBlocking 101",
        "SetNonBlocking 102",
        "SetNonBlocking 103",
        "SetNonBlocking 104",
        "EnlargeReceiveBuffer 100 16777216",
        "EnlargeReceiveBuffer 101 16777216",
        "EnlargeReceiveBuffer 102 16777216",
        "EnlargeReceiveBuffer 103 16777216",
        "EnlargeReceiveBuffer 104 16777216",
        "OpenTcp -> 105",
        "BindAndListen 105 1640 5",
        "Close 105",
        "AllowBroadcast 100 -> ok",
        "SendTo 100 255.255.255.255:1640 12",
        "AllowBroadcast 101 -> ok",
        "SendTo 101 0.0.0.0:1640 12",
        "AllowBroadcast 102 -> ok",
        "SendTo 102 0.0.0.0:1640 12",
        "AllowBroadcast 103 -> ok",
        "SendTo 103 0.0.0.0:1640 12",
        "AllowBroadcast 104 -> ok",
        "SendTo 104 0.0.0.0:1640 12",
    };
    ASSERT_GE(lines.size(), expected_start.size());
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(expected_start.size())), expected_start);

    const Bytes search_request = {0x1B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(fake.sockets.sent.size(), 5u);
    for (const auto& sent : fake.sockets.sent) {
        EXPECT_EQ(sent.bytes, search_request);
    }
    EXPECT_EQ(fake.addresses.reads, INTERFACE_SLOTS);  // the table is fetched once per slot
}

// Every socket is read, then one wait covers them all; ten full waits with nothing end the listening.
TEST_F(SearchTest, WithNoDeviceTheScanWaitsOnAllSocketsForTheWholeIdleBudget) {
    Search();

    const auto read_every_slot = [](Lines& lines) {
        for (const SocketHandle handle : SLOT_HANDLE) {
            lines.push_back("Receive " + std::to_string(handle) + " -> empty");
        }
    };
    Lines expected;
    for (int pause = 0; pause < SCAN_IDLE_LIMIT; ++pause) {
        read_every_slot(expected);
        expected.push_back("WaitReadable 100,101,102,103,104 100 -> false");
    }
    read_every_slot(expected);
    for (const SocketHandle handle : SLOT_HANDLE) {
        expected.push_back("Close " + std::to_string(handle));
    }
    // The list gets what was taken as one batch: the window draws once.
    expected.insert(expected.end(), {"BeginBatch 0", "EndBatch", "RepaintNow", "Release -> ok"});
    EXPECT_EQ(AfterTheRequests(), expected);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(fake.messages.shown.empty());
    EXPECT_TRUE(fake.sockets.OpenSockets().empty());
}

TEST_F(SearchTest, WritesTheBroadcastTableAndSendsSlotZeroToTheLimitedBroadcast) {
    fake.addresses.Add(0xC0A8010Au, 0xFFFFFF00u);  // 192.168.1.10/24
    fake.addresses.Add(0x0A000005u, 0xFF000000u);  // 10.0.0.5/8
    Search();

    EXPECT_EQ(table, (BroadcastTable{0xC0A801FFu, 0x0AFFFFFFu, 0, 0, 0}));
    std::vector<std::uint32_t> destinations;
    for (const auto& sent : fake.sockets.sent) {
        destinations.push_back(sent.address);
        EXPECT_EQ(sent.port, 1640);
    }
    EXPECT_EQ(destinations, (std::vector<std::uint32_t>{LIMITED_BROADCAST, 0x0AFFFFFFu, 0, 0, 0}));
}

TEST_F(SearchTest, SlotThreeSendsToItsSubnetBroadcast) {
    for (const std::uint32_t address : {0x0A000001u, 0x0B000001u, 0x0C000001u, 0xC0A8010Au}) {
        fake.addresses.Add(address, 0xFFFFFF00u);
    }
    Search();
    ASSERT_EQ(fake.sockets.sent.size(), 5u);
    EXPECT_EQ(fake.sockets.sent[3].address, 0xC0A801FFu);
    EXPECT_EQ(table[3], 0xC0A801FFu);
}

// A device reached through slot 0 and its own subnet's broadcast on slot 2 is listed once, with the
// first slot in slot order; another device of the same name is listed too.
TEST_F(SearchTest, ListsADeviceOnceWithTheFirstSlotThatHeardIt) {
    fake.addresses.Add(0x0A000001u, 0xFF000000u);
    fake.addresses.Add(0xAC100001u, 0xFFFF0000u);
    fake.addresses.Add(0xC0A8010Au, 0xFFFFFF00u);
    fake.devices.push_back(
        {.mac = Mac(1), .name = "nas", .ip_address = "192.168.1.20", .subnet_broadcast = 0xC0A801FFu});
    fake.devices.push_back({.mac = Mac(2), .name = "nas", .ip_address = "192.168.1.21", .http_port = 8080});
    Search();

    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(fake.list_box.items, (std::vector<std::string>{"nas", "nas"}));
    EXPECT_EQ(list.RecordAt(0)->interface_slot, 0);
    EXPECT_STREQ(list.RecordAt(0)->ip_address, "192.168.1.20");
    EXPECT_EQ(int{list.RecordAt(1)->http_port}, 8080);
    EXPECT_EQ(fake.sockets.Pending(2), 0u) << "the second reply was read";
}

// The list keeps slot order and the first slot's record whatever order the sockets were read in: slot 3's
// reply arrives first, the same MAC on slot 1 later, and slot 1's record is listed.
TEST_F(SearchTest, TheListKeepsSlotOrderWhateverOrderTheRepliesArrivedIn) {
    int reads_on_slot_1 = 0;
    fake.sockets.QueueDatagram(3, fakes::SearchReplyBytes(Mac(7), "from slot 3", "10.0.0.7", 80));
    fake.sockets.QueueDatagram(3, fakes::SearchReplyBytes(Mac(8), "only slot 3", "10.0.0.8", 80));
    fake.sockets.SetSource(1, [&]() -> std::optional<Bytes> {
        if (++reads_on_slot_1 == 3) {
            return fakes::SearchReplyBytes(Mac(7), "from slot 1", "10.0.0.7", 80);
        }
        return std::nullopt;
    });
    ScanReport report;
    ScanOptions options;
    options.report = &report;
    SearchDevices(fake.ports(), table, list, options);

    ASSERT_EQ(list.Count(), 2u);
    EXPECT_STREQ(list.RecordAt(0)->name, "from slot 1");
    EXPECT_EQ(list.RecordAt(0)->interface_slot, 1);
    EXPECT_STREQ(list.RecordAt(1)->name, "only slot 3");
    EXPECT_EQ(report.slots[1].counts.new_devices, 1u);
    EXPECT_EQ(report.slots[3].counts.accepted, 2u);
    EXPECT_EQ(report.slots[3].counts.duplicates, 1u);
    EXPECT_EQ(list.ReachAt(0).reply_from, fakes::FakeSocketLayer::DEFAULT_SOURCE);
}

// A wait that a datagram ends early is not counted; the datagrams are read at once, and the listening
// goes on for the rest of its ten full waits.
TEST_F(SearchTest, ADatagramEndsAWaitEarlyWithoutSpendingOrResettingTheIdleBudget) {
    Bytes rejected = fakes::SearchReplyBytes(Mac(9), "odd", "10.0.0.9", 80);
    rejected[15] = '2';  // "0102"
    std::vector<Bytes> arriving = {rejected, fakes::SearchReplyBytes(Mac(1), "late", "10.0.0.1", 80)};
    fake.sockets.SetSource(0, [&]() -> std::optional<Bytes> {
        if (fake.clock.NowMilliseconds() < 230 || arriving.empty()) {
            return std::nullopt;
        }
        Bytes next = arriving.front();
        arriving.erase(arriving.begin());
        return next;
    });
    fake.waiting.script = {{}, {}, {.readable = true, .elapsed_ms = 30}};
    fake.sockets.QueueDatagram(3, rejected);
    fake.sockets.QueueDatagram(3, fakes::SearchReplyBytes(Mac(3), "queued", "10.0.0.3", 80));
    Search();

    EXPECT_EQ(fake.waiting.full_waits, SCAN_IDLE_LIMIT);
    EXPECT_EQ(fake.waiting.waits, SCAN_IDLE_LIMIT + 1);
    EXPECT_EQ(fake.clock.NowMilliseconds(), 230u + (SCAN_IDLE_LIMIT - 2) * IDLE_PAUSE_MS);
    EXPECT_EQ(fake.waiting.pauses, 0) << "no plain sleep: a burst must never wait for one to end";
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_STREQ(list.RecordAt(0)->name, "late");
    EXPECT_STREQ(list.RecordAt(1)->name, "queued");
    EXPECT_EQ(list.RecordAt(1)->interface_slot, 3);
}

struct FailureCase {
    const char* name;
    std::function<void(FakeSocketLayer&)> script;
    Lines messages;
    std::vector<SocketHandle> closed;
    int releases;
    std::size_t requests_sent;
    bool table_rewritten;
    bool succeeded;  // what SearchDevices returns: some request left
};

TEST_F(SearchTest, FailurePaths) {
    const FailureCase cases[] = {
        {"start",
         [](FakeSocketLayer& s) { s.start_result = 10091; },
         {"Network communication failed with error 10091\n"},
         {},
         0,
         0,
         false,
         false},
        {"fifth udp socket",
         [](FakeSocketLayer& s) {
             s.fail_udp_open_at = 4;
             s.last_error = 10024;
         },
         {"Network communication failed with error 10024\n"},
         {100, 101, 102, 103},
         1,
         0,
         false,
         false},
        {"first udp socket",
         [](FakeSocketLayer& s) {
             s.fail_udp_open_at = 0;
             s.last_error = 10024;
         },
         {"Network communication failed with error 10024\n"},
         {100, 101, 102, 103},
         1,
         0,
         false,
         false},
        {"probe socket",
         [](FakeSocketLayer& s) { s.fail_tcp_open = true; },
         {"Creating Server socket failed!\n"},
         {100, 101, 102, 103, 104},
         1,
         0,
         false,
         false},
        {"broadcast on slot 3",
         [](FakeSocketLayer& s) {
             s.fail_allow_broadcast = {3};
             s.last_error = 10013;
         },
         {"Network communication failed with error 10013\n"},
         {PROBE_HANDLE, 100, 101, 102, 103, 104},
         1,
         5,
         true,
         true},
        {"release",
         [](FakeSocketLayer& s) {
             s.fail_release = true;
             s.last_error = 10093;
         },
         {"WSACleanup failed with error 10093\n"},
         {PROBE_HANDLE, 100, 101, 102, 103, 104},
         1,
         5,
         true,
         true},
        // No request left at all: a network failure, not a network without devices.
        {"every send",
         [](FakeSocketLayer& s) {
             s.fail_send_if = [](const fakes::SentDatagram&) { return true; };
             s.last_error = 10051;
         },
         {"Network communication failed with error 10051\n"},
         {PROBE_HANDLE, 100, 101, 102, 103, 104},
         1,
         0,
         true,
         false},
        // Slots without an interface send to 0.0.0.0, which some systems refuse: not worth a word.
        {"sends to 0.0.0.0",
         [](FakeSocketLayer& s) {
             s.fail_send_if = [](const fakes::SentDatagram& sent) { return sent.address == 0; };
             s.last_error = 10049;
         },
         {},
         {PROBE_HANDLE, 100, 101, 102, 103, 104},
         1,
         1,
         true,
         true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNetwork network;
        network.addresses.Add(0xC0A8010Au, 0xFFFFFF00u);
        network.devices.push_back({.mac = Mac(1), .name = "nas", .ip_address = "10.0.0.1"});
        c.script(network.sockets);
        protocol::DeviceList devices{network.list_box};
        BroadcastTable broadcast_table{1, 2, 3, 4, 5};

        EXPECT_EQ(SearchDevices(network.ports(), broadcast_table, devices), c.succeeded);

        EXPECT_EQ(network.messages.shown, c.messages);
        EXPECT_EQ(network.sockets.Closed(), c.closed);
        EXPECT_TRUE(network.sockets.OpenSockets().empty());
        EXPECT_EQ(network.sockets.release_calls, c.releases);
        EXPECT_EQ(network.sockets.sent.size(), c.requests_sent);
        EXPECT_EQ(devices.Count(), c.requests_sent == 0 ? 0u : 1u);
        EXPECT_EQ(broadcast_table, c.table_rewritten ? (BroadcastTable{0xC0A801FFu, 0, 0, 0, 0})
                                                     : (BroadcastTable{1, 2, 3, 4, 5}));
    }
}

// Where only the requests to 0.0.0.0 went through (a system that takes them, as Linux does, with no network
// to reach), nothing was searched: the scan is a failure, said with the refused send's error, and does not
// listen.
TEST_F(SearchTest, RequestsToNoAddressAreNoSearch) {
    fake.devices.push_back({.mac = Mac(1), .name = "nas", .ip_address = "10.0.0.1"});
    fake.sockets.fail_send_if = [](const fakes::SentDatagram& sent) { return sent.address != 0; };
    fake.sockets.last_error = 101;
    ScanReport report;
    ScanOptions options;
    options.report = &report;
    SearchDevices(fake.ports(), table, list, options);

    EXPECT_EQ(fake.messages.shown, Lines{"Network communication failed with error 101\n"});
    EXPECT_EQ(fake.sockets.sent.size(), 4u) << "the requests to 0.0.0.0 were taken";
    EXPECT_EQ(fake.waiting.waits, 0);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(report.AnyRequestSent());
    EXPECT_FALSE(report.slots[0].sent);
    EXPECT_EQ(report.slots[0].send_error, 101);
    EXPECT_EQ(report.slots[0].send_error_text, "error text 101");
    EXPECT_FALSE(report.slots[3].sent);
    EXPECT_EQ(report.slots[3].send_error, 0);
}

// A device that answers after the idle window: lost by the window's scan, found by one asked to listen
// longer, which keeps listening for the whole time asked whatever arrives.
TEST_F(SearchTest, AScanAskedToListenLongerHearsALateDevice) {
    fake.addresses.Add(0xC0A8010Au, 0xFFFFFF00u);
    constexpr std::uint64_t answers_at_ms = 1500;
    int scan = 0;
    for (const std::uint64_t listen_ms : {std::uint64_t{0}, std::uint64_t{3000}}) {
        SCOPED_TRACE(listen_ms);
        // Slot 0's socket of this scan: each scan opens five more.
        fake.sockets.SetSource(INTERFACE_SLOTS * scan++,
                               [this, answered = false]() mutable -> std::optional<Bytes> {
                                   if (answered || fake.clock.NowMilliseconds() < answers_at_ms) {
                                       return std::nullopt;
                                   }
                                   answered = true;
                                   return fakes::SearchReplyBytes(Mac(7), "late", "10.0.0.7", 80);
                               });
        fake.clock.now_us = 0;
        list.ClearDevices();
        ScanReport report;
        ScanOptions options;
        options.listen_ms = listen_ms;
        options.report = &report;
        SearchDevices(fake.ports(), table, list, options);
        EXPECT_EQ(list.Count(), listen_ms == 0 ? 0u : 1u);
        if (listen_ms == 0) {
            EXPECT_EQ(report.listened_ms, SCAN_IDLE_LIMIT * IDLE_PAUSE_MS);
        } else {
            EXPECT_EQ(report.listened_ms, listen_ms);
        }
    }
}

// A longer window is also a longer bound: a flood ends it at the time asked, not at the default bound.
TEST_F(SearchTest, AListeningTimeBeyondTheCollectionBoundIsItsOwnBound) {
    fake.sockets.receive_cost_us = 1000;
    fake.sockets.SetEndlessSource(1, [] { return Bytes(12, 0); });
    ScanOptions options;
    options.listen_ms = SCAN_COLLECTION_LIMIT_MS + 2000;
    SearchDevices(fake.ports(), table, list, options);
    EXPECT_GE(fake.clock.NowMilliseconds(), options.listen_ms);
    EXPECT_LT(fake.clock.NowMilliseconds(), options.listen_ms + 100);
}

TEST_F(SearchTest, TheMessageForABroadcastFailureComesBeforeThatSlotsRequest) {
    fake.sockets.fail_allow_broadcast = {3};
    fake.sockets.last_error = 10013;
    Search();
    const Lines expected = {
        "AllowBroadcast 103 -> failed",
        "ShowMessage Network communication failed with error 10013\n",
        "SendTo 103 0.0.0.0:1640 12",
        "AllowBroadcast 104 -> ok",
    };
    const Lines& lines = fake.journal.Lines();
    const auto at = std::search(lines.begin(), lines.end(), expected.begin(), expected.end());
    EXPECT_NE(at, lines.end());
}

// A flood on any one slot ends with the five seconds; every other slot is read alongside it, so the real
// devices stay listed.
TEST_F(SearchTest, AFloodCannotHoldTheScanPastFiveSecondsNorHideTheOtherSlotsDevices) {
    for (int flooded = 0; flooded < INTERFACE_SLOTS; ++flooded) {
        SCOPED_TRACE("flooded slot " + std::to_string(flooded));
        FakeNetwork network;
        protocol::DeviceList devices{network.list_box};
        BroadcastTable broadcast_table{};
        network.journal.recording = false;
        network.sockets.receive_cost_us = 100;
        Bytes rejected = fakes::SearchReplyBytes(Mac(9), "odd", "10.0.0.9", 80);
        rejected[12] = 'x';
        network.sockets.SetEndlessSource(flooded, [&] { return rejected; });
        for (int slot = 0; slot < INTERFACE_SLOTS; ++slot) {
            if (slot != flooded) {
                const auto last = static_cast<std::uint8_t>(slot);
                network.sockets.QueueDatagram(slot,
                                              fakes::SearchReplyBytes(Mac(last), "real", "10.0.0.1", 80));
            }
        }
        SearchDevices(network.ports(), broadcast_table, devices);

        EXPECT_LE(network.clock.NowMilliseconds(), SCAN_COLLECTION_LIMIT_MS);
        EXPECT_GE(network.sockets.ReceiveCount(SLOT_HANDLE[flooded]), 1000u) << "the flood was read";
        ASSERT_EQ(devices.Count(), static_cast<std::size_t>(INTERFACE_SLOTS - 1));
        for (std::size_t i = 0; i < devices.Count(); ++i) {
            EXPECT_NE(devices.RecordAt(static_cast<long>(i))->interface_slot, flooded);
        }
        EXPECT_TRUE(network.sockets.OpenSockets().empty());
        EXPECT_EQ(network.sockets.release_calls, 1);
    }
}

TEST_F(SearchTest, AScanKeepsAtMostTheDeviceLimit) {
    fake.journal.recording = false;
    fake.sockets.receive_cost_us = 10;
    std::uint32_t next = 0;
    fake.sockets.SetEndlessSource(0, [&] {
        const std::uint32_t n = next++;
        const protocol::MacAddress mac = {2,
                                          0,
                                          static_cast<std::uint8_t>(n >> 24),
                                          static_cast<std::uint8_t>(n >> 16),
                                          static_cast<std::uint8_t>(n >> 8),
                                          static_cast<std::uint8_t>(n)};
        return fakes::SearchReplyBytes(mac, "flood", "10.0.0.1", 80);
    });
    Search();

    EXPECT_GT(next, SCAN_DEVICE_LIMIT + 1000);
    EXPECT_EQ(list.Count(), SCAN_DEVICE_LIMIT);
    EXPECT_EQ(fake.list_box.items.size(), SCAN_DEVICE_LIMIT);
    const protocol::DEVICE_INFO* last = list.RecordAt(static_cast<long>(SCAN_DEVICE_LIMIT) - 1);
    EXPECT_EQ(last->mac[4], 0xFF);  // the 65,536th MAC sent, 00 00 FF FF
    EXPECT_EQ(last->mac[5], 0xFF);
    EXPECT_TRUE(fake.sockets.OpenSockets().empty());
}

// Targets are probed by unicast from a socket of their own after the broadcasts; their devices follow the
// broadcast ones, keep the address their reply came from, and a MAC already listed keeps its first record.
TEST_F(SearchTest, TargetsAreProbedByUnicastAndListedAfterTheBroadcastDevices) {
    constexpr std::uint32_t FAR_NAS = 0x0A000905u;  // 10.0.9.5
    constexpr std::uint32_t ROUTER = 0x0A000801u;   // 10.0.8.1, which also answers on the LAN
    fake.devices.push_back({.mac = Mac(1), .name = "near", .ip_address = "192.168.1.20"});
    fake.sockets.responder = [&](const fakes::SentDatagram& sent) -> std::vector<Bytes> {
        if (sent.udp_index == INTERFACE_SLOTS && sent.address == FAR_NAS) {
            fake.sockets.QueueDatagram(INTERFACE_SLOTS, fakes::SearchReplyBytes(Mac(5), "far", "10.0.9.5", 80),
                                       FAR_NAS);
        } else if (sent.udp_index == INTERFACE_SLOTS && sent.address == ROUTER) {
            fake.sockets.QueueDatagram(INTERFACE_SLOTS, fakes::SearchReplyBytes(Mac(1), "near again", "", 80),
                                       ROUTER);
        }
        return fakes::AnsweringDevices(fake.devices)(sent);
    };
    ScanReport report;
    ScanOptions options;
    options.targets = {*ParseScanTarget("10.0.9.5"), *ParseScanTarget("10.0.8.0/30")};
    options.report = &report;
    SearchDevices(fake.ports(), table, list, options);

    std::vector<std::uint32_t> unicast;
    for (const auto& sent : fake.sockets.sent) {
        if (sent.udp_index == INTERFACE_SLOTS) {
            unicast.push_back(sent.address);
        }
    }
    EXPECT_EQ(unicast, (std::vector<std::uint32_t>{FAR_NAS, ROUTER, 0x0A000802u}));
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_STREQ(list.RecordAt(0)->name, "near");
    EXPECT_EQ(list.ReachAt(0).via, protocol::DeviceReach::Via::Broadcast);
    EXPECT_STREQ(list.RecordAt(1)->name, "far");
    EXPECT_EQ(list.RecordAt(1)->interface_slot, UNICAST_SLOT);
    EXPECT_EQ(list.ReachAt(1).via, protocol::DeviceReach::Via::Unicast);
    EXPECT_EQ(list.ReachAt(1).reply_from, FAR_NAS);

    ASSERT_EQ(report.targets.size(), 2u);
    EXPECT_EQ(report.targets[0].target, "10.0.9.5");
    EXPECT_EQ(report.targets[0].addresses, 1u);
    EXPECT_EQ(report.targets[0].counts.new_devices, 1u);
    EXPECT_EQ(report.targets[1].addresses, 2u);
    EXPECT_EQ(report.targets[1].sent, 2u);
    EXPECT_EQ(report.targets[1].counts.accepted, 1u);
    EXPECT_EQ(report.targets[1].counts.duplicates, 1u);
    EXPECT_TRUE(fake.sockets.OpenSockets().empty());
}

// What the report says of each slot: the row it stands for, where its request went and what came back,
// rejected datagrams by reason, and the rows no slot stood for.
TEST_F(SearchTest, TheReportSaysWhatEachSlotDidAndWhichRowsWereNotProbed) {
    for (int row = 0; row < 7; ++row) {
        fake.addresses.Add(0x0A000001u + (static_cast<std::uint32_t>(row) << 8), 0xFFFFFF00u);
    }
    Bytes rejected = fakes::SearchReplyBytes(Mac(9), "odd", "10.0.0.9", 80);
    rejected[15] = '2';
    fake.sockets.QueueDatagram(2, rejected);
    fake.sockets.QueueDatagram(2, Bytes(protocol::DATAGRAM_BUFFER_SIZE + 1, 0x1B));
    fake.sockets.QueueDatagram(2, fakes::SearchReplyBytes(Mac(2), "nas", "10.0.2.9", 80));
    fake.sockets.fail_send_if = [](const fakes::SentDatagram& sent) { return sent.udp_index == 4; };
    fake.sockets.last_error = 10051;
    ScanReport report;
    ScanOptions options;
    options.report = &report;
    SearchDevices(fake.ports(), table, list, options);

    const SlotReport& slot2 = report.slots[2];
    ASSERT_TRUE(slot2.interface.has_value());
    EXPECT_EQ(slot2.interface->name, "if2");
    EXPECT_EQ(slot2.destination, 0x0A0002FFu);
    EXPECT_TRUE(slot2.sent);
    EXPECT_EQ(slot2.counts.datagrams, 3u);
    EXPECT_EQ(slot2.not_a_search_reply, 1u);
    EXPECT_EQ(slot2.oversized, 1u);
    EXPECT_EQ(slot2.counts.accepted, 1u);
    EXPECT_EQ(slot2.counts.new_devices, 1u);
    EXPECT_EQ(report.slots[0].destination, LIMITED_BROADCAST);
    EXPECT_FALSE(report.slots[4].sent);
    EXPECT_EQ(report.slots[4].send_error, 10051);
    ASSERT_EQ(report.not_probed.size(), 2u);
    EXPECT_EQ(report.not_probed[0].row.name, "if5");
    EXPECT_EQ(report.not_probed[0].why, NotProbedRow::Why::BeyondTheSlots);
    EXPECT_TRUE(fake.messages.shown.empty());
}

// Chosen interfaces: slot 0 keeps the limited broadcast for no row of its own, slots 1 to 4 stand for the
// chosen rows in the order given, and every other row is reported as not chosen.
TEST_F(SearchTest, ChosenRowsTakeSlotsOneToFourInTheirOrder) {
    for (int row = 0; row < 7; ++row) {
        fake.addresses.Add(0x0A000001u + (static_cast<std::uint32_t>(row) << 8), 0xFFFFFF00u);
    }
    ScanReport report;
    ScanOptions options;
    options.chosen_rows = std::vector<std::size_t>{6, 2};
    options.report = &report;
    SearchDevices(fake.ports(), table, list, options);

    EXPECT_EQ(table, (BroadcastTable{0, 0x0A0006FFu, 0x0A0002FFu, 0, 0}));
    std::vector<std::uint32_t> destinations;
    for (const auto& sent : fake.sockets.sent) {
        destinations.push_back(sent.address);
    }
    EXPECT_EQ(destinations, (std::vector<std::uint32_t>{LIMITED_BROADCAST, 0x0A0006FFu, 0x0A0002FFu, 0, 0}));
    EXPECT_FALSE(report.slots[0].interface.has_value());
    EXPECT_EQ(report.slots[1].interface->name, "if6");
    EXPECT_EQ(report.not_probed.size(), 5u);
    EXPECT_EQ(report.not_probed[0].why, NotProbedRow::Why::NotChosen);
}

// Anyone can send to the port the unicast requests left from: a reply there is taken only from an address
// a request went to. Everything else is counted as a foreign sender and listed nowhere.
TEST_F(SearchTest, UnicastRepliesAreTakenOnlyFromTheTargetsAddresses) {
    const struct {
        const char* name;
        std::uint32_t sender;
        bool taken;
    } cases[] = {
        {"an address of a block", 0x0A000907u, true},         // 10.0.9.7
        {"a single address", 0x0A000805u, true},              // 10.0.8.5
        {"outside every target", 0x0A000701u, false},         // 10.0.7.1
        {"a block's network address", 0x0A000900u, false},    // 10.0.9.0, never asked
        {"a block's broadcast address", 0x0A0009FFu, false},  // 10.0.9.255, also named as a target
        {"0.0.0.0", 0, false},
        {"loopback, even as a target", 0x7F000001u, false},   // 127.0.0.1
        {"multicast, even as a target", 0xE00000FBu, false},  // 224.0.0.251
        {"the limited broadcast, even as a target", 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNetwork network;
        protocol::DeviceList devices{network.list_box};
        BroadcastTable broadcast_table{};
        // Waiting on the unicast socket (the sixth opened) when the scan first reads it.
        network.sockets.QueueDatagram(INTERFACE_SLOTS,
                                      fakes::SearchReplyBytes(Mac(5), "nas", "0.0.0.0", 8080), c.sender);
        ScanReport report;
        ScanOptions options;
        for (const char* target :
             {"10.0.9.0/24", "10.0.8.5", "10.0.9.255", "127.0.0.1", "224.0.0.251", "255.255.255.255"}) {
            options.targets.push_back(*ParseScanTarget(target));
        }
        options.report = &report;
        EXPECT_TRUE(SearchDevices(network.ports(), broadcast_table, devices, options));

        ASSERT_EQ(devices.Count(), c.taken ? 1u : 0u);
        unsigned target_datagrams = 0;
        for (const TargetReport& target : report.targets) {
            target_datagrams += target.counts.datagrams;
        }
        EXPECT_EQ(target_datagrams, c.taken ? 1u : 0u);
        EXPECT_EQ(report.foreign_sender, c.taken ? 0u : 1u);
        if (c.taken) {
            EXPECT_EQ(devices.ReachAt(0).reply_from, c.sender);
        }
    }
}

// When no request could leave, whatever arrives answers nobody: the scan fails and lists nothing, also
// with targets (whose requests are sent while it listens).
TEST_F(SearchTest, AScanWhoseRequestsAllFailListsNothing) {
    fake.sockets.QueueDatagram(0, fakes::SearchReplyBytes(Mac(1), "stray", "10.0.0.1", 80));
    fake.sockets.fail_send_if = [](const fakes::SentDatagram&) { return true; };
    fake.sockets.last_error = 10051;
    ScanOptions options;
    options.targets = {*ParseScanTarget("10.0.9.0/30")};
    EXPECT_FALSE(SearchDevices(fake.ports(), table, list, options));
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(fake.messages.shown, Lines{"Network communication failed with error 10051\n"});
    EXPECT_TRUE(fake.sockets.OpenSockets().empty());
}

}  // namespace
}  // namespace torvik::net

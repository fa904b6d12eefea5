// The detail queries of a fleet, side by side on the fake network: each device's value and the timing of its
// requests are exactly those of its query run alone, whatever runs beside it; the in-flight bound holds;
// a stop ends every query at once; a failing network is reported once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/fleet_query.h"
#include "tests/fakes/fake_network.h"

namespace torvik::net {
namespace {

using fakes::Bytes;
using fakes::DelayedDatagram;
using fakes::FakeDevice;
using fakes::FakeNetwork;
using fakes::SentDatagram;

constexpr std::uint32_t SUBNET_1 = 0x0A0001FFu;  // 10.0.1.255
constexpr std::uint32_t SUBNET_2 = 0x0A0002FFu;  // 10.0.2.255
// The index is the slot number, so slots 1 and 2 hold the two subnets. Slot 0 has no subnet
// address here.
const BroadcastTable TABLE = {0, SUBNET_1, SUBNET_2, 0, 0};

// What a device does with the requests meant for it.
enum class Kind {
    Answers,      // at once
    Silent,       // never
    Late,         // every reply 3 s after its request
    PastItsWait,  // the basic information 21 s late (after its wait gave up), the rest at once
    Trickle,      // a foreign datagram every 50 ms for 30 s after each request, the reply 2 s late
};

struct TableDevice {
    const char* name;
    Kind kind;
    std::uint8_t slot;  // 0: the limited broadcast; 1 and 2: the subnets, each shared by several devices
};

// The tests pick devices by their place in this list, such as 1 for the silent one and 5 for the
// one past its wait. The first four must keep a silent and a late device among them, as the stop
// test runs four at a time and counts on both holding their places.
const std::vector<TableDevice> FLEET = {
    {"answers", Kind::Answers, 1},   {"silent", Kind::Silent, 1},
    {"late", Kind::Late, 2},         {"answers too", Kind::Answers, 2},
    {"trickle", Kind::Trickle, 1},   {"past its wait", Kind::PastItsWait, 0},
    {"silent too", Kind::Silent, 2}, {"answers on slot 0", Kind::Answers, 0},
    {"late too", Kind::Late, 1},     {"answers last", Kind::Answers, 2},
};

// Every device tells different details, so that a reply taken for the wrong device shows.
FakeDevice DeviceNumber(std::size_t n, const TableDevice& table) {
    FakeDevice device;
    // The last byte is n + 1, so each MAC is different and none is all zero. Requests are matched
    // to their device by it.
    device.mac = {0x02, 0x00, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(n + 1)};
    device.name = table.name;
    device.ip_address = "10.0." + std::to_string(table.slot) + "." + std::to_string(n + 10);
    device.subnet_broadcast = table.slot == 1 ? SUBNET_1 : table.slot == 2 ? SUBNET_2 : 0;
    device.firmware_version = "fw-" + std::to_string(n);
    device.description = std::string("the ") + table.name + " device";
    device.ip_mode = static_cast<std::uint8_t>(n % 2);
    device.configured_ip_address = "10.9.9." + std::to_string(n);
    device.entry_count = static_cast<std::uint16_t>(n * 9);  // 0 to 4 pages
    device.disks = {{"share-" + std::to_string(n), "sd" + std::to_string(n), "ext4",
                     static_cast<std::uint32_t>(1000 + n), static_cast<std::uint16_t>(n)}};
    device.answers_management = table.kind != Kind::Silent;
    return device;
}

// Turns what the device would answer to a request into datagrams with a delay in milliseconds, as
// its kind demands. The result is empty for a silent device and for a request the device has no
// answer to.
std::vector<DelayedDatagram> Respond(const FakeDevice& device, Kind kind, const SentDatagram& request) {
    std::vector<DelayedDatagram> out;
    for (Bytes& reply : device.Answer(request)) {
        // Search replies are dropped, since the devices are already listed and only the detail
        // queries are under test.
        if (reply[0] == protocol::CMD_SEARCH) {
            continue;
        }
        switch (kind) {
            case Kind::Answers:
                out.push_back({std::move(reply), 0});
                break;
            case Kind::Silent:
                break;
            case Kind::Late:
                out.push_back({std::move(reply), 3000});
                break;
            case Kind::PastItsWait:
                // The request's command decides the delay, so only the basic information misses
                // its wait and the later requests are answered at once.
                out.push_back({std::move(reply), request.bytes[0] == protocol::CMD_BASIC_INFO ? 21000u : 0u});
                break;
            case Kind::Trickle:
                // This makes 30000 / 50 = 600 foreign datagrams for each reply. A query that took
                // any arrival as a sign of life would wait differently here than it should.
                for (std::uint64_t at = 50; at <= 30000; at += 50) {
                    out.push_back({Bytes{0x99, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, at});
                }
                // At 2010 ms the reply falls between the foreign datagrams of 2000 and 2050 ms, so
                // 40 of them come before it. It is added last although it is due early, so the
                // list is not in order of time.
                out.push_back({std::move(reply), 2010});
                break;
        }
    }
    return out;
}

// One run of the fake network with some of the fleet's devices listed: their values and, per device, when
// each of its requests went out.
struct Outcome {
    std::vector<DeviceDetails> details;
    std::map<protocol::MacAddress, std::vector<std::uint64_t>> sent_at;  // clock ms, per device
    std::uint64_t ended_at = 0;
    std::size_t most_sockets_open = 0;
};

// A fake network with the chosen devices already listed, good for one run of Together or Alone.
// The clock, the request times and the count of releases go on from one run to the next, so a
// second run on the same object would fail the checks in Finish.
class FleetNetwork {
  public:
    explicit FleetNetwork(const std::vector<std::size_t>& members) {
        fake_.EndWaitsOnArrival();
        fake_.journal.recording = false;
        fake_.sockets.responder = nullptr;
        for (const std::size_t n : members) {
            fake_.devices.push_back(DeviceNumber(n, FLEET[n]));
            // kinds_ grows in step with fake_.devices, and the responder uses one index for both.
            kinds_.push_back(FLEET[n].kind);
            // The reference holds only until the next push_back, which may move the devices, so it
            // is not kept beyond this pass.
            const FakeDevice& device = fake_.devices.back();
            list_.AddDevice(protocol::CreateDeviceFromSearchReply(
                fakes::SearchReplyBytes(device.mac, device.name, device.ip_address, 80), FLEET[n].slot));
        }
        // The responder sees each request as it is sent and keeps the object's address, so a
        // FleetNetwork must stay where it was built.
        fake_.sockets.delayed_responder = [this](const SentDatagram& request) {
            // Open sockets are counted at each request, and the highest count is what the tests
            // hold against the bound.
            most_sockets_open_ = std::max(most_sockets_open_, fake_.sockets.OpenSockets().size());
            std::vector<DelayedDatagram> out;
            for (std::size_t k = 0; k < fake_.devices.size(); ++k) {
                const FakeDevice& device = fake_.devices[k];
                // Bytes 6 to 11 of a request name the device it is meant for. Only that device
                // gets the time noted, although every device is shown the request below.
                if (std::equal(device.mac.begin(), device.mac.end(), request.bytes.begin() + 6)) {
                    sent_at_[device.mac].push_back(fake_.clock.NowMilliseconds());
                }
                for (DelayedDatagram& reply : Respond(device, kinds_[k], request)) {
                    out.push_back(std::move(reply));
                }
            }
            return out;
        };
    }

    Outcome Together(const FleetOptions& options = {}) {
        Outcome run;
        run.details = QueryDevices(fake_.ports(), TABLE, list_, options);
        return Finish(std::move(run));
    }

    // Queries the first listed device only, so the network needs at least one member. It starts
    // from the same record and reach that the fleet query takes from the list.
    Outcome Alone() {
        Outcome run;
        run.details.push_back(QueryDevice(fake_.ports(), TABLE, *list_.RecordAt(0), list_.ReachAt(0)));
        return Finish(std::move(run));
    }

    FakeNetwork& fake() { return fake_; }
    const protocol::DeviceList& list() const { return list_; }

  private:
    // Copies the recordings into the outcome and checks what each run must leave behind: no open
    // socket, and the socket layer released exactly once.
    Outcome Finish(Outcome run) {
        run.sent_at = sent_at_;
        run.ended_at = fake_.clock.NowMilliseconds();
        run.most_sockets_open = most_sockets_open_;
        EXPECT_TRUE(fake_.sockets.OpenSockets().empty());
        EXPECT_EQ(fake_.sockets.release_calls, 1);
        return run;
    }

    FakeNetwork fake_;
    std::vector<Kind> kinds_;
    // The list is built on the fake's list box, so fake_ has to be declared before it.
    protocol::DeviceList list_{fake_.list_box};
    std::map<protocol::MacAddress, std::vector<std::uint64_t>> sent_at_;
    std::size_t most_sockets_open_ = 0;
};

std::vector<std::size_t> WholeFleet() {
    std::vector<std::size_t> all(FLEET.size());
    for (std::size_t n = 0; n < all.size(); ++n) {
        all[n] = n;
    }
    return all;
}

// Compares two results of the same device by content. An ASSERT that fails ends only this
// function, and the calling test goes on with its next device.
void ExpectSameDetails(const DeviceDetails& got, const DeviceDetails& alone) {
    ASSERT_NE(got.record, nullptr);
    // The comparison stops before entries, which is a pointer and differs between two runs even
    // when the entries are the same. The entries are compared one by one below.
    EXPECT_EQ(std::memcmp(got.record.get(), alone.record.get(), offsetof(protocol::DEVICE_INFO, entries)), 0)
        << "the records differ";
    // Both must have entries or both must have none, so the loop below never follows a null
    // pointer on one side.
    ASSERT_EQ(got.record->entries == nullptr, alone.record->entries == nullptr);
    if (alone.record->entries != nullptr) {
        ASSERT_EQ(got.record->entries->size(), alone.record->entries->size());
        for (std::size_t k = 0; k < alone.record->entries->size(); ++k) {
            EXPECT_EQ((*got.record->entries)[k]->bytes[0], (*alone.record->entries)[k]->bytes[0])
                << "entry " << k;
        }
    }
    ASSERT_EQ(got.disks.size(), alone.disks.size());
    for (std::size_t k = 0; k < alone.disks.size(); ++k) {
        EXPECT_EQ(got.disks[k].share_name, alone.disks[k].share_name);
        EXPECT_EQ(got.disks[k].total_size_mb, alone.disks[k].total_size_mb);
    }
    EXPECT_EQ(got.disks_answered, alone.disks_answered);
    EXPECT_EQ(got.reach.via, alone.reach.via);
    EXPECT_EQ(got.reach.reply_from, alone.reach.reply_from);
    EXPECT_EQ(got.outcome.started, alone.outcome.started);
    EXPECT_EQ(got.outcome.requests, alone.outcome.requests);
    EXPECT_EQ(got.outcome.unanswered, alone.outcome.unanswered);
}

FleetOptions InFlight(unsigned in_flight) {
    FleetOptions options;
    options.in_flight = in_flight;
    return options;
}

// Request times relative to the device's first request.
std::vector<std::uint64_t> Offsets(std::vector<std::uint64_t> times) {
    // A device whose first request left at 3000 and whose second left at 8000 gives 0 and 5000. An
    // empty list stays empty.
    const std::uint64_t first = times.empty() ? 0 : times.front();
    for (std::uint64_t& time : times) {
        time -= first;
    }
    return times;
}

// Every device queried beside the others gets what it gets alone: the same value and the same requests at
// the same moments of its own query (so its waits, counts and bounds are its own), however many run at once.
TEST(FleetQuery, EachDeviceGetsExactlyWhatItsQueryAloneGets) {
    std::vector<Outcome> alone;
    std::uint64_t slowest = 0;
    for (std::size_t n = 0; n < FLEET.size(); ++n) {
        // Each device gets a network of its own, so its end time is the length of its query and
        // nothing else shares its clock.
        FleetNetwork network({n});
        alone.push_back(network.Alone());
        slowest = std::max(slowest, alone.back().ended_at);
    }
    // The table covers what it means to: answered, unanswered and late requests.
    EXPECT_TRUE(alone[0].details[0].outcome.Complete());
    EXPECT_EQ(alone[1].details[0].outcome.unanswered.size(), 4u);
    EXPECT_TRUE(alone[2].details[0].outcome.Complete());
    EXPECT_TRUE(alone[4].details[0].outcome.Complete());
    EXPECT_EQ(alone[5].details[0].outcome.unanswered,
              (std::vector<UnansweredRequest>{{protocol::CMD_BASIC_INFO, 0}}));
    // A silent device lets all four of its requests run out, and each waits QUERY_IDLE_LIMIT
    // pauses of IDLE_PAUSE_MS. No other device in the fleet takes longer.
    EXPECT_EQ(slowest, 4 * QUERY_IDLE_LIMIT * IDLE_PAUSE_MS);  // the silent devices

    for (const unsigned in_flight : {DEFAULT_QUERIES_IN_FLIGHT, 3u, 1u}) {
        SCOPED_TRACE("in flight: " + std::to_string(in_flight));
        FleetNetwork network(WholeFleet());
        const Outcome together = network.Together(InFlight(in_flight));
        ASSERT_EQ(together.details.size(), FLEET.size());
        for (std::size_t n = 0; n < FLEET.size(); ++n) {
            SCOPED_TRACE(FLEET[n].name);
            ExpectSameDetails(together.details[n], alone[n].details[0]);
            // The MAC comes from the returned record, so a result in the wrong place would look up
            // another device's times.
            const protocol::MacAddress mac = protocol::MacOf(*together.details[n].record);
            // With fewer places than devices the later queries start late, so only times counted
            // from a device's own first request can match those of its run alone.
            EXPECT_EQ(Offsets(together.sent_at.at(mac)), Offsets(alone[n].sent_at.at(mac)));
        }
        EXPECT_LE(together.most_sockets_open, in_flight);
        if (in_flight < FLEET.size()) {
            EXPECT_EQ(together.most_sockets_open, in_flight) << "the slow devices hold every place";
        }
        if (in_flight >= FLEET.size()) {
            EXPECT_EQ(together.ended_at, slowest) << "the round lasts as long as its slowest device";
        }
    }
}

TEST(FleetQuery, AStopEndsEveryQueryInFlightAtOnce) {
    FleetNetwork network(WholeFleet());
    FakeNetwork& fake = network.fake();
    FleetOptions options = InFlight(4);
    // The clock is the fake's, so the stop comes at the same moment of each run, while slow
    // devices are still being waited for.
    options.stop_requested = [&] { return fake.clock.NowMilliseconds() >= 5000; };
    const Outcome run = network.Together(options);

    // A stop is noticed after the pause in progress at the latest, so the run ends less than one
    // pause past 5000 ms.
    EXPECT_LT(run.ended_at, 5000 + IDLE_PAUSE_MS);
    for (const auto& [mac, times] : run.sent_at) {
        EXPECT_LT(times.back(), 5000 + IDLE_PAUSE_MS) << "nothing is sent after the stop";
    }
    std::size_t started = 0;
    // The results keep the order of the list, and a device whose query never started still has its
    // place with its listed record.
    for (std::size_t n = 0; n < FLEET.size(); ++n) {
        SCOPED_TRACE(FLEET[n].name);
        const DeviceDetails& details = run.details[n];
        ASSERT_NE(details.record, nullptr);
        EXPECT_EQ(protocol::MacOf(*details.record),
                  protocol::MacOf(*network.list().RecordAt(static_cast<long>(n))));
        if (details.outcome.started) {
            ++started;
        } else {
            EXPECT_EQ(details.outcome.requests, 0);
            EXPECT_STREQ(details.record->firmware_version, "")
                << "a query that never started keeps the listed record";
            EXPECT_EQ(details.reach.reply_from, network.list().ReachAt(static_cast<long>(n)).reply_from)
                << "and how the device was reached";
        }
    }
    // The silent, the late and the trickling devices of the first ones held their places until the stop.
    EXPECT_GE(started, 4u);
    // Devices that answer at once pass their places on, so more than four may start, but the slow
    // ones keep the whole fleet from getting its turn within 5 seconds.
    EXPECT_LT(started, FLEET.size());
    EXPECT_FALSE(run.details[1].outcome.Complete());
    // The first wait of a silent device is longer than 5 seconds, so the stop finds it at its
    // first request and the other three were never sent.
    EXPECT_EQ(run.details[1].outcome.unanswered.size(), 1u) << "the silent device's one request in flight";
}

TEST(FleetQuery, AFailingNetworkIsReportedOnce) {
    // A query counts as started once it has its socket. A layer that does not start gives none,
    // failing sends still give all ten, and one failed opening leaves nine that run on and wait as
    // usual.
    const struct {
        const char* name;
        std::function<void(fakes::FakeSocketLayer&)> script;
        std::vector<std::string> messages;
        std::size_t started;
        bool waits;
    } cases[] = {
        {"no socket layer",
         [](auto& s) { s.start_result = 10091; },
         {"Network communication failed with error 10091\n"},
         0,
         false},
        {"every send fails",
         [](auto& s) {
             s.fail_send_if = [](const SentDatagram&) { return true; };
             s.last_error = 10065;
         },
         {"Network communication failed with error 10065\n"},
         FLEET.size(),
         false},
        {"one socket cannot be opened",
         [](auto& s) {
             s.fail_udp_open_at = 2;
             s.last_error = 10024;
         },
         {"Network communication failed with error 10024\n"},
         FLEET.size() - 1,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FleetNetwork network(WholeFleet());
        // The failure has to be set before the query runs, as the socket layer is started inside
        // it.
        c.script(network.fake().sockets);
        // Called directly rather than through Together, so the check in Finish for exactly one
        // release does not apply to a layer that never started.
        const std::vector<DeviceDetails> details =
            QueryDevices(network.fake().ports(), TABLE, network.list(), InFlight(4));

        // Many queries can meet the same failure, but the user must see one message and not one
        // for each device.
        EXPECT_EQ(network.fake().messages.shown, c.messages);
        ASSERT_EQ(details.size(), FLEET.size());
        const auto started = std::count_if(details.begin(), details.end(),
                                           [](const DeviceDetails& d) { return d.outcome.started; });
        EXPECT_EQ(static_cast<std::size_t>(started), c.started);
        EXPECT_TRUE(network.fake().sockets.OpenSockets().empty());
        if (!c.waits) {
            // The fake clock still stands at 0 only if no query paused at all.
            EXPECT_EQ(network.fake().clock.NowMilliseconds(), 0u)
                << "nothing that failed to leave is waited for";
        }
    }
}

}  // namespace
}  // namespace torvik::net

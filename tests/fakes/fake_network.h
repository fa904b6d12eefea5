// Every port of net/ as a fake, wired to one journal and one clock: a test builds one of these, scripts
// it, runs the engine on ports(), and reads what each fake was given.
#pragma once

#include <vector>

#include "net/engine.h"
#include "tests/fakes/fake_address_table.h"
#include "tests/fakes/fake_device.h"
#include "tests/fakes/fake_sockets.h"
#include "tests/fakes/fake_waiting.h"
#include "tests/fakes/journal.h"
#include "tests/fakes/recording_views.h"

namespace torvik::fakes {

struct FakeNetwork {
    FakeNetwork() {
        sockets.responder = AnsweringDevices(devices);
        // A device asked at its own address answers from there.
        sockets.reply_source = [this](const SentDatagram& sent) {
            for (const FakeDevice& device : devices) {
                if (device.unicast_address != 0 && device.unicast_address == sent.address) {
                    return sent.address;
                }
            }
            return FakeSocketLayer::DEFAULT_SOURCE;
        };
    }
    FakeNetwork(const FakeNetwork&) = delete;
    FakeNetwork& operator=(const FakeNetwork&) = delete;

    net::NetPorts ports() { return {sockets, waiting, addresses, messages}; }

    // Waits end when a datagram queued on one of their sockets arrives (see
    // FakeSocketLayer::QueueDatagramAt), as a real wait does; without this, every unscripted wait runs its
    // full time.
    void EndWaitsOnArrival() {
        waiting.arrivals = [this](std::span<const net::SocketHandle> waited) {
            return sockets.NextArrivalUs(waited);
        };
    }

    Journal journal;
    FakeClock clock;
    FakeSocketLayer sockets{journal, clock};
    FakeWaiting waiting{journal, clock};
    FakeAddressTable addresses;
    RecordingMessageBoxes messages{journal};
    RecordingShell shell{journal};
    RecordingDetailsView details{journal};
    RecordingDeviceListView list_box{journal};
    // The devices that answer what is sent (see FakeDevice::Answer).
    std::vector<FakeDevice> devices;
};

}  // namespace torvik::fakes

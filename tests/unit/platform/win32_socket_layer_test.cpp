// What only the Windows socket layer and waits do: Winsock's start/release counting, sockets that are
// non-blocking from their opening, and Sleep's tick.
#include <winsock2.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/unit/platform/socket_port_support.h"

namespace torvik::platform {
namespace {

TEST(Win32SocketLayerTest, EveryStartIsMatchedByOneReleaseAndAnExtraReleaseFails) {
    net::SocketLayer& sockets = SystemSockets();
    ASSERT_EQ(sockets.Start(), 0);
    ASSERT_EQ(sockets.Start(), 0);
    EXPECT_TRUE(sockets.Release());
    EXPECT_TRUE(sockets.Release());
    EXPECT_FALSE(sockets.Release());
    EXPECT_EQ(sockets.LastError(), WSANOTINITIALISED);
}

// Winsock sockets block by default; a read on one that nobody made non-blocking must still come back at
// once. Should it block, a datagram sent 5 s later ends it, so the test fails instead of hanging.
TEST(Win32SocketLayerTest, AReadWithNothingWaitingFailsAtOnceWithoutSetNonBlocking) {
    net::SocketLayer& sockets = SystemSockets();
    ASSERT_EQ(sockets.Start(), 0);
    const net::SocketHandle receiver = sockets.OpenUdp();
    const net::SocketHandle sender = sockets.OpenUdp();
    ASSERT_NE(receiver, net::INVALID_SOCKET_HANDLE);
    ASSERT_NE(sender, net::INVALID_SOCKET_HANDLE);
    const std::uint16_t port = test_support::BindToLoopback(receiver);
    ASSERT_NE(port, 0);

    std::promise<void> read_returned;
    std::thread rescue([&, returned = read_returned.get_future()] {
        if (returned.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
            const std::uint8_t byte = 1;
            sockets.SendTo(sender, &byte, 1, 0x7F000001, port);
        }
    });
    std::uint8_t buffer[16] = {};
    std::uint32_t source = 0;
    const long length = sockets.Receive(receiver, buffer, sizeof buffer, source);
    const int error = sockets.LastError();
    read_returned.set_value();
    rescue.join();
    EXPECT_EQ(length, -1) << "the read blocked until a datagram came";
    EXPECT_EQ(error, WSAEWOULDBLOCK);

    sockets.Close(receiver);
    sockets.Close(sender);
    EXPECT_TRUE(sockets.Release());
}

TEST(Win32WaitingTest, PauseSleepsAtLeastItsTime) {
    net::Waiting& waiting = SystemWaiting();
    const std::uint64_t start = waiting.NowMilliseconds();
    waiting.Pause(100);
    // GetTickCount64 moves in steps of the system tick (up to about 16 ms).
    EXPECT_GE(waiting.NowMilliseconds() - start + 16u, 100u);
}

}  // namespace
}  // namespace torvik::platform

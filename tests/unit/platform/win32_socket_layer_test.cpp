// What only the Windows socket layer and waits do: Winsock's start/release counting and Sleep's tick.
#include <winsock2.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "platform/platform.h"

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

TEST(Win32WaitingTest, PauseSleepsAtLeastItsTime) {
    net::Waiting& waiting = SystemWaiting();
    const std::uint64_t start = waiting.NowMilliseconds();
    waiting.Pause(100);
    // GetTickCount64 moves in steps of the system tick (up to about 16 ms).
    EXPECT_GE(waiting.NowMilliseconds() - start + 16u, 100u);
}

}  // namespace
}  // namespace torvik::platform

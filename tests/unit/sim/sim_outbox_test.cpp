// The caps on what the simulator has yet to send.
#include <gtest/gtest.h>

#include <vector>

#include "sim/outbox.h"

namespace torvik::sim {
namespace {

TEST(SimOutboxTest, QueueDropsWhatExceedsItsCountOrBytesAndFreesRoomAsItSends) {
    Outbox outbox(OutboxLimits{.datagrams = 3, .bytes = 100, .floods = 1});
    sockaddr_in to{};
    EXPECT_TRUE(outbox.Plan(20, to, Datagram(40, 1)));
    EXPECT_TRUE(outbox.Plan(10, to, Datagram(40, 2)));
    EXPECT_FALSE(outbox.Plan(10, to, Datagram(21, 3)));  // 101 bytes
    EXPECT_TRUE(outbox.Plan(10, to, Datagram(20, 4)));   // exactly 100
    EXPECT_FALSE(outbox.Plan(30, to, Datagram()));       // a fourth datagram, however small
    EXPECT_EQ(outbox.Dropped(), (Drops{.datagrams = 2, .floods = 0}));

    // Due order, and plan order among those due at once.
    EXPECT_EQ(outbox.Next().bytes[0], 2);
    outbox.PopNext();
    EXPECT_TRUE(outbox.Plan(30, to, Datagram(40, 5)));  // the room the sent one left
    std::vector<int> order;
    for (; !outbox.Empty(); outbox.PopNext()) {
        order.push_back(outbox.Next().bytes[0]);
    }
    EXPECT_EQ(order, (std::vector<int>{4, 1, 5}));
}

TEST(SimOutboxTest, FloodsBeyondTheCapAreDroppedUntilOneEnds) {
    Outbox outbox(OutboxLimits{.datagrams = 1, .bytes = 1, .floods = 2});
    FloodPlan plan;
    sockaddr_in to{};
    EXPECT_TRUE(outbox.StartFlood(plan, to, 0));
    EXPECT_TRUE(outbox.StartFlood(plan, to, 0));
    EXPECT_FALSE(outbox.StartFlood(plan, to, 0));
    outbox.Floods().pop_front();
    EXPECT_TRUE(outbox.StartFlood(plan, to, 0));
    EXPECT_EQ(outbox.Dropped(), (Drops{.datagrams = 0, .floods = 1}));
}

}  // namespace
}  // namespace torvik::sim

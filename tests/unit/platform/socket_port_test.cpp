// The platform's socket layer on real sockets, sending only to ourselves on 127.0.0.1. The same tests
// run on every platform; socket_port_support_*.cpp supplies what differs.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/unit/platform/socket_port_support.h"

namespace torvik::platform {
namespace {

// Each test gets a fresh pair of UDP sockets: Send goes from sender_ to the loopback port of
// receiver_, and ReceiveWhenReady waits for a datagram and reads it through the port. The layer is
// started before the sockets are opened and released after they are closed. Addresses and ports
// are passed in host order.
constexpr std::uint32_t LOOPBACK = 0x7F000001;  // 127.0.0.1, host order

class SocketPortTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(sockets_.Start(), 0);
        receiver_ = sockets_.OpenUdp();
        sender_ = sockets_.OpenUdp();
        ASSERT_NE(receiver_, net::INVALID_SOCKET_HANDLE);
        ASSERT_NE(sender_, net::INVALID_SOCKET_HANDLE);
        // The empty-read test depends on this: a blocking receiver would hang in Receive instead
        // of returning -1.
        ASSERT_TRUE(sockets_.SetNonBlocking(receiver_));
        // The receiver needs a known port to be sent to; the system picks it.
        port_ = test_support::BindToLoopback(receiver_);
        ASSERT_NE(port_, 0);
    }

    void TearDown() override {
        sockets_.Close(receiver_);
        sockets_.Close(sender_);
        EXPECT_TRUE(sockets_.Release());
    }

    // A failed ASSERT in here returns from Send only; the calling test carries on.
    void Send(const std::vector<std::uint8_t>& datagram) {
        ASSERT_TRUE(sockets_.SendTo(sender_, datagram.data(), datagram.size(), LOOPBACK, port_));
    }

    // Reads one datagram once it is there (loopback delivery is not guaranteed to be instant).
    long ReceiveWhenReady(std::vector<std::uint8_t>& buffer) {
        // EXPECT, since ASSERT needs a function returning void. After a timeout the read still
        // runs, and returns at once because the receiver is non-blocking.
        EXPECT_TRUE(waiting_.WaitReadable(receiver_, 2000));
        return sockets_.Receive(receiver_, buffer.data(), buffer.size(), source_);
    }

    static std::vector<std::uint8_t> Pattern(std::size_t length) {
        std::vector<std::uint8_t> bytes(length);
        for (std::size_t i = 0; i < length; ++i) {
            // Gives 1, 8, 15 and so on, wrapping at 256: index 36 holds 253 and index 37 holds 4.
            // Neighbouring bytes differ, so shifted data shows up in a comparison.
            bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        return bytes;
    }

    net::SocketLayer& sockets_ = SystemSockets();
    net::Waiting& waiting_ = SystemWaiting();
    // A failed ASSERT in SetUp skips the test body but TearDown still runs, so Close can be given
    // these initial values.
    net::SocketHandle receiver_ = net::INVALID_SOCKET_HANDLE;
    net::SocketHandle sender_ = net::INVALID_SOCKET_HANDLE;
    std::uint16_t port_ = 0;
    std::uint32_t source_ = 0;
};

TEST_F(SocketPortTest, EmptyReadFailsAtOnceWithWouldBlock) {
    std::vector<std::uint8_t> buffer(1024);
    EXPECT_EQ(sockets_.Receive(receiver_, buffer.data(), buffer.size(), source_), -1);
    EXPECT_EQ(sockets_.LastError(), test_support::WOULD_BLOCK);
}

TEST_F(SocketPortTest, ReadsWholeDatagramsAndRejectsOnesLongerThanTheBuffer) {
    const auto exact = Pattern(1024);
    const auto too_long = Pattern(1025);
    const auto short_one = Pattern(12);
    // The oversized datagram goes first, so the later reads also show that rejecting it took
    // exactly one datagram off the queue.
    Send(too_long);
    Send(exact);
    Send(short_one);
    Send({});

    std::vector<std::uint8_t> buffer(1024);
    EXPECT_EQ(ReceiveWhenReady(buffer), net::RECEIVE_OVERSIZED) << "a 1025-byte datagram must not be read cut short";
    // Cleared so that the later check on source_ proves the next read filled it in.
    source_ = 0;
    EXPECT_EQ(sockets_.LastError(), test_support::MESSAGE_TOO_LONG);

    ASSERT_EQ(ReceiveWhenReady(buffer), 1024) << "the datagram after a rejected one is still read";
    EXPECT_EQ(buffer, exact);
    EXPECT_EQ(source_, LOOPBACK) << "the read reports who sent the datagram";

    ASSERT_EQ(ReceiveWhenReady(buffer), 12);
    // The buffer keeps its 1024 bytes, and those past the first 12 are left from the earlier read,
    // so only the front is compared.
    EXPECT_TRUE(std::equal(short_one.begin(), short_one.end(), buffer.begin()));

    EXPECT_EQ(ReceiveWhenReady(buffer), 0) << "an empty datagram is a datagram, not a failed read";
}

TEST_F(SocketPortTest, ReceiveBufferIsEnlargedToWhatTheSystemGrants) {
    constexpr int asked = 1 << 20;
    EXPECT_TRUE(sockets_.EnlargeReceiveBuffer(receiver_, asked));
    // At least, not equal: the system may report more than was asked for.
    EXPECT_GE(test_support::GrantedReceiveBuffer(receiver_), test_support::GrantableReceiveBuffer(asked));
}

TEST_F(SocketPortTest, BroadcastIsAllowedOnAUdpSocket) {
    EXPECT_TRUE(sockets_.AllowBroadcast(sender_));
    EXPECT_TRUE(test_support::BroadcastAllowed(sender_));
}

TEST_F(SocketPortTest, WaitReadableEndsEarlyForADatagramAndRunsItsTimeWithout) {
    const std::uint64_t start = waiting_.NowMilliseconds();
    EXPECT_FALSE(waiting_.WaitReadable(receiver_, 50));
    EXPECT_GE(waiting_.NowMilliseconds() - start, 50u);

    Send(Pattern(12));
    const std::uint64_t sent = waiting_.NowMilliseconds();
    // The 10 s limit is only a ceiling; finishing below it shows that the datagram ended the wait.
    EXPECT_TRUE(waiting_.WaitReadable(receiver_, 10000));
    EXPECT_LT(waiting_.NowMilliseconds() - sent, 10000u);
}

// A wait on several sockets says which of them to read.
TEST_F(SocketPortTest, WaitSomeReadableNamesTheSocketsWithADatagram) {
    const net::SocketHandle other = sockets_.OpenUdp();
    ASSERT_NE(test_support::BindToLoopback(other), 0);
    // The idle socket comes first, so a wait that merely flags the first entry fails. Results
    // follow the order of this list.
    const std::vector<net::SocketHandle> both = {other, receiver_};
    std::vector<bool> readable;
    EXPECT_FALSE(waiting_.WaitSomeReadable(both, 20, readable));
    // A timed-out wait must still give one flag per socket.
    EXPECT_EQ(readable, (std::vector<bool>{false, false}));

    Send(Pattern(12));
    EXPECT_TRUE(waiting_.WaitSomeReadable(both, 10000, readable));
    EXPECT_EQ(readable, (std::vector<bool>{false, true}));
    sockets_.Close(other);
}

TEST_F(SocketPortTest, FailedCallsReportThePlatformsErrorCode) {
    // No socket is opened after the Close, because the system could reuse the handle's value and
    // make it valid again.
    const net::SocketHandle closed = sockets_.OpenUdp();
    sockets_.Close(closed);
    EXPECT_FALSE(sockets_.SetNonBlocking(closed));
    EXPECT_EQ(sockets_.LastError(), test_support::NOT_A_VALID_SOCKET);
    EXPECT_FALSE(sockets_.AllowBroadcast(closed));
    EXPECT_EQ(sockets_.LastError(), test_support::NOT_A_VALID_SOCKET);
}

// The system's words for a code, as a sentence's part: no full stop, no line break.
TEST_F(SocketPortTest, ErrorCodesHaveTheSystemsWords) {
    const std::string text = sockets_.ErrorText(test_support::NOT_A_VALID_SOCKET);
    if (test_support::NOT_A_VALID_SOCKET_TEXT != nullptr) {
        EXPECT_EQ(text, test_support::NOT_A_VALID_SOCKET_TEXT);
    }
    for (const char end : {'.', '\r', '\n', ' '}) {
        // An empty text passes here; only the exact comparison above rules it out.
        EXPECT_FALSE(!text.empty() && text.back() == end) << text;
    }
}

}  // namespace
}  // namespace torvik::platform

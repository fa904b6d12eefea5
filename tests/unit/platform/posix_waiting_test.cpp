// Pauses and waits keep their full length when a signal interrupts them.
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace torvik::platform {
namespace {

void IgnoreSignal(int) {}

// Interrupts the calling thread with SIGUSR1 a few times while `wait` runs, through a handler installed
// without SA_RESTART, so that the interrupted system call fails with EINTR.
void RunInterrupted(const std::function<void()>& wait) {
    struct sigaction handler {};
    handler.sa_handler = IgnoreSignal;
    sigemptyset(&handler.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &handler, &previous), 0);

    const pthread_t waiter = ::pthread_self();
    std::thread interrupter([waiter] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::pthread_kill(waiter, SIGUSR1);
        }
    });
    wait();
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(PosixWaitingTest, PauseRunsItsFullTimeThroughSignals) {
    net::Waiting& waiting = SystemWaiting();
    const std::uint64_t start = waiting.NowMilliseconds();
    RunInterrupted([&] { waiting.Pause(150); });
    EXPECT_GE(waiting.NowMilliseconds() - start, 150u);
}

TEST(PosixWaitingTest, WaitReadableRunsItsFullTimeThroughSignals) {
    net::Waiting& waiting = SystemWaiting();
    net::SocketLayer& sockets = SystemSockets();
    const net::SocketHandle socket = sockets.OpenUdp();
    ASSERT_NE(socket, net::INVALID_SOCKET_HANDLE);

    const std::uint64_t start = waiting.NowMilliseconds();
    bool readable = true;
    RunInterrupted([&] { readable = waiting.WaitReadable(socket, 150); });
    EXPECT_FALSE(readable);
    EXPECT_GE(waiting.NowMilliseconds() - start, 150u);
    sockets.Close(socket);
}

TEST(PosixWaitingTest, WaitOnASocketThatCanNeverBeReadDoesNotReturnEarly) {
    net::Waiting& waiting = SystemWaiting();
    const std::uint64_t start = waiting.NowMilliseconds();
    EXPECT_FALSE(waiting.WaitReadable(net::INVALID_SOCKET_HANDLE + 1000000, 50));
    EXPECT_GE(waiting.NowMilliseconds() - start, 50u);
}

}  // namespace
}  // namespace torvik::platform

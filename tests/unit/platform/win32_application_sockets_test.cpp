// The program's start-up check of the socket layer: version 1.1 exactly, or failure.
#include "platform/win32/application_sockets.h"

#include <winsock2.h>

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace torvik::platform {
namespace {

TEST(Win32ApplicationSocketsTest, OnlyVersionOneOneIsAccepted) {
    struct Case {
        const char* name;
        int start_result;
        unsigned short granted;
        bool started;
        bool undone;  // WSACleanup called and WSAVERNOTSUPPORTED set
    };
    const Case cases[] = {
        {"1.1 granted", 0, MAKEWORD(1, 1), true, false},
        {"2.2 granted", 0, MAKEWORD(2, 2), false, true},
        {"1.0 granted", 0, MAKEWORD(1, 0), false, true},
        {"0.1 granted", 0, MAKEWORD(0, 1), false, true},
        {"start fails", WSAVERNOTSUPPORTED, MAKEWORD(1, 1), false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<unsigned short> requested;
        int cleanups = 0;
        // An empty optional tells "no error was set" apart from an error of 0.
        std::optional<int> last_error;
        const ApplicationSocketCalls calls{
            [&](unsigned short version, unsigned short& granted) {
                requested.push_back(version);
                granted = test.granted;
                return test.start_result;
            },
            [&] { ++cleanups; },
            [&](int error) { last_error = error; },
        };
        EXPECT_EQ(StartSocketLayerForApplication(calls), test.started);
        // Comparing the whole vector also fails a second request: it must hold the single value
        // 0x0101.
        EXPECT_EQ(requested, std::vector<unsigned short>{MAKEWORD(1, 1)});
        // A failed start has nothing to undo. In the "start fails" case 1.1 is granted, yet no
        // cleanup may follow, because WSACleanup pairs only with a successful WSAStartup.
        EXPECT_EQ(cleanups, test.undone ? 1 : 0);
        EXPECT_EQ(last_error, test.undone ? std::optional<int>(WSAVERNOTSUPPORTED) : std::nullopt);
    }
}

TEST(Win32ApplicationSocketsTest, TheSystemGrantsVersionOneOne) {
    ASSERT_TRUE(StartSocketLayerForApplication());
    ::WSACleanup();  // the program never releases it; a test leaves the process as it found it
}

}  // namespace
}  // namespace torvik::platform

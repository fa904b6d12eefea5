#include "platform/win32/application_sockets.h"

#include <winsock2.h>

namespace torvik::platform {

bool StartSocketLayerForApplication(const ApplicationSocketCalls& calls) {
    const unsigned short version_1_1 = MAKEWORD(1, 1);
    unsigned short granted = 0;
    if (calls.start(version_1_1, granted) != 0) {
        return false;
    }
    if (LOBYTE(granted) != 1 || HIBYTE(granted) != 1) {
        calls.cleanup();
        calls.set_last_error(WSAVERNOTSUPPORTED);
        return false;
    }
    return true;
}

bool StartSocketLayerForApplication() {
    return StartSocketLayerForApplication({
        [](unsigned short requested, unsigned short& granted) {
            WSADATA data{};
            const int result = ::WSAStartup(requested, &data);
            granted = data.wVersion;
            return result;
        },
        [] { ::WSACleanup(); },
        [](int error) { ::WSASetLastError(error); },
    });
}

}  // namespace torvik::platform

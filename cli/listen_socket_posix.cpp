#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/listen_socket.h"

namespace torvik::cli {

ListenSocket OpenListenSocket(const std::string& host, int port, int backlog) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* addresses = nullptr;
    const std::string service = std::to_string(port);
    if (const int failed = getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses); failed != 0) {
        return {-1, gai_strerror(failed)};
    }
    ListenSocket result{-1, "no address"};
    for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
        const int fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            result.error = std::strerror(errno);
            continue;
        }
        // SO_REUSEADDR, never SO_REUSEPORT: the latter would let a second exporter share the port silently.
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (address->ai_family == AF_INET6) {
            int no = 0;  // dual stack, whatever net.ipv6.bindv6only says
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
        }
        if (bind(fd, address->ai_addr, address->ai_addrlen) == 0 && listen(fd, backlog) == 0) {
            result = {fd, ""};
            break;
        }
        result.error = std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(addresses);
    return result;
}

void CloseListenSocket(std::intptr_t handle) {
    if (handle >= 0) {
        close(static_cast<int>(handle));
    }
}

void ShutDownConnection(std::intptr_t handle) {
    shutdown(static_cast<int>(handle), SHUT_RDWR);
}

}  // namespace torvik::cli

#include <winsock2.h>
#include <ws2tcpip.h>

#include "cli/listen_socket.h"

namespace torvik::cli {
namespace {

std::string ErrorText(int code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
    LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.')) {
        result.pop_back();
    }
    return result;
}

}  // namespace

ListenSocket OpenListenSocket(const std::string& host, int port, int backlog) {
    WSADATA data;
    if (const int failed = WSAStartup(MAKEWORD(2, 2), &data); failed != 0) {
        return {-1, ErrorText(failed)};
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* addresses = nullptr;
    const std::string service = std::to_string(port);
    if (const int failed = getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses); failed != 0) {
        return {-1, ErrorText(failed)};
    }
    ListenSocket result{-1, "no address"};
    for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
        // Not inherited by the programs that `open` starts.
        const SOCKET socket = WSASocketW(address->ai_family, address->ai_socktype, address->ai_protocol,
                                         nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (socket == INVALID_SOCKET) {
            result.error = ErrorText(WSAGetLastError());
            continue;
        }
        // Windows lets a socket with SO_REUSEADDR take over a port in use; an exclusive bind is refused
        // instead.
        BOOL yes = TRUE;
        setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
        if (address->ai_family == AF_INET6) {
            DWORD no = 0;  // Windows' sockets are IPv6-only unless told otherwise
            setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&no), sizeof no);
        }
        if (bind(socket, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0 &&
            listen(socket, backlog) == 0) {
            result = {static_cast<std::intptr_t>(socket), ""};
            break;
        }
        result.error = ErrorText(WSAGetLastError());
        closesocket(socket);
    }
    freeaddrinfo(addresses);
    return result;
}

void CloseListenSocket(std::intptr_t handle) {
    if (handle != -1) {
        closesocket(static_cast<SOCKET>(handle));
    }
}

void ShutDownConnection(std::intptr_t handle) {
    shutdown(static_cast<SOCKET>(handle), SD_BOTH);
}

}  // namespace torvik::cli

// The socket layer on Windows Sockets 2. Error codes are the socket layer's own (WSA codes), noted at
// each failed call so that a later successful one cannot hide them.
#include <winsock2.h>

#include <climits>
#include <string>

#include "platform/platform.h"

namespace torvik::platform {
namespace {

class WinsockSocketLayer final : public net::SocketLayer {
  public:
    // Every start is matched by one Release: Windows counts them.
    int Start() override {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }

    bool Release() override { return ::WSACleanup() != SOCKET_ERROR || Failed(); }

    net::SocketHandle OpenUdp() override { return Open(SOCK_DGRAM, IPPROTO_UDP); }
    net::SocketHandle OpenTcp() override { return Open(SOCK_STREAM, IPPROTO_TCP); }

    bool SetNonBlocking(net::SocketHandle socket) override {
        u_long on = 1;
        return ::ioctlsocket(Native(socket), FIONBIO, &on) != SOCKET_ERROR || Failed();
    }

    bool AllowBroadcast(net::SocketHandle socket) override {
        const BOOL on = TRUE;  // a 4-byte true
        return ::setsockopt(Native(socket), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                            sizeof on) != SOCKET_ERROR ||
               Failed();
    }

    bool EnlargeReceiveBuffer(net::SocketHandle socket, int bytes) override {
        return ::setsockopt(Native(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                            sizeof bytes) != SOCKET_ERROR ||
               Failed();
    }

    bool BindAndListen(net::SocketHandle socket, std::uint16_t port, int backlog) override {
        const sockaddr_in local = AddressOf(INADDR_ANY, port);
        if (::bind(Native(socket), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
            return Failed();
        }
        return ::listen(Native(socket), backlog) != SOCKET_ERROR || Failed();
    }

    bool SendTo(net::SocketHandle socket, const std::uint8_t* data, std::size_t length, std::uint32_t address,
                std::uint16_t port) override {
        if (length > static_cast<std::size_t>(INT_MAX)) {
            last_error_ = WSAEMSGSIZE;
            return false;
        }
        const sockaddr_in destination = AddressOf(address, port);
        const int sent =
            ::sendto(Native(socket), reinterpret_cast<const char*>(data), static_cast<int>(length), 0,
                     reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
        if (sent == SOCKET_ERROR) {
            return Failed();
        }
        return static_cast<std::size_t>(sent) == length;
    }

    // A datagram longer than the buffer fails with WSAEMSGSIZE and is consumed: a failed read, never a
    // reply cut short.
    long Receive(net::SocketHandle socket, std::uint8_t* buffer, std::size_t capacity,
                 std::uint32_t& source_address) override {
        const int room = capacity > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(capacity);
        sockaddr_in source{};
        int source_length = sizeof source;
        const int received = ::recvfrom(Native(socket), reinterpret_cast<char*>(buffer), room, 0,
                                        reinterpret_cast<sockaddr*>(&source), &source_length);
        if (received == SOCKET_ERROR) {
            Failed();
            return last_error_ == WSAEMSGSIZE ? net::RECEIVE_OVERSIZED : -1;
        }
        source_address = source.sin_family == AF_INET ? ::ntohl(source.sin_addr.s_addr) : 0;
        return received;
    }

    void Close(net::SocketHandle socket) override {
        if (::closesocket(Native(socket)) == SOCKET_ERROR) {
            Failed();
        }
    }

    int LastError() override { return last_error_; }

    // The system's message for a Windows Sockets code, in the user's language, its trailing full stop
    // and line break taken off.
    std::string ErrorText(int code) override {
        char buffer[512] = {};
        const DWORD length =
            ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
        std::string text(buffer, length);
        while (!text.empty() &&
               (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
            text.pop_back();
        }
        return text;
    }

  private:
    static SOCKET Native(net::SocketHandle socket) {
        return socket == net::INVALID_SOCKET_HANDLE ? INVALID_SOCKET : static_cast<SOCKET>(socket);
    }

    static sockaddr_in AddressOf(std::uint32_t host_order_address, std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = ::htons(port);
        address.sin_addr.s_addr = ::htonl(host_order_address);
        return address;
    }

    // A socket is non-blocking from the start, so no read can ever block, whether or not the caller asks
    // for it again; one that cannot be made non-blocking is closed and counts as not opened.
    net::SocketHandle Open(int type, int protocol) {
        const SOCKET socket = ::socket(AF_INET, type, protocol);
        if (socket == INVALID_SOCKET) {
            Failed();
            return net::INVALID_SOCKET_HANDLE;
        }
        u_long on = 1;
        if (::ioctlsocket(socket, FIONBIO, &on) == SOCKET_ERROR) {
            Failed();
            ::closesocket(socket);
            return net::INVALID_SOCKET_HANDLE;
        }
        return static_cast<net::SocketHandle>(socket);
    }

    // Notes the code of the call that just failed; false, so that a failing path can return it.
    bool Failed() {
        last_error_ = ::WSAGetLastError();
        return false;
    }

    int last_error_ = 0;
};

}  // namespace

net::SocketLayer& SystemSockets() {
    static WinsockSocketLayer sockets;
    return sockets;
}

}  // namespace torvik::platform

// The socket layer on BSD sockets. Every socket is an IPv4 one, close-on-exec so that a program the shell
// starts never inherits it, and never bound to a fixed port except by the listen probe.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace torvik::platform {
namespace {

class PosixSocketLayer final : public net::SocketLayer {
  public:
    // There is no socket layer to start or release on POSIX.
    int Start() override { return 0; }
    bool Release() override { return true; }

    net::SocketHandle OpenUdp() override { return Open(SOCK_DGRAM, IPPROTO_UDP); }
    net::SocketHandle OpenTcp() override { return Open(SOCK_STREAM, IPPROTO_TCP); }

    bool SetNonBlocking(net::SocketHandle socket) override {
        const int flags = ::fcntl(Fd(socket), F_GETFL);
        if (flags == -1 || ::fcntl(Fd(socket), F_SETFL, flags | O_NONBLOCK) == -1) {
            return Failed();
        }
        return true;
    }

    bool AllowBroadcast(net::SocketHandle socket) override {
        const int on = 1;
        return ::setsockopt(Fd(socket), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 || Failed();
    }

    bool EnlargeReceiveBuffer(net::SocketHandle socket, int bytes) override {
#ifdef SO_RCVBUFFORCE
        // Privileged processes may go past net.core.rmem_max; everyone else gets at most that maximum.
        if (::setsockopt(Fd(socket), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0) {
            return true;
        }
#endif
        return ::setsockopt(Fd(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0 || Failed();
    }

    // SO_REUSEADDR is deliberately not set: the probe's bind result is not used anyway.
    bool BindAndListen(net::SocketHandle socket, std::uint16_t port, int backlog) override {
        const sockaddr_in local = AddressOf(INADDR_ANY, port);
        if (::bind(Fd(socket), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            return Failed();
        }
        return ::listen(Fd(socket), backlog) == 0 || Failed();
    }

    bool SendTo(net::SocketHandle socket, const std::uint8_t* data, std::size_t length, std::uint32_t address,
                std::uint16_t port) override {
        const sockaddr_in destination = AddressOf(address, port);
        ssize_t sent;
        do {
            sent = ::sendto(Fd(socket), data, length, 0, reinterpret_cast<const sockaddr*>(&destination),
                            sizeof destination);
        } while (sent == -1 && errno == EINTR);
        return (sent >= 0 && static_cast<std::size_t>(sent) == length) || Failed();
    }

    long Receive(net::SocketHandle socket, std::uint8_t* buffer, std::size_t capacity,
                 std::uint32_t& source_address) override {
        // MSG_TRUNC in msg_flags tells a datagram longer than the buffer from one that fills it exactly.
        // A longer one is consumed and reported as a failed read, as Windows does with WSAEMSGSIZE: a
        // reply cut short must never be taken for a whole one.
        iovec part{buffer, capacity};
        sockaddr_in source{};
        msghdr message{};
        message.msg_name = &source;
        message.msg_namelen = sizeof source;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        ssize_t received;
        do {
            received = ::recvmsg(Fd(socket), &message, MSG_DONTWAIT);
        } while (received == -1 && errno == EINTR);
        if (received == -1) {
            Failed();
            return -1;
        }
        if ((message.msg_flags & MSG_TRUNC) != 0) {
            last_error_ = EMSGSIZE;
            return net::RECEIVE_OVERSIZED;
        }
        source_address = source.sin_family == AF_INET ? ntohl(source.sin_addr.s_addr) : 0;
        return static_cast<long>(received);
    }

    // close() is not retried on EINTR: on Linux the descriptor is released whatever it reports.
    void Close(net::SocketHandle socket) override {
        if (::close(Fd(socket)) != 0) {
            Failed();
        }
    }

    int LastError() override {
        return last_error_;
    }

    std::string ErrorText(int code) override {
        char buffer[256] = {};
        return DescribeError(::strerror_r(code, buffer, sizeof buffer), buffer);
    }

  private:
    // strerror_r comes in two forms: GNU's returns the text (in the buffer or a static string), XSI's
    // writes it into the buffer and returns 0.
    static std::string DescribeError(const char* text, const char*) {
        return text;
    }
    static std::string DescribeError(int result, const char* buffer) {
        return result == 0 ? buffer : "";
    }

    static int Fd(net::SocketHandle socket) {
        return static_cast<int>(socket);
    }

    static sockaddr_in AddressOf(std::uint32_t host_order_address, std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(host_order_address);
        return address;
    }

    net::SocketHandle Open(int type, int protocol) {
#ifdef SOCK_CLOEXEC
        const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
#else
        const int fd = ::socket(AF_INET, type, protocol);
        if (fd != -1) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
#endif
        if (fd == -1) {
            Failed();
            return net::INVALID_SOCKET_HANDLE;
        }
        return fd;
    }

    // Notes errno of the call that just failed; false, so that a failing path can return it.
    bool Failed() {
        last_error_ = errno;
        return false;
    }

    int last_error_ = 0;
};

}  // namespace

net::SocketLayer& SystemSockets() {
    static PosixSocketLayer sockets;
    return sockets;
}

}  // namespace torvik::platform

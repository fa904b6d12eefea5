// Progress for a person at a terminal: before each wait the engine is about to make, one line on what it
// waits for and how long that can take. It sits between the engine and the socket layer and notes each
// request sent, so the engine itself knows nothing of it.
#pragma once

#include <ostream>
#include <string>

#include "net/ports.h"

namespace torvik::cli {

class ProgressSocketLayer final : public net::SocketLayer {
  public:
    ProgressSocketLayer(net::SocketLayer& sockets, std::ostream& progress)
        : sockets_(sockets), progress_(progress) {}

    bool SendTo(net::SocketHandle socket, const std::uint8_t* data, std::size_t length, std::uint32_t address,
                std::uint16_t port) override;
    // The scans listen this long (--wait); 0: the scan's own window of about one second.
    void ListenFor(unsigned seconds) { listen_seconds_ = seconds; }

    int Start() override { return sockets_.Start(); }
    bool Release() override { return sockets_.Release(); }
    net::SocketHandle OpenUdp() override { return sockets_.OpenUdp(); }
    net::SocketHandle OpenTcp() override { return sockets_.OpenTcp(); }
    bool SetNonBlocking(net::SocketHandle socket) override { return sockets_.SetNonBlocking(socket); }
    bool AllowBroadcast(net::SocketHandle socket) override { return sockets_.AllowBroadcast(socket); }
    bool EnlargeReceiveBuffer(net::SocketHandle socket, int bytes) override {
        return sockets_.EnlargeReceiveBuffer(socket, bytes);
    }
    bool BindAndListen(net::SocketHandle socket, std::uint16_t port, int backlog) override {
        return sockets_.BindAndListen(socket, port, backlog);
    }
    long Receive(net::SocketHandle socket, std::uint8_t* buffer, std::size_t capacity,
                 std::uint32_t& source_address) override {
        return sockets_.Receive(socket, buffer, capacity, source_address);
    }
    void Close(net::SocketHandle socket) override { sockets_.Close(socket); }
    int LastError() override { return sockets_.LastError(); }
    std::string ErrorText(int code) override { return sockets_.ErrorText(code); }

  private:
    net::SocketLayer& sockets_;
    std::ostream& progress_;
    bool search_announced_ = false;  // a scan sends one search request per slot; say it once
    unsigned listen_seconds_ = 0;
};

}  // namespace torvik::cli

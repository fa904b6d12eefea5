// Internal to net/: what the scan and the query share.
#pragma once

#include <cstdint>
#include <string>

#include "net/engine.h"

namespace torvik::net {

// `text` with its "%d" replaced by `code` in decimal; the rest, trailing newline included, unchanged.
std::string WithErrorCode(const char* text, int code);

// Where a listed device's detail requests go: a device found by a request to its own address is asked where
// its reply came from, a broadcast one through its interface slot.
std::uint32_t QueryDestination(const protocol::DEVICE_INFO& record, const protocol::DeviceReach& reach,
                               const BroadcastTable& broadcast_table);

// The socket layer, started for one scan or query and released on every path out of it. Release() reports
// a failed release; a guard left by an exception releases without a word.
class SocketLayerSession {
  public:
    explicit SocketLayerSession(const NetPorts& ports)
        : ports_(ports), start_result_(ports.sockets.Start()) {}
    ~SocketLayerSession() {
        if (started()) {
            ports_.sockets.Release();
        }
    }
    SocketLayerSession(const SocketLayerSession&) = delete;
    SocketLayerSession& operator=(const SocketLayerSession&) = delete;

    bool started() const { return start_result_ == 0 && !released_; }
    int start_result() const { return start_result_; }
    // Releases the layer, showing the clean-up failure message when that fails.
    void Release();

  private:
    const NetPorts& ports_;
    int start_result_;
    bool released_ = false;
};

// One socket, closed when its owner goes, by whatever path.
class OwnedSocket {
  public:
    OwnedSocket(SocketLayer& sockets, SocketHandle handle) : sockets_(sockets), handle_(handle) {}
    ~OwnedSocket() { Close(); }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;

    SocketHandle get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_SOCKET_HANDLE; }
    void Close() {
        if (valid()) {
            sockets_.Close(handle_);
            handle_ = INVALID_SOCKET_HANDLE;
        }
    }

  private:
    SocketLayer& sockets_;
    SocketHandle handle_;
};

}  // namespace torvik::net

// The small interfaces through which the scan, the query and the launchers reach the platform and the
// people. platform/ makes them real; the window and the command line implement the views; the unit
// tests implement all of them as recording fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torvik::net {

// The platform's own socket handle, carried as an integer (a SOCKET on Windows, an fd on POSIX).
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;
inline constexpr long RECEIVE_OVERSIZED = -2;

class SocketLayer {
  public:
    virtual ~SocketLayer() = default;
    // Starts the socket layer (Windows: version 2.2). 0, or the start-up's own error code.
    virtual int Start() = 0;
    // Releases the socket layer. False on failure (LastError() then tells why).
    virtual bool Release() = 0;

    virtual SocketHandle OpenUdp() = 0;  // INVALID_SOCKET_HANDLE on failure
    virtual SocketHandle OpenTcp() = 0;  // INVALID_SOCKET_HANDLE on failure
    virtual bool SetNonBlocking(SocketHandle socket) = 0;
    virtual bool AllowBroadcast(SocketHandle socket) = 0;
    // Asks for a receive buffer of at least `bytes`; the platform grants what it can.
    virtual bool EnlargeReceiveBuffer(SocketHandle socket, int bytes) = 0;
    // Binds to 0.0.0.0:`port` and listens with `backlog`.
    virtual bool BindAndListen(SocketHandle socket, std::uint16_t port, int backlog) = 0;
    // Sends one datagram to `address` (host byte order) and `port`.
    virtual bool SendTo(SocketHandle socket, const std::uint8_t* data, std::size_t length,
                        std::uint32_t address, std::uint16_t port) = 0;
    // Receives one datagram without blocking: its length, or -1 for an empty read (nothing waiting, any
    // error), or RECEIVE_OVERSIZED for a datagram longer than `capacity`, which is discarded (callers that
    // only test for a negative length take it as an empty read). `source_address` gets the sender's IPv4
    // address (host byte order) of a datagram that was read.
    virtual long Receive(SocketHandle socket, std::uint8_t* buffer, std::size_t capacity,
                         std::uint32_t& source_address) = 0;
    virtual void Close(SocketHandle socket) = 0;
    // The error code of the last failed call (WSA codes on Windows, errno values on POSIX).
    virtual int LastError() = 0;
    // The system's own words for an error code of this layer ("Network is unreachable"), without a
    // trailing full stop or line break; empty when the system has none.
    virtual std::string ErrorText(int code) = 0;
};

class Waiting {
  public:
    virtual ~Waiting() = default;
    // Pauses the calling thread for `milliseconds`.
    virtual void Pause(unsigned milliseconds) = 0;
    // Waits at most `milliseconds` for a datagram on any of `sockets`. True when one is waiting (the
    // wait may have ended early), false when the wait ran its full time.
    virtual bool WaitAnyReadable(std::span<const SocketHandle> sockets, unsigned milliseconds) = 0;
    // The same, saying which of `sockets` to read: `readable` gets an entry per socket, all false after a
    // full wait. A platform that cannot tell which marks every one after a wait that ended early.
    virtual bool WaitSomeReadable(std::span<const SocketHandle> sockets, unsigned milliseconds,
                                  std::vector<bool>& readable) {
        const bool any = WaitAnyReadable(sockets, milliseconds);
        readable.assign(sockets.size(), any);
        return any;
    }
    bool WaitReadable(SocketHandle socket, unsigned milliseconds) {
        return WaitAnyReadable(std::span<const SocketHandle>(&socket, 1), milliseconds);
    }
    // A monotonic clock in milliseconds.
    virtual std::uint64_t NowMilliseconds() = 0;
};

// One entry of the local IPv4 address table; address and mask in host byte order.
struct Ipv4Interface {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    bool broadcast = false;  // the interface has a broadcast address (all host bits set)
    std::string name;        // the interface's name as people know it ("eth0"; Windows: the adapter's name)
    std::uint32_t index = 0; // the platform's interface index
};

class AddressTable {
  public:
    virtual ~AddressTable() = default;
    // The local IPv4 address table in the platform's order. False when it cannot be read.
    virtual bool Read(std::vector<Ipv4Interface>& entries) = 0;
};

enum class ShellVerb { Open, Explore };

// Show commands handed to the shell with a launch (the Windows values of SW_HIDE and SW_SHOWNORMAL).
inline constexpr int SHOW_COMMAND_HIDE = 0;
inline constexpr int SHOW_COMMAND_NORMAL = 1;

// Whether the desktop took a launch, and if not, why ("cannot start xdg-open: No such file or directory").
struct LaunchResult {
    bool started = false;
    std::string failure;
};

// How the desktop's file manager is shown a host's shares: Windows explores file://HOST, a Linux desktop
// opens smb://HOST/ (it would read file://HOST as a local path).
enum class SharesUrlForm { File, Smb };

class Shell {
  public:
    virtual ~Shell() = default;
    // Hands `url` to the desktop (browser for Open, file manager for Explore) and says whether the desktop
    // took it: Windows by ShellExecute's result, POSIX by the opener's exit status when it ends within a
    // few seconds (one still running then has started the program). Never waits for the program itself.
    // Windows passes `show_command` on; platforms without one ignore it.
    virtual LaunchResult Launch(const std::string& url, ShellVerb verb, int show_command) = 0;
    virtual SharesUrlForm SharesForm() const = 0;
};

class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    // A modal box with one OK button and an exclamation icon; returns when it is closed.
    virtual void ShowMessage(const std::string& text) = 0;
};

}  // namespace torvik::net

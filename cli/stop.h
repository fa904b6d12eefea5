// Ending the long-running commands (watch, exporter): Ctrl-C or SIGTERM (on Windows the console's Ctrl-C
// and Ctrl-Break, closing the console window, and the shutdown event) asks the command to stop. It then
// finishes at once: pauses return early, the engine's waits end, and the command exits as if it were done.
// Windows ends a process whose console window was closed within five seconds, and at once if its handler
// returns: the handler waits up to four seconds for the command to finish before it lets Windows end the
// process. Windows sends the shutdown and logoff events only to console programs that load no user32, and
// torvik-cli loads it (with shell32), so neither reaches it today. Were it to, a logoff would still be no
// stop request: it comes whenever any user logs off, also to a service's exporter.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "net/ports.h"

namespace torvik::cli {

// Turns Ctrl-C and SIGTERM into a stop request instead of ending the process (one implementation per
// platform). Safe to call more than once.
void InstallStopHandlers();

// Set by the handlers (and by tests); never cleared while a command runs.
void RequestStop();
bool StopRequested();
// For tests that run several commands in one process.
void ClearStopRequest();

// Sleeps for `duration`, in short slices so that a stop request ends the sleep within a fraction of a
// second. False when a stop was requested.
bool PauseUnlessStopped(std::chrono::milliseconds duration);

// The platform's Waiting, until a stop is requested: from then on every pause and wait returns at once
// as if it had run its full time, so a scan or a query in progress runs out in milliseconds instead of
// holding the command for up to minutes.
class StoppableWaiting final : public net::Waiting {
  public:
    explicit StoppableWaiting(net::Waiting& waiting) : waiting_(waiting) {}
    void Pause(unsigned milliseconds) override;
    bool WaitAnyReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds) override;
    bool WaitSomeReadable(std::span<const net::SocketHandle> sockets, unsigned milliseconds,
                          std::vector<bool>& readable) override;
    std::uint64_t NowMilliseconds() override { return waiting_.NowMilliseconds(); }

  private:
    net::Waiting& waiting_;
};

}  // namespace torvik::cli

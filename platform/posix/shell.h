// The POSIX desktop shell's launch, with its program and its wait given (SystemShell uses xdg-open).
#pragma once

#include <chrono>
#include <string>

#include "net/ports.h"

namespace torvik::platform {

// How long a launch waits for the opener's verdict: its exit status.
inline constexpr std::chrono::milliseconds OPENER_VERDICT_WAIT{3000};

// Starts `opener` with `url` as its one argument and waits at most `verdict_wait` for it to end. Started
// when it exits with 0 or is still running then (it runs the program it started; it is reaped whenever it
// ends); otherwise not, with its exit status and what it wrote on its standard error ("xdg-open exited
// with status 3: xdg-open: no method available for opening 'http://10.0.0.7'").
net::LaunchResult LaunchWithOpener(const std::string& opener, const std::string& url,
                                   std::chrono::milliseconds verdict_wait);

}  // namespace torvik::platform

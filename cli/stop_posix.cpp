#include <signal.h>

#include "cli/stop.h"

namespace torvik::cli {
namespace {

void OnStopSignal(int) {
    RequestStop();
}

}  // namespace

void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume: the commands notice the request at their next check.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace torvik::cli

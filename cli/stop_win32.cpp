#include <windows.h>

#include "cli/stop.h"

namespace torvik::cli {
namespace {

// Windows ends the process as soon as the handler returns from a close or shutdown event, and at the latest
// five seconds after the console window was closed. The handler holds on for a little less than that.
constexpr DWORD FINISH_GRACE_MS = 4000;

// Runs on a thread of its own that the console starts for the event.
BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            RequestStop();
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            RequestStop();
            // The command finishes as after Ctrl-C, and its exit ends the process, this thread with it. A
            // command that has not finished in time is left to the handlers after this one, the last of
            // them the system's, which ends the process as it always did.
            Sleep(FINISH_GRACE_MS);
            return FALSE;
        default:
            // CTRL_LOGOFF_EVENT comes whenever any user logs off, a service's exporter among those told.
            return FALSE;
    }
}

}  // namespace

void InstallStopHandlers() {
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace torvik::cli

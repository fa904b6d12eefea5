// A long-running command under the stop handlers, sent a console event the console's way: a thread of its
// own runs the process's handlers (kernel32's CtrlRoutine), and once they return from a close or shutdown
// event Windows ends the process. Usage: stop_test_program EVENT finishes|hangs. A command that finishes
// prints "finished" and exits with 3; one that hangs never ends by itself.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "cli/stop.h"

namespace {

// What Windows ends a process with when its handlers let the close go through.
constexpr UINT ENDED_BY_THE_CONSOLE = 0xC000013A;  // STATUS_CONTROL_C_EXIT

void DeliverConsoleEvent(DWORD event) {
    using ControlRoutine = DWORD(WINAPI*)(void*);
    // Through void (*)(), the one function type that converts to any other without a warning.
    const auto control_routine = reinterpret_cast<ControlRoutine>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CtrlRoutine")));
    if (control_routine == nullptr) {
        std::fputs("no CtrlRoutine\n", stderr);
        std::exit(77);
    }
    control_routine(reinterpret_cast<void*>(static_cast<DWORD_PTR>(event)));
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        TerminateProcess(GetCurrentProcess(), ENDED_BY_THE_CONSOLE);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const auto event = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
    const bool finishes = std::string(argv[2]) == "finishes";
    torvik::cli::InstallStopHandlers();
    std::thread(DeliverConsoleEvent, event).detach();

    while (torvik::cli::PauseUnlessStopped(std::chrono::seconds(1))) {
    }
    if (!finishes) {
        Sleep(INFINITE);
    }
    // Finishing takes a moment: the last output, the sockets closed.
    Sleep(300);
    std::fputs("finished", stdout);
    std::fflush(stdout);
    return 3;
}

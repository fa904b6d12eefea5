#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <cstdlib>
#include <iostream>

#include "cli/terminal.h"

namespace torvik::cli {

namespace {

// The output code page belongs to the console window, which outlives this process and goes on showing the
// output of the shell and of the next programs: the one it had is put back when this process ends.
UINT code_page_to_restore = 0;

void RestoreConsoleOutputCodePage() {
    if (code_page_to_restore != 0) {
        SetConsoleOutputCP(code_page_to_restore);
    }
}

// Ctrl+C, Ctrl+Break and closing the console end the process without running the exit handlers.
BOOL WINAPI RestoreOnConsoleEvent(DWORD) {
    RestoreConsoleOutputCodePage();
    return FALSE;  // the next handler, the system's, ends the process as before
}

}  // namespace

bool StandardErrorIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

void PrepareConsoleOutput() {
    const UINT current = GetConsoleOutputCP();
    // No console (0), already UTF-8, or already prepared: nothing to change or to put back.
    if (current == 0 || current == CP_UTF8 || code_page_to_restore != 0 ||
        SetConsoleOutputCP(CP_UTF8) == FALSE) {
        return;
    }
    code_page_to_restore = current;
    std::atexit(RestoreConsoleOutputCodePage);
    SetConsoleCtrlHandler(RestoreOnConsoleEvent, TRUE);
}

void WriteBytesAsTheyAre(std::ostream& out) {
    if (&out == &std::cout) {
        std::cout.flush();
        fflush(stdout);
        _setmode(_fileno(stdout), _O_BINARY);
    }
}

}  // namespace torvik::cli

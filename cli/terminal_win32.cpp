#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "cli/terminal.h"

namespace torvik::cli {

bool StandardErrorIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

void PrepareConsoleOutput() {
    SetConsoleOutputCP(CP_UTF8);
}

}  // namespace torvik::cli

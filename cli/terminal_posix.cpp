/*
 * Detects a terminal on standard error; both output hooks do nothing here.
 */
#include <unistd.h>

#include "cli/terminal.h"

namespace torvik::cli {

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void PrepareConsoleOutput() {}

void WriteBytesAsTheyAre(std::ostream&) {}

}  // namespace torvik::cli

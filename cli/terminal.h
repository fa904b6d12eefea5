// The little the command line needs to know about its terminal, one implementation per platform.
#pragma once

namespace torvik::cli {

// True when the standard error stream is a terminal (a person may be watching it).
bool StandardErrorIsTerminal();

// Makes the console show the UTF-8 that the commands print (a no-op where terminals already do).
void PrepareConsoleOutput();

}  // namespace torvik::cli

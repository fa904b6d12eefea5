// The little the command line needs to know about its terminal, one implementation per platform.
#pragma once

#include <ostream>

namespace torvik::cli {

// True when the standard error stream is a terminal (a person may be watching it).
bool StandardErrorIsTerminal();

// Makes the console show the UTF-8 that the commands print (a no-op where terminals already do).
void PrepareConsoleOutput();

// Output whose line ends are part of its format (CSV's CR LF) must reach standard output byte for byte:
// when `out` is std::cout, Windows stops turning each LF into CR LF from here on (elsewhere nothing changes).
void WriteBytesAsTheyAre(std::ostream& out);

}  // namespace torvik::cli

// The command line's standard streams: whether they are terminals, and
// UTF-8 text written to them (ConsoleStreamsPosix.cpp or
// ConsoleStreamsWindows.cpp).
#pragma once

#include <ostream>

namespace Platform
{

// Whether standard error is a terminal, where a command may show progress.
bool StandardErrorIsTerminal();

// Whether standard output is a terminal, where names are shown escaped.
bool StandardOutputIsTerminal();

// Standard output and error as the command line writes them: UTF-8 text. A
// Windows console shows its own code page, not UTF-8, so it is given wide
// text; redirected output, and every stream on Linux, gets the bytes as
// they are.
std::ostream& StandardOutput();
std::ostream& StandardError();

} // namespace Platform

// orvane-tickets, the program's command line for administrators: "create"
// writes the tickets of many servers as Create Template does, "search"
// finds servers as the Search dialog does and prints them as CSV or JSON.
// It never opens a window and takes no single-instance lock.
#pragma once

#include "ProgramArguments.h"

#include <wx/string.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

// Exit codes.
constexpr int EXIT_ALL_DONE = 0;
constexpr int EXIT_SOME_FAILED = 1;
constexpr int EXIT_WRONG_USAGE = 2;
constexpr int EXIT_INTERRUPTED = 130;

struct CommandLineStreams
{
    std::ostream& out;
    std::ostream& err;
    // Whether err is a terminal: the search then shows its progress there.
    bool errIsTerminal = false;
    // Whether out is a terminal: names from the network are then escaped
    // there as on err (see ShownName.h).
    bool outIsTerminal = false;
};

// Runs the command named by args (without the program's name, each in its
// exact form, see Platform::ProgramArguments) and returns the exit code; an
// argument that cannot be read as text is refused and named, output that
// cannot be written to out fails the run.
// interrupted, set from a signal handler, stops a search, or a create once
// the servers at hand are done. A create of several servers at once re-runs
// this program, so it runs from the program's executable only.
int RunCommandLine(const std::vector<Platform::ExactArgument>& args, CommandLineStreams streams,
                   const std::atomic<bool>& interrupted);

// bytes with each byte but printable ASCII written as \xHH: how the command
// line names an argument that is no text.
std::string EscapedBytes(const std::string& bytes);

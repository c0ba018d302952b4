// The command line's arguments exactly as the system passes them, and
// their reading as text (ProgramArgumentsPosix.cpp or
// ProgramArgumentsWindows.cpp).
#pragma once

#include <wx/string.h>

#include <optional>
#include <string>
#include <vector>

namespace Platform
{

// A command-line argument in the form the system passes it between
// programs: bytes on Linux, UTF-16 on Windows.
#ifdef _WIN32
using ExactArgument = std::wstring;
#else
using ExactArgument = std::string;
#endif

// The program's arguments after its name, exactly as the system gave them:
// argv on Linux; on Windows the wide command line, since argv is its
// conversion to the code page, which puts a like-looking character (or "?")
// for one the code page lacks and so names another file.
std::vector<ExactArgument> ProgramArguments(int argc, char** argv);

// Reads an argument as text. On Linux a file name is bytes in no particular
// encoding: the text holds them so that converting it back for the file
// calls (fn_str) gives the same bytes in any locale, and from the first call
// on this process converts file names that way, as wxGTK does for the
// windows. On Windows the text is the wide argument itself. Nothing when the
// bytes cannot be held.
std::optional<wxString> ReadArgument(const ExactArgument& exact);

// An argument that the program makes itself (a fixed word), in its exact form.
ExactArgument ExactArgumentOf(const wxString& text);

// The bytes of an argument, for a message that names it: as given on Linux,
// UTF-8 on Windows.
std::string ArgumentBytes(const ExactArgument& exact);

// False when text read by ReadArgument holds bytes that are no text in the
// system's encoding: such an argument can name a file, but not a server.
bool IsSystemText(const wxString& text);

} // namespace Platform

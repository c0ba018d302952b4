// Arguments on Windows: the wide command line.
#include "ProgramArguments.h"

#include <windows.h>
#include <shellapi.h>

namespace Platform
{

// Skips element 0, the program's name, to match argv after its name on Linux; if
// CommandLineToArgvW fails, the list stays empty.
std::vector<ExactArgument> ProgramArguments(int, char**)
{
    int count = 0;
    LPWSTR* const arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<ExactArgument> exact;
    for (int i = 1; arguments != nullptr && i < count; ++i)
        exact.emplace_back(arguments[i]);
    // Freed after every string has been copied into exact.
    LocalFree(arguments);
    return exact;
}

std::optional<wxString> ReadArgument(const ExactArgument& exact)
{
    return wxString(exact);
}

ExactArgument ExactArgumentOf(const wxString& text)
{
    return text.ToStdWstring();
}

std::string ArgumentBytes(const ExactArgument& exact)
{
    // The UTF-8 buffer's length is used.
    const wxScopedCharBuffer bytes = wxString(exact).utf8_str();
    return std::string(bytes.data(), bytes.length());
}

// A wide argument is always text here, so every one counts.
bool IsSystemText(const wxString&)
{
    return true;
}

} // namespace Platform

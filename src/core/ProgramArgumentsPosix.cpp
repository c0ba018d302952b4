// Arguments on Linux: argv's bytes, read in the file-name encoding.
#include "ProgramArguments.h"

#include <wx/intl.h>
#include <wx/strconv.h>

#include <algorithm>

namespace
{

// The encoding of file names as wxGTK chooses it for the windows: the
// locale's, or UTF-8 where the locale has none but ASCII.
wxString FileNameEncoding()
{
    const wxString name = wxLocale::GetSystemEncodingName().Upper();
    const bool ascii = name.empty() || name == "US-ASCII" || name == "ANSI_X3.4-1968";
    return ascii ? wxString("UTF-8") : name;
}

// Bytes that are no text in that encoding map to characters of their own and
// back (the private use area for UTF-8), so that every name survives.
wxMBConv& FileNameConversion()
{
    static wxConvBrokenFileNames conversion(FileNameEncoding());
    return conversion;
}

} // namespace

namespace Platform
{

std::vector<ExactArgument> ProgramArguments(int argc, char** argv)
{
    return std::vector<ExactArgument>(argv + std::min(argc, 1), argv + argc);
}

std::optional<wxString> ReadArgument(const ExactArgument& exact)
{
    wxConvFileName = &FileNameConversion();
    const wxString text(exact.c_str(), *wxConvFileName);
    const wxCharBuffer back = text.fn_str();
    if (back.data() == nullptr || back.data() != exact)
        return std::nullopt;
    return text;
}

ExactArgument ExactArgumentOf(const wxString& text)
{
    return std::string(text.fn_str());
}

std::string ArgumentBytes(const ExactArgument& exact)
{
    return exact;
}

bool IsSystemText(const wxString& text)
{
    const wxCharBuffer bytes = text.mb_str(FileNameConversion());
    return bytes.data() != nullptr && wxString(bytes, wxCSConv(FileNameEncoding())) == text;
}

} // namespace Platform

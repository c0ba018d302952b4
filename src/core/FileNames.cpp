// The rules of file names that every system shares.
#include "FileNames.h"

#include "PlatformSystem.h"

#include <wx/filefn.h>

namespace Platform
{

bool IsPlainFileName(const wxString& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const wxUniChar c : name)
    {
        if (c == '/' || c == '\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return false;
    }
    return !System::RefusesFileName(name);
}

bool IsWindowsFileName(const wxString& name)
{
    // Devices are reserved in every folder, whatever follows the first dot;
    // blanks before that dot are dropped when a name is resolved.
    wxString base = name.BeforeFirst('.');
    base.Trim(true).MakeUpper();
    const bool numbered = base.length() == 4 && (base.StartsWith("COM") || base.StartsWith("LPT")) &&
                          base[3] >= '1' && base[3] <= '9';
    const bool device = numbered || base == "CON" || base == "PRN" || base == "AUX" || base == "NUL";
    const wxUniChar last = name.empty() ? wxUniChar(' ') : name.Last();
    return !device && name.find_first_of(wxS("<>:\"|?*")) == wxString::npos && last != ' ' && last != '.';
}

wxString WithSeparator(const wxString& folder)
{
    return folder.EndsWith(wxFILE_SEP_PATH) ? folder : folder + wxFILE_SEP_PATH;
}

} // namespace Platform

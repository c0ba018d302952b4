// The desktop part of the platform layer on Windows.
#include "Desktop.h"

#include "DesktopSystem.h"

#include <wx/iconbndl.h>

#include <windows.h>
#include <shellapi.h>

namespace Platform
{

// The shell reports a missing folder only through the last-error code:
// ERROR_FILE_NOT_FOUND for the folder itself, ERROR_PATH_NOT_FOUND when a
// folder above it is missing too.
bool System::LaunchInFileBrowser(const wxString& folder)
{
    SetLastError(ERROR_SUCCESS);
    ShellExecuteW(nullptr, nullptr, folder.wc_str(), L"", nullptr, SW_SHOWNORMAL);
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

const wxIconBundle& ProgramIcons()
{
    // The icon group that resources/OrvaneTickets.rc names first, which is
    // also the executable's icon.
    static const wxIconBundle icons(wxS("aaaa"), nullptr);
    return icons;
}

} // namespace Platform

// The parts of the platform layer that need the desktop: the program's icons
// and the file browser. Apart from Platform.cpp, so that the window-free
// command line links without the GUI libraries.
#include "Platform.h"

#include <wx/filename.h>
#include <wx/utils.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include "ProgramIcons.h"

#include <wx/image.h>
#endif

namespace
{

#ifdef _WIN32

// The shell reports a missing folder only through the last-error code:
// ERROR_FILE_NOT_FOUND for the folder itself, ERROR_PATH_NOT_FOUND when a
// folder above it is missing too.
bool LaunchInFileBrowser(const wxString& folder)
{
    SetLastError(ERROR_SUCCESS);
    ShellExecuteW(nullptr, nullptr, folder.wc_str(), L"", nullptr, SW_SHOWNORMAL);
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

#else

// xdg-open reports nothing useful about a missing folder, so it is checked first.
bool LaunchInFileBrowser(const wxString& folder)
{
    if (!wxFileName::DirExists(folder))
        return false;
    wxLaunchDefaultApplication(folder);
    return true;
}

#endif

Platform::FolderLauncher s_launcher = LaunchInFileBrowser;

} // namespace

namespace Platform
{

#ifdef _WIN32

const wxIconBundle& ProgramIcons()
{
    // The icon group that resources/OrvaneTickets.rc names first, which is
    // also the executable's icon.
    static const wxIconBundle icons(wxS("aaaa"), nullptr);
    return icons;
}

#else

const wxIconBundle& ProgramIcons()
{
    static const wxIconBundle icons = [] {
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        wxIconBundle bundle;
        for (unsigned i = 0; i < PROGRAM_ICON_COUNT; ++i)
        {
            wxIcon icon;
            icon.CopyFromBitmap(wxBitmap::NewFromPNGData(PROGRAM_ICONS[i].data, PROGRAM_ICONS[i].size));
            bundle.AddIcon(icon);
        }
        return bundle;
    }();
    return icons;
}

#endif

bool OpenFolder(const wxString& folder)
{
    return s_launcher(folder);
}

void SetFolderLauncher(FolderLauncher launcher)
{
    s_launcher = launcher ? std::move(launcher) : FolderLauncher(LaunchInFileBrowser);
}

} // namespace Platform

// The desktop part of the platform layer on Linux.
#include "Desktop.h"

#include "DesktopSystem.h"
#include "ProgramIcons.h"

#include <wx/filename.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/utils.h>

namespace Platform
{

// xdg-open reports nothing useful about a missing folder, so it is checked first.
bool System::LaunchInFileBrowser(const wxString& folder)
{
    if (!wxFileName::DirExists(folder))
        return false;
    wxLaunchDefaultApplication(folder);
    return true;
}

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

} // namespace Platform

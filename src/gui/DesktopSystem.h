// What the shared desktop part (PlatformDesktop.cpp) asks of the system's own
// (PlatformDesktopPosix.cpp or PlatformDesktopWindows.cpp); used by no other
// file.
#pragma once

#include <wx/string.h>

namespace Platform::System
{

// Shows folder in the desktop's file browser; false when the folder does not
// exist.
bool LaunchInFileBrowser(const wxString& folder);

} // namespace Platform::System

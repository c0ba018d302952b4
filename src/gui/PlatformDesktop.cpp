// The parts of the platform layer that need the desktop: the program's icons
// (in PlatformDesktopPosix.cpp or PlatformDesktopWindows.cpp) and the file
// browser. In the GUI library, so that the window-free command line links
// without the GUI libraries.
#include "Desktop.h"

#include "DesktopSystem.h"
#include "DesktopTestHelper.h"

namespace
{

DesktopTestHelper::FolderLauncher s_launcher = Platform::System::LaunchInFileBrowser;

} // namespace

namespace Platform
{

bool OpenFolder(const wxString& folder)
{
    return s_launcher(folder);
}

} // namespace Platform

void DesktopTestHelper::SetFolderLauncher(FolderLauncher launcher)
{
    s_launcher = launcher ? std::move(launcher) : FolderLauncher(Platform::System::LaunchInFileBrowser);
}

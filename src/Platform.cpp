#include "Platform.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <climits>
#include <unistd.h>

namespace
{

void LaunchInFileBrowser(const wxString& folder)
{
    wxLaunchDefaultApplication(folder);
}

Platform::FolderLauncher s_launcher = LaunchInFileBrowser;

} // namespace

namespace Platform
{

wxString ProgramFolder()
{
    return wxFileName(wxStandardPaths::Get().GetExecutablePath())
        .GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
}

long CurrentThreadId()
{
    return static_cast<long>(gettid());
}

bool FileNameFits(const wxString& folder, const wxString& fileName)
{
    const wxCharBuffer stored = fileName.fn_str();
    if (stored.length() == 0)
        return false;
    const long limit = pathconf(folder.fn_str(), _PC_NAME_MAX);
    return stored.length() <= static_cast<size_t>(limit > 0 ? limit : NAME_MAX);
}

bool OpenFolder(const wxString& folder)
{
    if (!wxFileName::DirExists(folder))
        return false;
    s_launcher(folder);
    return true;
}

void SetFolderLauncher(FolderLauncher launcher)
{
    s_launcher = launcher ? std::move(launcher) : FolderLauncher(LaunchInFileBrowser);
}

} // namespace Platform

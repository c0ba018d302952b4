// The program folder and the user's known folders on Windows.
#include "ProgramFolders.h"

#include "PlatformSystem.h"

#include <wx/filename.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace
{

// A folder of the user's profile, empty when the system has none.
wxString KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    wxString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path)))
        folder = path;
    CoTaskMemFree(path);
    return folder;
}

} // namespace

namespace Platform
{

wxString ProgramFolder()
{
    wchar_t module[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    return wxFileName(wxString(module, length)).GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
}

const Folders& ProgramFolders()
{
    static const Folders folders = [] {
        WindowsFolderSources sources;
        sources.programFolder = ProgramFolder();
        sources.installedBySetup = wxFileName::FileExists(sources.programFolder + SETUP_MARKER);
        if (!sources.installedBySetup)
            return ChooseWindowsFolders(sources);
        sources.roamingAppData = KnownFolder(FOLDERID_RoamingAppData);
        sources.localAppData = KnownFolder(FOLDERID_LocalAppData);
        sources.documents = KnownFolder(FOLDERID_Documents);
        const Folders chosen = ChooseWindowsFolders(sources);
        // As on Linux, a configuration that cannot be put in place shows up
        // as the missing Config.xml that the program already reports.
        PrepareUserFolders(chosen);
        return chosen;
    }();
    return folders;
}

// The user's own profile folders are private to the user already.
bool System::MakePrivateFolder(const wxString& folder)
{
    return wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
}

} // namespace Platform

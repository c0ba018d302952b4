// The program folder and the user's folders on Linux: XDG's and the documents folder.
#include "ProgramFolders.h"

#include "PlatformSystem.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <sys/stat.h>

namespace Platform
{

wxString ProgramFolder()
{
    return wxFileName(wxStandardPaths::Get().GetExecutablePath())
        .GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
}

const Folders& ProgramFolders()
{
    static const Folders folders = [] {
        FolderSources sources;
        sources.programFolder = ProgramFolder();
        sources.programFolderWritable = wxFileName::IsDirWritable(sources.programFolder);
        sources.dataFolderExists = wxFileName::DirExists(System::DataFolder(sources.programFolder));
        sources.home = wxGetHomeDir();
        wxGetEnv("XDG_CONFIG_HOME", &sources.configHome);
        wxGetEnv("XDG_STATE_HOME", &sources.stateHome);
        sources.documents = wxStandardPaths::Get().GetDocumentsDir();
        const Folders chosen = ChooseFolders(sources);
        // A configuration that cannot be put in place shows up as the
        // missing Config.xml that the program already reports.
        if (chosen.layout != Layout::Portable)
            PrepareUserFolders(chosen);
        return chosen;
    }();
    return folders;
}

// The configuration holds the server password: its folder is the user's
// alone, whatever the umask.
bool System::MakePrivateFolder(const wxString& folder)
{
    return wxFileName::Mkdir(folder, 0700, wxPATH_MKDIR_FULL) && chmod(folder.fn_str(), 0700) == 0;
}

} // namespace Platform

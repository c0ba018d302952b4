// The layouts of both systems and the preparation of the user's folders.
#include "ProgramFolders.h"

#include "FileNames.h"
#include "PlatformSystem.h"

#include <wx/filename.h>
#include <wx/log.h>

namespace
{

// An XDG base folder: the variable when it holds an absolute path (the
// standard says to ignore a relative one), else its default.
wxString XdgFolder(const wxString& given, const wxString& fallback)
{
    // XDG_CONFIG_HOME="cfg" is relative and falls back to home + ".config"; "/srv/cfg" is kept and
    // given a trailing separator.
    return Platform::WithSeparator(!given.empty() && wxFileName::DirName(given).IsAbsolute() ? given : fallback);
}

} // namespace

namespace Platform
{

const wxChar* const SETUP_MARKER = wxS(ORVANE_SETUP_MARKER);

wxString System::DataFolder(const wxString& programFolder)
{
    wxFileName folder = wxFileName::DirName(programFolder + ".." + wxFILE_SEP_PATH + "share" +
                                            wxFILE_SEP_PATH + "orvane-tickets");
    // Resolves the ".." so that "/usr/bin/" gives a folder under "/usr/share/", and makes a
    // relative program folder absolute.
    folder.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    return folder.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
}

Folders ChooseFolders(const FolderSources& sources)
{
    const wxString& program = sources.programFolder;
    const wxChar separator = wxFILE_SEP_PATH;
    const wxString configuration = program + "Configuration" + separator;
    // Portable only when the program folder is writable and has no installed data folder beside
    // it; the masters and the configuration then share Configuration/.
    if (sources.programFolderWritable && !sources.dataFolderExists)
        return {Layout::Portable, configuration, configuration, "OrvaneTickets.bmp",
                program + "Log" + separator, program + "JDF" + separator};
    const wxString home = WithSeparator(sources.home);
    // With no documents folder, the templates go to home + "JDF Templates/".
    const wxString documents = sources.documents.empty() ? home : WithSeparator(sources.documents);
    const wxString state = XdgFolder(sources.stateHome, home + ".local/state");
    // Starts as PortableReadOnly: the masters are read from the program folder's Configuration/,
    // while what is written goes to the XDG folders.
    Folders folders{Layout::PortableReadOnly,
                    XdgFolder(sources.configHome, home + ".config") + "orvane-tickets" + separator,
                    configuration,
                    "OrvaneTickets.bmp",
                    state + "orvane-tickets" + separator + "Log" + separator,
                    documents + "JDF Templates" + separator};
    // The data folder wins even when the program folder is writable, as it is for root.
    if (sources.dataFolderExists)
    {
        folders.layout = Layout::Installed;
        folders.masters = System::DataFolder(program);
        folders.splash = folders.masters + "OrvaneTickets.bmp";
    }
    return folders;
}

Folders ChooseWindowsFolders(const WindowsFolderSources& sources)
{
    const wxString& program = sources.programFolder;
    const wxString configuration = program + "Configuration\\";
    Folders folders{Layout::Portable, configuration, configuration, "OrvaneTickets.bmp",
                    program + "Log\\", program + "JDF\\"};
    // Without the setup marker, everything stays in the program folder whatever the known folders
    // hold.
    if (!sources.installedBySetup)
        return folders;
    // Where the system gives no folder, the program folder's own is kept.
    const auto inside = [](const wxString& known, const wxString& rest, const wxString& portable) {
        // "C:\Users\a\AppData\Roaming" gets a backslash before rest; an empty known folder gives
        // the portable path instead.
        return known.empty() ? portable : (known.EndsWith("\\") ? known : known + "\\") + rest;
    };
    folders.layout = Layout::Installed;
    folders.configuration = inside(sources.roamingAppData, "Orvane Tickets\\Configuration\\", configuration);
    // An absolute path here, unlike the portable layout's relative name.
    folders.splash = program + "OrvaneTickets.bmp";
    folders.log = inside(sources.localAppData, "Orvane Tickets\\Log\\", folders.log);
    folders.templates = inside(sources.documents, "JDF Templates\\", folders.templates);
    return folders;
}

bool PrepareUserFolders(const Folders& folders)
{
    // Silences wx's error messages: Mkdir failures for the log and templates are ignored, and only
    // the configuration decides the result.
    wxLogNull quiet;
    wxFileName::Mkdir(folders.log, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    wxFileName::Mkdir(folders.templates, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // Short-circuit: nothing is copied when the private folder cannot be made.
    return System::MakePrivateFolder(folders.configuration) &&
           System::CopyUnlessPresent(folders.masters + "Config.xml", folders.configuration + "Config.xml");
}

} // namespace Platform

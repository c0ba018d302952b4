// Where the program's files are: the program folder, the layouts of
// Linux and Windows, and the user's folders that an installed program
// writes to. Chosen in ProgramFolders.cpp, asked of the system in
// ProgramFoldersPosix.cpp or ProgramFoldersWindows.cpp.
#pragma once

#include <wx/string.h>

namespace Platform
{

// The folder of the running executable, with a trailing separator.
wxString ProgramFolder();

// How the program's files are laid out; the log's first lines name it.
enum class Layout
{
    Portable,         // everything in the program folder
    PortableReadOnly, // a portable folder the user cannot write: its files
                      // are read there, what is written goes to the user's folders
    Installed,        // data in share/orvane-tickets/, the rest in the user's folders
};

// Where the program's files are. Folder paths end in a separator.
struct Folders
{
    Layout layout = Layout::Portable;
    wxString configuration; // Config.xml
    wxString masters;       // MasterJDFVP.xml, MasterJDFPreset.xml and the first Config.xml
    wxString splash;        // the splash bitmap file
    wxString log;           // OrvaneTickets.log
    wxString templates;     // the default template folder
};

// What the layout is chosen from; the user's folders as the environment
// gives them, empty when unset.
struct FolderSources
{
    wxString programFolder;
    bool programFolderWritable = true;
    bool dataFolderExists = false; // <program folder>/../share/orvane-tickets/
    wxString home;
    wxString configHome; // XDG_CONFIG_HOME
    wxString stateHome;  // XDG_STATE_HOME
    wxString documents;  // the user's documents folder
};

// Installed when the installed data folder lies beside the program folder
// (root may write anywhere): the masters and the splash from there. Else
// portable: the masters in the program folder's Configuration/, the splash
// by its relative name in the working directory. What is written (the
// configuration, the log, the default template folder) stays in the program
// folder only in a portable folder the user can write; otherwise it goes to
// the user's XDG folders and "JDF Templates" of the documents folder.
Folders ChooseFolders(const FolderSources& sources);

// What the Windows layout is chosen from; the user's known folders as the
// system gives them, empty when it gives none.
struct WindowsFolderSources
{
    wxString programFolder;
    bool installedBySetup = false; // the setup's marker file is in the program folder
    wxString roamingAppData;       // %APPDATA%
    wxString localAppData;         // %LOCALAPPDATA%
    wxString documents;            // the user's Documents folder
};

// The name of the file that the Windows setup writes into the program folder
// and its uninstaller removes.
extern const wxChar* const SETUP_MARKER;

// Installed when the setup put the program where it is, decided by its
// marker and not by trying to write (an administrator may write into
// Program Files): the masters and the splash from the program folder,
// Config.xml in %APPDATA%\Orvane Tickets\Configuration\, the log in
// %LOCALAPPDATA%\Orvane Tickets\Log\ and the default template folder
// "JDF Templates" in Documents. Else portable: everything in the program
// folder, the splash by its relative name. A known folder the system does
// not give is replaced by the program folder's own.
Folders ChooseWindowsFolders(const WindowsFolderSources& sources);

// The layout of this process, chosen at the first call (by ChooseFolders on
// Linux, ChooseWindowsFolders on Windows); when what is written goes to the
// user's folders, they are made then and the default Config.xml is copied
// into place.
const Folders& ProgramFolders();

// Makes the user's folders of a layout (the configuration's private) and
// copies Config.xml from the masters' folder unless the user has one,
// readable by the user alone. False when the configuration is not in place.
bool PrepareUserFolders(const Folders& folders);

} // namespace Platform

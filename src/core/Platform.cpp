// The part of the platform layer that every system shares: choosing the
// layouts, preparing the user's folders and the rules of file names.
#include "Platform.h"

#include "PlatformSystem.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <atomic>
#include <cstring>

namespace
{

// NewName builds names from these two strings and IsTemporaryName checks against them, so a change
// to either applies to both. The leading dot hides the file on Linux; "-" separates the process id
// from the counter, as in ".orvane-1234-0.tmp".
const char TEMPORARY_PREFIX[] = ".orvane-";
const char TEMPORARY_SUFFIX[] = ".tmp";

// An XDG base folder: the variable when it holds an absolute path (the
// standard says to ignore a relative one), else its default.
wxString XdgFolder(const wxString& given, const wxString& fallback)
{
    // An empty or relative variable falls back. For example, "cfg" gives home + ".config/", and
    // "/x" gives "/x/"; WithSeparator then adds the trailing separator.
    return Platform::WithSeparator(!given.empty() && wxFileName::DirName(given).IsAbsolute() ? given : fallback);
}

} // namespace

namespace Platform
{

const wxChar* const SETUP_MARKER = wxS(ORVANE_SETUP_MARKER);

wxString System::DataFolder(const wxString& programFolder)
{
    // The program folder already ends in a separator, so "/opt/o/bin/" becomes
    // "/opt/o/bin/../share/orvane-tickets/".
    wxFileName folder = wxFileName::DirName(programFolder + ".." + wxFILE_SEP_PATH + "share" +
                                            wxFILE_SEP_PATH + "orvane-tickets");
    // The ".." step is resolved here, which gives "/opt/o/share/orvane-tickets/".
    folder.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    return folder.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
}

std::string Temporaries::NewName()
{
    // The counter makes the names of one process differ.
    static std::atomic<unsigned> counter{0};
    // The post-increment of the atomic counter gives each call in a process its own number, even
    // across threads, and the process id keeps processes apart.
    return TEMPORARY_PREFIX + std::to_string(System::ProcessId()) + "-" + std::to_string(counter++) +
           TEMPORARY_SUFFIX;
}

bool Temporaries::IsTemporaryName(const char* name)
{
    const size_t length = std::strlen(name);
    // sizeof counts the terminating NUL, hence the -1: 8 for the prefix and 4 for the suffix.
    const size_t prefix = sizeof TEMPORARY_PREFIX - 1;
    const size_t suffix = sizeof TEMPORARY_SUFFIX - 1;
    // The name needs at least one character between prefix and suffix, so ".orvane-.tmp" is
    // refused.
    if (length <= prefix + suffix || std::strncmp(name, TEMPORARY_PREFIX, prefix) != 0 ||
        std::strcmp(name + length - suffix, TEMPORARY_SUFFIX) != 0)
        return false;
    // Only digits and dashes may stand between prefix and suffix: ".orvane-12-3.tmp" passes,
    // ".orvane-ab.tmp" does not.
    for (size_t i = prefix; i < length - suffix; ++i)
        if (!(name[i] >= '0' && name[i] <= '9') && name[i] != '-')
            return false;
    return true;
}

Folders ChooseFolders(const FolderSources& sources)
{
    const wxString& program = sources.programFolder;
    const wxChar separator = wxFILE_SEP_PATH;
    const wxString configuration = program + "Configuration" + separator;
    // Here the masters and the configuration share one folder, and the splash stays a relative
    // name.
    if (sources.programFolderWritable && !sources.dataFolderExists)
        return {Layout::Portable, configuration, configuration, "OrvaneTickets.bmp",
                program + "Log" + separator, program + "JDF" + separator};
    const wxString home = WithSeparator(sources.home);
    // With no documents folder, "JDF Templates" goes directly under home.
    const wxString documents = sources.documents.empty() ? home : WithSeparator(sources.documents);
    const wxString state = XdgFolder(sources.stateHome, home + ".local/state");
    // Masters and splash first stay as in a portable folder; an installed layout replaces them
    // below.
    Folders folders{Layout::PortableReadOnly,
                    XdgFolder(sources.configHome, home + ".config") + "orvane-tickets" + separator,
                    configuration,
                    "OrvaneTickets.bmp",
                    state + "orvane-tickets" + separator + "Log" + separator,
                    documents + "JDF Templates" + separator};
    // Only the read-only sources change here; what is written stays in the user's XDG folders.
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
    // Backslashes are written out because this layout is only for Windows.
    const wxString configuration = program + "Configuration\\";
    Folders folders{Layout::Portable, configuration, configuration, "OrvaneTickets.bmp",
                    program + "Log\\", program + "JDF\\"};
    if (!sources.installedBySetup)
        return folders;
    // Where the system gives no folder, the program folder's own is kept.
    const auto inside = [](const wxString& known, const wxString& rest, const wxString& portable) {
        // For example, "C:\Data" gives "C:\Data\" + rest, and an empty known folder keeps the
        // portable path.
        return known.empty() ? portable : (known.EndsWith("\\") ? known : known + "\\") + rest;
    };
    folders.layout = Layout::Installed;
    folders.configuration = inside(sources.roamingAppData, "Orvane Tickets\\Configuration\\", configuration);
    // In an installed layout the splash is given by its full path in the program folder, not by a
    // relative name.
    folders.splash = program + "OrvaneTickets.bmp";
    folders.log = inside(sources.localAppData, "Orvane Tickets\\Log\\", folders.log);
    folders.templates = inside(sources.documents, "JDF Templates\\", folders.templates);
    return folders;
}

bool PrepareUserFolders(const Folders& folders)
{
    // wxLogNull silences wx's messages for the Mkdir calls; a missing log or template folder does
    // not make the result false.
    wxLogNull quiet;
    wxFileName::Mkdir(folders.log, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    wxFileName::Mkdir(folders.templates, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // The copy runs only when the private folder could be made.
    return System::MakePrivateFolder(folders.configuration) &&
           System::CopyUnlessPresent(folders.masters + "Config.xml", folders.configuration + "Config.xml");
}

bool IsPlainFileName(const wxString& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const wxUniChar c : name)
    {
        // This compares code points: C0 controls, DEL and the C1 range.
        if (c == '/' || c == '\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return false;
    }
    // For example, Windows refuses here whatever IsWindowsFileName rejects.
    return !System::RefusesFileName(name);
}

bool IsWindowsFileName(const wxString& name)
{
    // Devices are reserved in every folder, whatever follows the first dot;
    // blanks before that dot are dropped when a name is resolved.
    wxString base = name.BeforeFirst('.');
    // Trimming the right end makes "con .txt" yield "CON", a device.
    base.Trim(true).MakeUpper();
    // The digit must be 1 to 9, so "COM0" and "COM10" are not devices.
    const bool numbered = base.length() == 4 && (base.StartsWith("COM") || base.StartsWith("LPT")) &&
                          base[3] >= '1' && base[3] <= '9';
    const bool device = numbered || base == "CON" || base == "PRN" || base == "AUX" || base == "NUL";
    // An empty name counts as ending in a blank, so it is refused.
    const wxUniChar last = name.empty() ? wxUniChar(' ') : name.Last();
    return !device && name.find_first_of(wxS("<>:\"|?*")) == wxString::npos && last != ' ' && last != '.';
}

wxString WithSeparator(const wxString& folder)
{
    return folder.EndsWith(wxFILE_SEP_PATH) ? folder : folder + wxFILE_SEP_PATH;
}

} // namespace Platform

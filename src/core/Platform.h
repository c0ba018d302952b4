// The one place for what differs between operating systems: where the
// program lives, thread ids, file names, arguments and standard streams, and
// the file primitives that saves and the log build on. Every function exists
// on every system; what is shared is in Platform.cpp, the rest in
// PlatformPosix.cpp or PlatformWindows.cpp, of which the build takes the
// system's own. What needs the desktop is in the GUI library's Desktop.h.
#pragma once

#include <wx/string.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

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

// The kernel's id of the calling thread, as the log writes it.
long CurrentThreadId();

// True when name can stand in a file name as it is: not empty, "." or "..",
// and without separators or control characters (U+0000-U+001F,
// U+007F-U+009F); on Windows also IsWindowsFileName.
bool IsPlainFileName(const wxString& name);

// True when Windows takes name as a file name as it is: without < > : " | ?
// *, not ending in a blank or a dot, and not a reserved device name (CON,
// PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or without extension). The
// Windows part of IsPlainFileName, here so that every system's tests try it.
bool IsWindowsFileName(const wxString& name);

// Makes folder (its parent must exist) unless it is there; true when the
// folder exists afterwards. Reports nothing: the caller tells the operator.
bool MakeFolder(const wxString& folder);

// True when fileName (one path component) is short enough for the file
// system that holds folder, in the encoding file names are stored in, and
// can be stored in that encoding at all.
bool FileNameFits(const wxString& folder, const wxString& fileName);

// folder with the system's separator at its end.
wxString WithSeparator(const wxString& folder);

// A path as the file system stores it.
std::filesystem::path FilePath(const wxString& path);

// The path in the form that the file calls accept beyond MAX_PATH
// characters on Windows: made absolute and prefixed with \\?\ (\\?\UNC\ for
// a share). Other systems have no such limit and get the path as it is.
std::wstring ExtendedLengthPath(const wxString& path);

// Renames from to to, replacing a file of that name at once.
bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// How the lines of a text file end on this system.
extern const char* const LINE_END;

// The local time of moment; safe to call from any thread.
std::tm LocalTime(std::time_t moment);

// Appends bytes to the file at path, made when missing, in a single write
// call: a process killed meanwhile leaves none of them or all. False when
// the file cannot be opened or written.
bool AppendToFile(const std::filesystem::path& path, const std::string& bytes);

// Who may read a file that NewFile writes.
enum class FileAccess
{
    // As the file it replaces; a new file as the system makes it (the umask
    // on Linux, the folder's inherited access rules on Windows).
    Usual,
    // A file that holds the server password: on Linux the user's alone
    // (0600) whatever was at its name before, a replaced file's stricter
    // mode kept; on Windows as Usual, since the user's profile folders that
    // hold it are private already.
    Private
};

// A new version of a file, written where no other process can read, move or
// remove it, and put in the file's place whole. On Linux it is unnamed
// (O_TMPFILE) where the file system allows it and named only once whole;
// otherwise, and on Windows, it is a temporary ".orvane-<process>-<n>.tmp"
// in the target's folder that no other process can take while it is
// written: locked on Linux, open without sharing on Windows. It has the
// permissions of the file it replaces (mode, and owner and group where the
// process may set them; the access rules on Windows) before anyone can
// reach it, or the user's alone when access is Private. After a failed step
// the later ones do nothing, and Error() holds the system's code of the
// failed step (errno, or GetLastError).
class NewFile
{
public:
    // Opens the new file for target; unnamed allows the unnamed way.
    NewFile(const wxString& target, bool unnamed, FileAccess access = FileAccess::Usual);
    // Closes it as Close does.
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Writes all of bytes.
    bool Write(const std::string& bytes);
    // Flushes the written bytes to disk.
    bool Flush();
    // Gives the file the target's name, replacing a file of that name at once.
    bool Place();
    // Flushes the new name to disk (the folder on Linux, the file's record
    // on Windows); its failure is not reported.
    void FlushPlacement();
    // Closes the file; a temporary that was not placed goes with it. False
    // when the file was placed but closing it reported an error.
    bool Close();

    // True when the file failed in a way that a save with a named temporary
    // gets past: the file system has no unnamed files, or a cleaner removed
    // the temporary before it was locked.
    bool ShouldRetryNamed() const;
    unsigned long Error() const;

private:
    struct Data;
    std::unique_ptr<Data> m_data;
};

// Removes the temporaries of NewFile in folder that no save holds anymore:
// those of a process killed during a save. One that a running save still
// writes is locked and left alone; no other file is touched.
void RemoveStaleTemporaries(const wxString& folder);

// A command-line argument in the form the system passes it between
// programs: bytes on Linux, UTF-16 on Windows.
#ifdef _WIN32
using ExactArgument = std::wstring;
#else
using ExactArgument = std::string;
#endif

// The program's arguments after its name, exactly as the system gave them:
// argv on Linux; on Windows the wide command line, since argv is its
// conversion to the code page, which puts a like-looking character (or "?")
// for one the code page lacks and so names another file.
std::vector<ExactArgument> ProgramArguments(int argc, char** argv);

// Reads an argument as text. On Linux a file name is bytes in no particular
// encoding: the text holds them so that converting it back for the file
// calls (fn_str) gives the same bytes in any locale, and from the first call
// on this process converts file names that way, as wxGTK does for the
// windows. On Windows the text is the wide argument itself. Nothing when the
// bytes cannot be held.
std::optional<wxString> ReadArgument(const ExactArgument& exact);

// An argument that the program makes itself (a fixed word), in its exact form.
ExactArgument ExactArgumentOf(const wxString& text);

// The bytes of an argument, for a message that names it: as given on Linux,
// UTF-8 on Windows.
std::string ArgumentBytes(const ExactArgument& exact);

// False when text read by ReadArgument holds bytes that are no text in the
// system's encoding: such an argument can name a file, but not a server.
bool IsSystemText(const wxString& text);

// Whether standard error is a terminal, where a command may show progress.
bool StandardErrorIsTerminal();

// Whether standard output is a terminal, where names are shown escaped.
bool StandardOutputIsTerminal();

// Standard output and error as the command line writes them: UTF-8 text. A
// Windows console shows its own code page, not UTF-8, so it is given wide
// text; redirected output, and every stream on Linux, gets the bytes as
// they are.
std::ostream& StandardOutput();
std::ostream& StandardError();

} // namespace Platform

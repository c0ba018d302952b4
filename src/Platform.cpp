#include "Platform.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <iostream>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <streambuf>
#include <string>
#else
#include <wx/stdpaths.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{

#ifdef _WIN32

// Names that Windows keeps for devices in every folder, whatever follows the
// first dot; blanks before that dot are dropped when a name is resolved.
bool IsReservedDeviceName(const wxString& name)
{
    wxString base = name.BeforeFirst('.');
    base.Trim(true).MakeUpper();
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
    {
        if (base == device)
            return true;
    }
    return base.length() == 4 && (base.StartsWith("COM") || base.StartsWith("LPT")) &&
           base[3] >= '1' && base[3] <= '9';
}

// What Windows refuses in a name beyond the rules every system shares.
bool RefusedByWindows(const wxString& name)
{
    const wxUniChar last = name.Last();
    return name.find_first_of(wxS("<>:\"|?*")) != wxString::npos || last == ' ' || last == '.' ||
           IsReservedDeviceName(name);
}

// A Windows console: the command line's UTF-8 text goes to it as wide
// text, whole characters at a time, whenever the stream is flushed.
class ConsoleBuffer : public std::streambuf
{
public:
    explicit ConsoleBuffer(HANDLE console) : m_console(console) {}

    bool IsConsole() const
    {
        DWORD mode = 0;
        return m_console != nullptr && m_console != INVALID_HANDLE_VALUE &&
               GetConsoleMode(m_console, &mode);
    }

protected:
    int_type overflow(int_type byte) override
    {
        if (!traits_type::eq_int_type(byte, traits_type::eof()))
            m_pending.push_back(traits_type::to_char_type(byte));
        return traits_type::not_eof(byte);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        m_pending.append(text, static_cast<std::size_t>(count));
        return count;
    }

    int sync() override
    {
        const std::size_t whole = WholeCharacters(m_pending);
        if (whole == 0)
            return 0;
        const int length = static_cast<int>(whole);
        std::wstring wide(static_cast<std::size_t>(
                              MultiByteToWideChar(CP_UTF8, 0, m_pending.data(), length, nullptr, 0)),
                          L'\0');
        MultiByteToWideChar(CP_UTF8, 0, m_pending.data(), length, wide.data(),
                            static_cast<int>(wide.size()));
        m_pending.erase(0, whole);
        for (std::size_t written = 0; written < wide.size();)
        {
            DWORD now = 0;
            if (!WriteConsoleW(m_console, wide.data() + written,
                               static_cast<DWORD>(wide.size() - written), &now, nullptr) ||
                now == 0)
                return -1;
            written += now;
        }
        return 0;
    }

private:
    // The length of text without a UTF-8 sequence cut short at its end,
    // whose other bytes come with a later write.
    static std::size_t WholeCharacters(const std::string& text)
    {
        std::size_t lead = text.size();
        while (lead > 0 && text.size() - lead < 3 &&
               (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead == 0)
            return text.size();
        const auto first = static_cast<unsigned char>(text[lead - 1]);
        const std::size_t needed = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        return text.size() - (lead - 1) < needed ? lead - 1 : text.size();
    }

    HANDLE m_console;
    std::string m_pending;
};

// Redirected output gets the command line's bytes as they are, on Windows
// as on Linux: text mode would turn each line end into CR LF, and the CR LF
// that CSV ends its records with, or a worker's already converted output,
// into CR CR LF.
bool RedirectedAsBytes(FILE* stream)
{
    return _setmode(_fileno(stream), _O_BINARY) != -1;
}

// The stream of a standard handle when it is a console, flushed after
// every output operation like std::cerr.
struct ConsoleStream
{
    explicit ConsoleStream(DWORD which) : buffer(GetStdHandle(which)), stream(&buffer)
    {
        stream.setf(std::ios::unitbuf);
    }

    ConsoleBuffer buffer;
    std::ostream stream;
};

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

// The user's own profile folders are private to the user already.
bool MakePrivateFolder(const wxString& folder)
{
    return wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
}

// Copies source to target unless target exists: written under a name of
// this process and moved into place without replacing, so that a copy cut
// short is never taken for target, and one made meanwhile by another start
// is kept.
bool CopyUnlessPresent(const wxString& source, const wxString& target)
{
    if (wxFileName::FileExists(target))
        return true;
    const std::wstring temporary =
        Platform::ExtendedLengthPath(target + wxString::Format(".%lu.new", GetCurrentProcessId()));
    const std::wstring wideTarget = Platform::ExtendedLengthPath(target);
    if (!CopyFileW(Platform::ExtendedLengthPath(source).c_str(), temporary.c_str(), FALSE))
        return false;
    // Not read-only in the user's folder, whatever the source was.
    SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    const bool moved = MoveFileExW(temporary.c_str(), wideTarget.c_str(), MOVEFILE_WRITE_THROUGH) ||
                       GetLastError() == ERROR_ALREADY_EXISTS;
    DeleteFileW(temporary.c_str());
    return moved;
}

#else

// The configuration holds the server password: its folder is the user's
// alone, whatever the umask.
bool MakePrivateFolder(const wxString& folder)
{
    return wxFileName::Mkdir(folder, 0700, wxPATH_MKDIR_FULL) && chmod(folder.fn_str(), 0700) == 0;
}

// Copies source to target, readable by the user alone, unless target
// exists: written under a name of this process and linked into place, so
// that a copy cut short is never taken for target, and one made meanwhile
// by another start is kept.
bool CopyUnlessPresent(const wxString& source, const wxString& target)
{
    const std::string to(target.fn_str());
    if (access(to.c_str(), F_OK) == 0)
        return true;
    std::ifstream in(static_cast<const char*>(source.fn_str()), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in)
        return false;
    const std::string temporary = to + "." + std::to_string(getpid()) + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    const bool linked = close(fd) == 0 && written && (link(temporary.c_str(), to.c_str()) == 0 || errno == EEXIST);
    unlink(temporary.c_str());
    return linked;
}

#endif

// The installed program's read-only data: share/orvane-tickets/ beside bin/.
wxString DataFolder(const wxString& programFolder)
{
    wxFileName folder = wxFileName::DirName(programFolder + ".." + wxFILE_SEP_PATH + "share" +
                                            wxFILE_SEP_PATH + "orvane-tickets");
    folder.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    return folder.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
}

// An XDG base folder: the variable when it holds an absolute path (the
// standard says to ignore a relative one), else its default.
wxString XdgFolder(const wxString& given, const wxString& fallback)
{
    return Platform::WithSeparator(!given.empty() && wxFileName::DirName(given).IsAbsolute() ? given : fallback);
}

bool IsTerminal(FILE* stream)
{
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

} // namespace

namespace Platform
{

const wxChar* const SETUP_MARKER = wxS(ORVANE_SETUP_MARKER);

#ifdef _WIN32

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

long CurrentThreadId()
{
    return static_cast<long>(GetCurrentThreadId());
}

bool MakeFolder(const wxString& folder)
{
    const std::wstring path = ExtendedLengthPath(folder);
    if (CreateDirectoryW(path.c_str(), nullptr))
        return true;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring ExtendedLengthPath(const wxString& path)
{
    const std::wstring given = path.ToStdWstring();
    if (given.rfind(L"\\\\?\\", 0) == 0 || given.rfind(L"\\\\.\\", 0) == 0)
        return given;
    // The prefix turns off the system's own clean-up of the path ("..", "/"),
    // so the path is made whole first.
    const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length = size ? GetFullPathNameW(given.c_str(), size, full.data(), nullptr) : 0;
    if (length == 0 || length >= size)
        return given;
    full.resize(length);
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool FileNameFits(const wxString&, const wxString& fileName)
{
    // NTFS and FAT hold 255 UTF-16 units per name.
    return std::wcslen(fileName.wc_str()) <= 255;
}

bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

#else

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
        sources.dataFolderExists = wxFileName::DirExists(DataFolder(sources.programFolder));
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

long CurrentThreadId()
{
    return static_cast<long>(gettid());
}

bool MakeFolder(const wxString& folder)
{
    wxLogNull quiet;
    return wxFileName::DirExists(folder) || wxFileName::Mkdir(folder, 0777, 0);
}

bool FileNameFits(const wxString& folder, const wxString& fileName)
{
    const wxCharBuffer stored = fileName.fn_str();
    if (stored.length() == 0)
        return false;
    // pathconf asks the file system each time, and a run asks for hundreds
    // of names in one folder: the last folder's limit is kept.
    thread_local wxString lastFolder;
    thread_local long lastLimit = 0;
    if (folder != lastFolder || lastLimit == 0)
    {
        const long limit = pathconf(folder.fn_str(), _PC_NAME_MAX);
        lastLimit = limit > 0 ? limit : NAME_MAX;
        lastFolder = folder;
    }
    return stored.length() <= static_cast<size_t>(lastLimit);
}

bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

#endif

Folders ChooseFolders(const FolderSources& sources)
{
    const wxString& program = sources.programFolder;
    const wxChar separator = wxFILE_SEP_PATH;
    const wxString configuration = program + "Configuration" + separator;
    if (sources.programFolderWritable && !sources.dataFolderExists)
        return {Layout::Portable, configuration, configuration, "OrvaneTickets.bmp",
                program + "Log" + separator, program + "JDF" + separator};
    const wxString home = WithSeparator(sources.home);
    const wxString documents = sources.documents.empty() ? home : WithSeparator(sources.documents);
    const wxString state = XdgFolder(sources.stateHome, home + ".local/state");
    Folders folders{Layout::PortableReadOnly,
                    XdgFolder(sources.configHome, home + ".config") + "orvane-tickets" + separator,
                    configuration,
                    "OrvaneTickets.bmp",
                    state + "orvane-tickets" + separator + "Log" + separator,
                    documents + "JDF Templates" + separator};
    if (sources.dataFolderExists)
    {
        folders.layout = Layout::Installed;
        folders.masters = DataFolder(program);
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
    if (!sources.installedBySetup)
        return folders;
    // Where the system gives no folder, the program folder's own is kept.
    const auto inside = [](const wxString& known, const wxString& rest, const wxString& portable) {
        return known.empty() ? portable : (known.EndsWith("\\") ? known : known + "\\") + rest;
    };
    folders.layout = Layout::Installed;
    folders.configuration = inside(sources.roamingAppData, "Orvane Tickets\\Configuration\\", configuration);
    folders.splash = program + "OrvaneTickets.bmp";
    folders.log = inside(sources.localAppData, "Orvane Tickets\\Log\\", folders.log);
    folders.templates = inside(sources.documents, "JDF Templates\\", folders.templates);
    return folders;
}

bool PrepareUserFolders(const Folders& folders)
{
    wxLogNull quiet;
    wxFileName::Mkdir(folders.log, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    wxFileName::Mkdir(folders.templates, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    return MakePrivateFolder(folders.configuration) &&
           CopyUnlessPresent(folders.masters + "Config.xml", folders.configuration + "Config.xml");
}

std::filesystem::path FilePath(const wxString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.wc_str());
#else
    return std::filesystem::path(static_cast<const char*>(path.fn_str()));
#endif
}

bool IsPlainFileName(const wxString& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const wxUniChar c : name)
    {
        if (c == '/' || c == '\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return false;
    }
#ifdef _WIN32
    return !RefusedByWindows(name);
#else
    return true;
#endif
}

wxString WithSeparator(const wxString& folder)
{
    return folder.EndsWith(wxFILE_SEP_PATH) ? folder : folder + wxFILE_SEP_PATH;
}

bool StandardErrorIsTerminal()
{
    return IsTerminal(stderr);
}

bool StandardOutputIsTerminal()
{
    return IsTerminal(stdout);
}

std::ostream& StandardOutput()
{
#ifdef _WIN32
    static ConsoleStream console(STD_OUTPUT_HANDLE);
    static const bool binary = RedirectedAsBytes(stdout);
    static_cast<void>(binary);
    return console.buffer.IsConsole() ? console.stream : std::cout;
#else
    return std::cout;
#endif
}

std::ostream& StandardError()
{
#ifdef _WIN32
    static ConsoleStream console(STD_ERROR_HANDLE);
    static const bool binary = RedirectedAsBytes(stderr);
    static_cast<void>(binary);
    return console.buffer.IsConsole() ? console.stream : std::cerr;
#else
    return std::cerr;
#endif
}

} // namespace Platform

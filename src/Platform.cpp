#include "Platform.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#else
#include "ProgramIcons.h"

#include <wx/image.h>
#include <wx/stdpaths.h>

#include <climits>
#include <cstdio>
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

// The shell reports a missing folder only through the last-error code:
// ERROR_FILE_NOT_FOUND for the folder itself, ERROR_PATH_NOT_FOUND when a
// folder above it is missing too.
bool LaunchInFileBrowser(const wxString& folder)
{
    SetLastError(ERROR_SUCCESS);
    ShellExecuteW(nullptr, nullptr, folder.wc_str(), L"", nullptr, SW_SHOWNORMAL);
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

#else

// xdg-open reports nothing useful about a missing folder, so it is checked first.
bool LaunchInFileBrowser(const wxString& folder)
{
    if (!wxFileName::DirExists(folder))
        return false;
    wxLaunchDefaultApplication(folder);
    return true;
}

#endif

Platform::FolderLauncher s_launcher = LaunchInFileBrowser;

} // namespace

namespace Platform
{

#ifdef _WIN32

const wxIconBundle& ProgramIcons()
{
    // The icon group that resources/OrvaneTickets.rc names first, which is
    // also the executable's icon.
    static const wxIconBundle icons(wxS("aaaa"), nullptr);
    return icons;
}

wxString ProgramFolder()
{
    wchar_t module[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    return wxFileName(wxString(module, length)).GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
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

const wxIconBundle& ProgramIcons()
{
    static const wxIconBundle icons = [] {
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        wxIconBundle bundle;
        for (unsigned i = 0; i < PROGRAM_ICON_COUNT; ++i)
        {
            wxIcon icon;
            icon.CopyFromBitmap(wxBitmap::NewFromPNGData(PROGRAM_ICONS[i].data, PROGRAM_ICONS[i].size));
            bundle.AddIcon(icon);
        }
        return bundle;
    }();
    return icons;
}

wxString ProgramFolder()
{
    return wxFileName(wxStandardPaths::Get().GetExecutablePath())
        .GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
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
    const long limit = pathconf(folder.fn_str(), _PC_NAME_MAX);
    return stored.length() <= static_cast<size_t>(limit > 0 ? limit : NAME_MAX);
}

bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

#endif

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
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    }
#ifdef _WIN32
    return !RefusedByWindows(name);
#else
    return true;
#endif
}

bool StandardErrorIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

bool OpenFolder(const wxString& folder)
{
    return s_launcher(folder);
}

void SetFolderLauncher(FolderLauncher launcher)
{
    s_launcher = launcher ? std::move(launcher) : FolderLauncher(LaunchInFileBrowser);
}

} // namespace Platform

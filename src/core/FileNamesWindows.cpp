// File names and paths on Windows, where the file calls take the
// extended-length form of a path, so that tickets in folders deeper than
// MAX_PATH characters are written too.
#include "FileNames.h"

#include "PlatformSystem.h"

#include <windows.h>

#include <cwchar>

namespace Platform
{

// What Windows refuses in a name beyond the rules every system shares.
bool System::RefusesFileName(const wxString& name)
{
    return !IsWindowsFileName(name);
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

std::filesystem::path FilePath(const wxString& path)
{
    return std::filesystem::path(path.wc_str());
}

} // namespace Platform

// File names and paths on Linux: bytes in the file-name encoding.
#include "FileNames.h"

#include "PlatformSystem.h"

#include <climits>
#include <unistd.h>

namespace Platform
{

bool System::RefusesFileName(const wxString&)
{
    return false;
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

std::filesystem::path FilePath(const wxString& path)
{
    return std::filesystem::path(static_cast<const char*>(path.fn_str()));
}

std::wstring ExtendedLengthPath(const wxString& path)
{
    return path.ToStdWstring();
}

} // namespace Platform

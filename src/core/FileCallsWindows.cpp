// The plain file calls on Windows, on extended-length paths.
#include "FileCalls.h"

#include "FileNames.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace Platform
{

const char* const LINE_END = "\r\n";

bool MakeFolder(const wxString& folder)
{
    const std::wstring path = ExtendedLengthPath(folder);
    if (CreateDirectoryW(path.c_str(), nullptr))
        return true;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool AppendToFile(const std::filesystem::path& path, const std::string& bytes)
{
    // Binary: the bytes are written as they are, and text mode would write
    // a long line in several pieces.
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return false;
    const bool written = _write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) ==
                         static_cast<int>(bytes.size());
    _close(fd);
    return written;
}

} // namespace Platform

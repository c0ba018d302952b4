// The plain file calls on Linux.
#include "FileCalls.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Platform
{

const char* const LINE_END = "\n";

bool MakeFolder(const wxString& folder)
{
    // wxLogNull silences the log message a failed Mkdir would show. Mkdir's flags of 0 make no
    // missing parents.
    wxLogNull quiet;
    return wxFileName::DirExists(folder) || wxFileName::Mkdir(folder, 0777, 0);
}

bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // On POSIX, rename replaces an existing file at to in one step.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool AppendToFile(const std::filesystem::path& path, const std::string& bytes)
{
    // O_APPEND makes the write land at the file's end even when another process appends too. The
    // umask reduces the mode 0666.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // A short write counts as a failure; the descriptor is closed either way.
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return written;
}

} // namespace Platform

#include "SafeSave.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace
{

// Temporaries are hidden, short and of one pattern, whatever the target's
// name: a target name near the file system's length limit still gets one,
// and the stale ones are recognised without guessing.
const char TEMPORARY_PREFIX[] = ".orvane-";
const char TEMPORARY_SUFFIX[] = ".tmp";

bool IsTemporaryName(const char* name)
{
    const size_t length = std::strlen(name);
    const size_t prefix = sizeof TEMPORARY_PREFIX - 1;
    const size_t suffix = sizeof TEMPORARY_SUFFIX - 1;
    if (length <= prefix + suffix || std::strncmp(name, TEMPORARY_PREFIX, prefix) != 0 ||
        std::strcmp(name + length - suffix, TEMPORARY_SUFFIX) != 0)
        return false;
    for (size_t i = prefix; i < length - suffix; ++i)
        if (!(name[i] >= '0' && name[i] <= '9') && name[i] != '-')
            return false;
    return true;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// True while path still names the open file: a cleaner may have removed a
// temporary between its creation and its lock.
bool StillNamed(int fd, const std::string& path)
{
    struct stat open {}, named {};
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Creates and locks a new temporary in folder; -1 when none can be made.
int CreateTemporary(const std::string& folder, mode_t mode, std::string& path)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        path = folder + "/" + TEMPORARY_PREFIX + std::to_string(getpid()) + "-" +
               std::to_string(counter++) + TEMPORARY_SUFFIX;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // The lock is held until the temporary has its final name, so
        // RemoveStaleTemporaries never takes a file that is being written.
        flock(fd, LOCK_EX);
        if (StillNamed(fd, path))
            return fd;
        close(fd);
    }
    return -1;
}

// Gives the temporary the owner, group and permission bits of the file it
// replaces; the umask may have removed bits at its creation.
void TakeOverAttributes(int fd, const struct stat& replaced)
{
    // Only root may give a file away; otherwise it becomes the operator's own.
    const int owned = fchown(fd, replaced.st_uid, replaced.st_gid);
    static_cast<void>(owned);
    fchmod(fd, replaced.st_mode & 07777);
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

bool SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

} // namespace

bool SaveReplacing(const wxString& path, const std::string& bytes, Durability durability)
{
    const std::string target(path.fn_str());
    if (target.empty())
        return false;
    const std::string folder = FolderOf(target);

    struct stat replaced {};
    const bool replacing = stat(target.c_str(), &replaced) == 0;
    const mode_t mode = replacing ? (replaced.st_mode & 0777) : 0666;

    std::string temporary;
    const int fd = CreateTemporary(folder, mode, temporary);
    if (fd < 0)
        return false;
    if (replacing)
        TakeOverAttributes(fd, replaced);

    const bool synced = durability == Durability::Synced;
    bool saved = WriteAll(fd, bytes) && (!synced || fsync(fd) == 0) &&
                 std::rename(temporary.c_str(), target.c_str()) == 0;
    // Renamed while still locked: a cleaner never sees this temporary unlocked.
    if (close(fd) != 0)
        saved = false;
    if (!saved)
        unlink(temporary.c_str());
    else if (synced)
        SyncFolder(folder);
    return saved;
}

void RemoveStaleTemporaries(const wxString& folderName)
{
    const std::string folder(folderName.fn_str());
    DIR* listing = opendir(folder.c_str());
    if (!listing)
        return;
    while (const dirent* entry = readdir(listing))
    {
        if (!IsTemporaryName(entry->d_name))
            continue;
        const std::string path = folder + "/" + entry->d_name;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, path))
            unlink(path.c_str());
        close(fd);
    }
    closedir(listing);
}

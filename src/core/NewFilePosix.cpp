// New files on Linux: unnamed or locked temporaries, with the replaced
// file's owner and mode, or the user's alone for a file with a secret.
#include "NewFile.h"

#include "PlatformSystem.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        // Nothing written without an error: the disk has no room left.
        if (written == 0)
            errno = ENOSPC;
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

// The one place that decides a saved file's permission bits. Usual: those
// of the regular file it replaces, else none here (the umask's stand). A
// private file is the user's alone whatever was at its name: a replaced
// file's bits beyond 0600 are dropped, stricter ones kept.
std::optional<mode_t> SavedFileMode(Platform::FileAccess access, const struct stat* replaced)
{
    if (access == Platform::FileAccess::Private)
        return replaced ? replaced->st_mode & 0600 : 0600;
    if (replaced)
        return replaced->st_mode & 07777;
    return std::nullopt;
}

// The mode a new file or temporary is created with, before its final bits:
// never more open than those.
mode_t CreationMode(Platform::FileAccess access, const struct stat* replaced)
{
    return SavedFileMode(access, replaced).value_or(0666) & 0777;
}

// Gives the new file the owner and group of the file it replaces (replaced,
// null when none) and its permission bits; the umask may have removed bits
// at its creation.
void GiveAttributes(int fd, Platform::FileAccess access, const struct stat* replaced)
{
    if (replaced)
    {
        // Only root may give a file away; otherwise it becomes the operator's own.
        const int owned = fchown(fd, replaced->st_uid, replaced->st_gid);
        static_cast<void>(owned);
    }
    if (const std::optional<mode_t> mode = SavedFileMode(access, replaced))
        fchmod(fd, *mode);
}

// Reads the owner and mode that a save hands on to the file replacing
// target. Only a regular file has any to hand on: a link at the target's
// name is replaced, not written through, so it is treated like a missing
// file, and what it points to (another user's file, /dev/null) lends nothing.
bool ReplacedAttributes(const std::string& target, struct stat& replaced)
{
    return lstat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
}

// Creates and locks a new temporary in folder; -1 when none can be made.
// A cleaner may still remove it between its creation and the lock: the save
// then finds it gone when renaming it, and starts again.
int CreateTemporary(const std::string& folder, mode_t mode, std::string& path)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        path = folder + "/" + Platform::Temporaries::NewName();
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
        {
            // The lock is held until the temporary has its final name, so
            // RemoveStaleTemporaries never takes a file that is being written.
            flock(fd, LOCK_EX);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Links the open file under path; false with errno set when it cannot.
bool LinkOpenFile(int fd, const std::string& path)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// True while path still names the open file: a save may have renamed its
// temporary between the cleaner's look at the folder and its lock.
bool StillNamed(int fd, const std::string& path)
{
    struct stat open {}, named {};
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

namespace Platform
{

// The copy holds the server password: readable by the user alone, it is
// linked into place.
bool System::CopyUnlessPresent(const wxString& source, const wxString& target)
{
    const std::string to(target.fn_str());
    if (access(to.c_str(), F_OK) == 0)
        return true;
    std::ifstream in(static_cast<const char*>(source.fn_str()), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in)
        return false;
    const std::string temporary = to + "." + std::to_string(getpid()) + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                        CreationMode(FileAccess::Private, nullptr));
    if (fd < 0)
        return false;
    GiveAttributes(fd, FileAccess::Private, nullptr);
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    const bool linked = close(fd) == 0 && written && (link(temporary.c_str(), to.c_str()) == 0 || errno == EEXIST);
    unlink(temporary.c_str());
    return linked;
}

long System::ProcessId()
{
    return static_cast<long>(getpid());
}

// The new file is written unnamed (O_TMPFILE) and named only once whole:
// under the target's name at once when that is free, so that a new file
// costs no rename and a killed save leaves nothing behind; else through a
// locked temporary name in the folder. File systems without unnamed files
// (a Windows share, for one) get the locked temporary from the start.
struct NewFile::Data
{
    std::string target;
    std::string folder;
    std::string temporary; // the named temporary's path; empty when unnamed
    FileAccess fileAccess = FileAccess::Usual;
    int fd = -1;
    int error = 0;
    bool failed = false;
    bool placed = false;
    bool retryNamed = false;

    bool Fail(int code)
    {
        error = code;
        failed = true;
        return false;
    }

    void OpenUnnamed()
    {
        static const bool procFileLinks = access("/proc/self/fd", F_OK) == 0;
        fd = procFileLinks ? open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, CreationMode(fileAccess, nullptr))
                           : -1;
        if (fd >= 0)
            return;
        retryNamed = !procFileLinks || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        Fail(errno);
    }

    void OpenNamed()
    {
        struct stat replaced {};
        const struct stat* replacing = ReplacedAttributes(target, replaced) ? &replaced : nullptr;
        fd = CreateTemporary(folder, CreationMode(fileAccess, replacing), temporary);
        if (fd < 0)
            Fail(errno);
        else
            GiveAttributes(fd, fileAccess, replacing);
    }

    // Takes the target's place with the open, unnamed and complete file: it
    // gets the replaced file's owner and mode while no one can reach it,
    // then a locked temporary name in the folder, then the target's name.
    bool ReplaceWithUnnamed()
    {
        struct stat replaced {};
        GiveAttributes(fd, fileAccess, ReplacedAttributes(target, replaced) ? &replaced : nullptr);
        // Locked before it has a name, so RemoveStaleTemporaries never takes it.
        flock(fd, LOCK_EX);
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const std::string named = folder + "/" + Temporaries::NewName();
            if (!LinkOpenFile(fd, named))
            {
                if (errno == EEXIST)
                    continue;
                return Fail(errno);
            }
            if (std::rename(named.c_str(), target.c_str()) == 0)
                return true;
            const int renameError = errno;
            unlink(named.c_str());
            return Fail(renameError);
        }
        return Fail(EEXIST);
    }

    bool PlaceUnnamed()
    {
        // The mode of a new file; one it replaces gives its own instead.
        GiveAttributes(fd, fileAccess, nullptr);
        if (LinkOpenFile(fd, target))
            return true;
        return errno == EEXIST ? ReplaceWithUnnamed() : Fail(errno);
    }

    // Renamed while still locked: a cleaner never sees the temporary unlocked.
    bool PlaceNamed()
    {
        if (std::rename(temporary.c_str(), target.c_str()) == 0)
            return true;
        const int renameError = errno;
        // A cleaner took the temporary before it was locked: the save starts again.
        retryNamed = renameError == ENOENT && access(folder.c_str(), F_OK) == 0;
        return Fail(renameError);
    }
};

NewFile::NewFile(const wxString& target, bool unnamed, FileAccess access) : m_data(new Data)
{
    m_data->fileAccess = access;
    m_data->target = std::string(target.fn_str());
    if (m_data->target.empty())
    {
        m_data->Fail(ENOENT);
        return;
    }
    m_data->folder = FolderOf(m_data->target);
    if (unnamed)
        m_data->OpenUnnamed();
    else
        m_data->OpenNamed();
}

NewFile::~NewFile()
{
    Close();
}

bool NewFile::Write(const std::string& bytes)
{
    return !m_data->failed && (WriteAll(m_data->fd, bytes) || m_data->Fail(errno));
}

bool NewFile::Flush()
{
    return !m_data->failed && (fsync(m_data->fd) == 0 || m_data->Fail(errno));
}

bool NewFile::Place()
{
    if (m_data->failed)
        return false;
    m_data->placed = m_data->temporary.empty() ? m_data->PlaceUnnamed() : m_data->PlaceNamed();
    return m_data->placed;
}

void NewFile::FlushPlacement()
{
    if (m_data->placed)
        SyncFolder(m_data->folder);
}

bool NewFile::Close()
{
    if (m_data->fd < 0)
        return m_data->placed;
    if (close(m_data->fd) != 0 && m_data->placed)
    {
        m_data->placed = false;
        m_data->Fail(errno);
    }
    m_data->fd = -1;
    if (!m_data->placed && !m_data->temporary.empty())
        unlink(m_data->temporary.c_str());
    return m_data->placed;
}

bool NewFile::ShouldRetryNamed() const
{
    return m_data->failed && m_data->retryNamed;
}

unsigned long NewFile::Error() const
{
    return static_cast<unsigned long>(m_data->error);
}

void RemoveStaleTemporaries(const wxString& folderName)
{
    const std::string folder(folderName.fn_str());
    DIR* listing = opendir(folder.c_str());
    if (!listing)
        return;
    while (const dirent* entry = readdir(listing))
    {
        if (!Temporaries::IsTemporaryName(entry->d_name))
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

} // namespace Platform

#include "SafeSave.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include "Platform.h"

#include <windows.h>
#include <aclapi.h>
#include <process.h>

#include <vector>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{

// Temporaries are hidden, short and of one pattern, whatever the target's
// name: a target name near the file system's length limit still gets one,
// and the stale ones are recognised without guessing.
const char TEMPORARY_PREFIX[] = ".orvane-";
std::atomic<bool> s_unnamedTemporaries{true};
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

// Hands the code of the failed step to a caller that asked for it.
bool Failed(unsigned long* systemError, unsigned long code)
{
    if (systemError)
        *systemError = code;
    return false;
}

// A new temporary's name; the counter makes names of one process differ.
std::string TemporaryName(long process)
{
    static std::atomic<unsigned> counter{0};
    return TEMPORARY_PREFIX + std::to_string(process) + "-" + std::to_string(counter++) +
           TEMPORARY_SUFFIX;
}

#ifdef _WIN32

// Opened without sharing, so no other process can read, move or delete the
// temporary while it is written and until it has the target's name; the
// handle may rename the file and set its security. INVALID_HANDLE_VALUE when
// none can be made.
HANDLE CreateTemporary(const std::wstring& folder, std::wstring& path)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        path = folder + L"\\" + wxString(TemporaryName(_getpid())).ToStdWstring();
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE | WRITE_DAC, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE file, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 30));
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr))
            return false;
        // Nothing written without an error: the disk has no room left.
        if (written == 0)
        {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        done += written;
    }
    return true;
}

// Gives the temporary the access rules of the file it replaces, as a new
// file would otherwise take its folder's. Rules that cannot be copied leave
// the folder's, as an owner that cannot be kept does elsewhere.
void TakeOverSecurity(HANDLE file, const std::wstring& replaced)
{
    PACL rules = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(replaced.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &rules, nullptr, &descriptor) != ERROR_SUCCESS)
        return;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                                                       ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
    SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, rules, nullptr);
    LocalFree(descriptor);
}

// Renames the open file over target, so that it is never unprotected under
// its temporary name.
bool RenameOpenFile(HANDLE file, const std::wstring& target)
{
    const size_t nameBytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(rename->FileName, target.data(), nameBytes);
    return SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
}

#else

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// True while path still names the open file: a save may have renamed its
// temporary between the cleaner's look at the folder and its lock.
bool StillNamed(int fd, const std::string& path)
{
    struct stat open {}, named {};
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Creates and locks a new temporary in folder; -1 when none can be made.
// A cleaner may still remove it between its creation and the lock: the save
// then finds it gone when renaming it, and starts again.
int CreateTemporary(const std::string& folder, mode_t mode, std::string& path)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        path = folder + "/" + TemporaryName(getpid());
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

#endif

} // namespace

void SetUnnamedTemporaries(bool allowed)
{
    s_unnamedTemporaries = allowed;
}

#ifdef _WIN32

// Every file call takes the extended-length form of its path, so tickets in
// folders deeper than MAX_PATH characters are written too.
bool SaveReplacing(const wxString& path, const std::string& bytes, Durability durability,
                   unsigned long* systemError)
{
    const std::wstring target = Platform::ExtendedLengthPath(path);
    // A folder in the file's place is refused with the code that opening a
    // folder to write gives.
    const DWORD replaced = GetFileAttributesW(target.c_str());
    if (replaced != INVALID_FILE_ATTRIBUTES && (replaced & FILE_ATTRIBUTE_DIRECTORY))
        return Failed(systemError, ERROR_ACCESS_DENIED);
    std::wstring temporary;
    const HANDLE file = CreateTemporary(target.substr(0, target.rfind(L'\\')), temporary);
    if (file == INVALID_HANDLE_VALUE)
        return Failed(systemError, GetLastError());
    if (replaced != INVALID_FILE_ATTRIBUTES)
        TakeOverSecurity(file, target);
    const bool synced = durability == Durability::Synced;
    const bool renamed =
        WriteAll(file, bytes) && (!synced || FlushFileBuffers(file)) && RenameOpenFile(file, target);
    const DWORD error = renamed ? ERROR_SUCCESS : GetLastError();
    if (renamed && synced)
        FlushFileBuffers(file);
    // A temporary that was not renamed goes when its handle closes.
    if (!renamed)
    {
        FILE_DISPOSITION_INFO disposal{TRUE};
        SetFileInformationByHandle(file, FileDispositionInfo, &disposal, sizeof disposal);
    }
    CloseHandle(file);
    return renamed || Failed(systemError, error);
}

void RemoveStaleTemporaries(const wxString& folderName)
{
    const std::wstring folder = Platform::ExtendedLengthPath(folderName);
    WIN32_FIND_DATAW found;
    const std::wstring pattern = folder + L"\\" + wxString(TEMPORARY_PREFIX).ToStdWstring() + L"*" +
                                 wxString(TEMPORARY_SUFFIX).ToStdWstring();
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do
    {
        // A temporary that a save still writes is open without sharing, so
        // deleting it fails and it stays.
        if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            IsTemporaryName(wxString(found.cFileName).utf8_str()))
            DeleteFileW((folder + L"\\" + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

#else

namespace
{

enum class SaveOutcome
{
    Saved,
    Failed,
    TemporaryTaken, // a cleaner removed the temporary before it was locked
    Unsupported     // the file system (or a missing /proc) cannot make unnamed files
};

// Links the open file under path; false with errno set when it cannot.
bool LinkOpenFile(int fd, const std::string& path)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Takes the target's place with the open, unnamed and complete file: it gets
// the replaced file's owner and mode while no one can reach it, then a
// locked temporary name in the folder, then the target's name.
SaveOutcome ReplaceWithOpenFile(int fd, const std::string& target, const std::string& folder, int& error)
{
    struct stat replaced {};
    if (stat(target.c_str(), &replaced) == 0)
        TakeOverAttributes(fd, replaced);
    // Locked before it has a name, so RemoveStaleTemporaries never takes it.
    flock(fd, LOCK_EX);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string temporary = folder + "/" + TemporaryName(getpid());
        if (!LinkOpenFile(fd, temporary))
        {
            if (errno == EEXIST)
                continue;
            error = errno;
            return SaveOutcome::Failed;
        }
        if (std::rename(temporary.c_str(), target.c_str()) == 0)
            return SaveOutcome::Saved;
        error = errno;
        unlink(temporary.c_str());
        return SaveOutcome::Failed;
    }
    error = EEXIST;
    return SaveOutcome::Failed;
}

// Writes the file unnamed (O_TMPFILE) and names it only once it is whole:
// under the target's name at once when that is free, so a new file costs no
// rename and a killed save leaves nothing behind; else through a temporary.
SaveOutcome SaveUnnamed(const std::string& target, const std::string& folder, const std::string& bytes,
                        Durability durability, int& error)
{
    static const bool procFileLinks = access("/proc/self/fd", F_OK) == 0;
    const bool unnamed = procFileLinks && s_unnamedTemporaries;
    const int fd = unnamed ? open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
    if (fd < 0)
    {
        error = errno;
        return !unnamed || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL
                   ? SaveOutcome::Unsupported
                   : SaveOutcome::Failed;
    }
    SaveOutcome outcome = SaveOutcome::Failed;
    if (!WriteAll(fd, bytes) || (durability == Durability::Synced && fsync(fd) != 0))
        error = errno;
    else if (LinkOpenFile(fd, target))
        outcome = SaveOutcome::Saved;
    else if (errno == EEXIST)
        outcome = ReplaceWithOpenFile(fd, target, folder, error);
    else
        error = errno;
    if (close(fd) != 0 && outcome == SaveOutcome::Saved)
    {
        outcome = SaveOutcome::Failed;
        error = errno;
    }
    return outcome;
}

// The same with a named temporary, for file systems without unnamed files.
SaveOutcome SaveThroughTemporary(const std::string& target, const std::string& folder, const std::string& bytes,
                                 Durability durability, int& error)
{
    struct stat replaced {};
    const bool replacing = stat(target.c_str(), &replaced) == 0;
    const mode_t mode = replacing ? (replaced.st_mode & 0777) : 0666;

    std::string temporary;
    const int fd = CreateTemporary(folder, mode, temporary);
    if (fd < 0)
    {
        error = errno;
        return SaveOutcome::Failed;
    }
    if (replacing)
        TakeOverAttributes(fd, replaced);

    const bool written = WriteAll(fd, bytes) && (durability != Durability::Synced || fsync(fd) == 0);
    bool saved = written && std::rename(temporary.c_str(), target.c_str()) == 0;
    // Taken before the calls below can change errno.
    error = saved ? 0 : errno;
    const bool taken = written && !saved && error == ENOENT && access(folder.c_str(), F_OK) == 0;
    // Renamed while still locked: a cleaner never sees this temporary unlocked.
    if (close(fd) != 0 && saved)
    {
        saved = false;
        error = errno;
    }
    if (saved)
        return SaveOutcome::Saved;
    unlink(temporary.c_str());
    return taken ? SaveOutcome::TemporaryTaken : SaveOutcome::Failed;
}

} // namespace

bool SaveReplacing(const wxString& path, const std::string& bytes, Durability durability,
                   unsigned long* systemError)
{
    const std::string target(path.fn_str());
    if (target.empty())
        return Failed(systemError, ENOENT);
    const std::string folder = FolderOf(target);
    int error = 0;
    SaveOutcome outcome = SaveUnnamed(target, folder, bytes, durability, error);
    for (int attempt = 0; attempt < 100 && outcome != SaveOutcome::Saved && outcome != SaveOutcome::Failed;
         ++attempt)
        outcome = SaveThroughTemporary(target, folder, bytes, durability, error);
    if (outcome != SaveOutcome::Saved)
        return Failed(systemError, error);
    if (durability == Durability::Synced)
        SyncFolder(folder);
    return true;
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

#endif

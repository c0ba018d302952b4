// A new version of a file, put in the old one's place whole, and the
// clean-up of what killed saves leave behind. The temporaries' names are
// in NewFile.cpp, the rest in NewFilePosix.cpp or NewFileWindows.cpp.
#pragma once

#include <wx/string.h>

#include <memory>
#include <string>

namespace Platform
{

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

} // namespace Platform

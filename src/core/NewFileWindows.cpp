// New files on Windows: temporaries open without sharing, with the
// replaced file's access rules.
#include "NewFile.h"

#include "FileNames.h"
#include "PlatformSystem.h"

#include <wx/filename.h>

#include <windows.h>
#include <aclapi.h>
#include <process.h>

#include <cstring>

namespace
{

// Opened without sharing, so no other process can read, move or delete the
// temporary while it is written and until it has the target's name; the
// handle may rename the file and set its security. INVALID_HANDLE_VALUE when
// none can be made.
HANDLE CreateTemporary(const std::wstring& folder)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::wstring path = folder + L"\\" + wxString(Platform::Temporaries::NewName()).ToStdWstring();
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

} // namespace

namespace Platform
{

bool System::CopyUnlessPresent(const wxString& source, const wxString& target)
{
    if (wxFileName::FileExists(target))
        return true;
    const std::wstring temporary =
        ExtendedLengthPath(target + wxString::Format(".%lu.new", GetCurrentProcessId()));
    const std::wstring wideTarget = ExtendedLengthPath(target);
    if (!CopyFileW(ExtendedLengthPath(source).c_str(), temporary.c_str(), FALSE))
        return false;
    // Not read-only in the user's folder, whatever the source was.
    SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    const bool moved = MoveFileExW(temporary.c_str(), wideTarget.c_str(), MOVEFILE_WRITE_THROUGH) ||
                       GetLastError() == ERROR_ALREADY_EXISTS;
    DeleteFileW(temporary.c_str());
    return moved;
}

long System::ProcessId()
{
    return static_cast<long>(_getpid());
}

struct NewFile::Data
{
    std::wstring target;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;
    bool failed = false;
    bool placed = false;

    bool Fail(DWORD code)
    {
        error = code;
        failed = true;
        return false;
    }
};

// access changes nothing here: a new file takes its folder's inherited access
// rules, and the user's profile folders that hold Config.xml are private.
NewFile::NewFile(const wxString& target, bool, FileAccess) : m_data(new Data)
{
    m_data->target = ExtendedLengthPath(target);
    // A folder in the file's place is refused with the code that opening a
    // folder to write gives.
    const DWORD replaced = GetFileAttributesW(m_data->target.c_str());
    if (replaced != INVALID_FILE_ATTRIBUTES && (replaced & FILE_ATTRIBUTE_DIRECTORY))
    {
        m_data->Fail(ERROR_ACCESS_DENIED);
        return;
    }
    m_data->file = CreateTemporary(m_data->target.substr(0, m_data->target.rfind(L'\\')));
    if (m_data->file == INVALID_HANDLE_VALUE)
        m_data->Fail(GetLastError());
    else if (replaced != INVALID_FILE_ATTRIBUTES)
        TakeOverSecurity(m_data->file, m_data->target);
}

NewFile::~NewFile()
{
    Close();
}

bool NewFile::Write(const std::string& bytes)
{
    return !m_data->failed && (WriteAll(m_data->file, bytes) || m_data->Fail(GetLastError()));
}

bool NewFile::Flush()
{
    return !m_data->failed && (FlushFileBuffers(m_data->file) || m_data->Fail(GetLastError()));
}

bool NewFile::Place()
{
    if (m_data->failed)
        return false;
    m_data->placed = RenameOpenFile(m_data->file, m_data->target) || m_data->Fail(GetLastError());
    return m_data->placed;
}

void NewFile::FlushPlacement()
{
    if (m_data->placed)
        FlushFileBuffers(m_data->file);
}

bool NewFile::Close()
{
    if (m_data->file == INVALID_HANDLE_VALUE)
        return m_data->placed;
    // A temporary that was not renamed goes when its handle closes.
    if (!m_data->placed)
    {
        FILE_DISPOSITION_INFO disposal{TRUE};
        SetFileInformationByHandle(m_data->file, FileDispositionInfo, &disposal, sizeof disposal);
    }
    CloseHandle(m_data->file);
    m_data->file = INVALID_HANDLE_VALUE;
    return m_data->placed;
}

bool NewFile::ShouldRetryNamed() const
{
    return false;
}

unsigned long NewFile::Error() const
{
    return m_data->error;
}

void RemoveStaleTemporaries(const wxString& folderName)
{
    const std::wstring folder = ExtendedLengthPath(folderName);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do
    {
        // A temporary that a save still writes is open without sharing, so
        // deleting it fails and it stays.
        if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            Temporaries::IsTemporaryName(wxString(found.cFileName).utf8_str()))
            DeleteFileW((folder + L"\\" + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

} // namespace Platform

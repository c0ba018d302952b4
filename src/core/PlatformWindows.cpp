// The platform layer on Windows. The file calls of saves and folders take
// the extended-length form of their paths, so that tickets in folders
// deeper than MAX_PATH characters are written too.
#include "Platform.h"

#include "PlatformSystem.h"

#include <wx/filename.h>

#include <windows.h>
#include <aclapi.h>
#include <io.h>
#include <knownfolders.h>
#include <process.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <iostream>
#include <streambuf>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// A Windows console: the command line's UTF-8 text goes to it as wide
// text, whole characters at a time, whenever the stream is flushed.
class ConsoleBuffer : public std::streambuf
{
public:
    explicit ConsoleBuffer(HANDLE console) : m_console(console) {}

    bool IsConsole() const
    {
        DWORD mode = 0;
        return m_console != nullptr && m_console != INVALID_HANDLE_VALUE &&
               GetConsoleMode(m_console, &mode);
    }

protected:
    int_type overflow(int_type byte) override
    {
        if (!traits_type::eq_int_type(byte, traits_type::eof()))
            m_pending.push_back(traits_type::to_char_type(byte));
        return traits_type::not_eof(byte);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        m_pending.append(text, static_cast<std::size_t>(count));
        return count;
    }

    int sync() override
    {
        const std::size_t whole = WholeCharacters(m_pending);
        if (whole == 0)
            return 0;
        const int length = static_cast<int>(whole);
        std::wstring wide(static_cast<std::size_t>(
                              MultiByteToWideChar(CP_UTF8, 0, m_pending.data(), length, nullptr, 0)),
                          L'\0');
        MultiByteToWideChar(CP_UTF8, 0, m_pending.data(), length, wide.data(),
                            static_cast<int>(wide.size()));
        m_pending.erase(0, whole);
        for (std::size_t written = 0; written < wide.size();)
        {
            DWORD now = 0;
            if (!WriteConsoleW(m_console, wide.data() + written,
                               static_cast<DWORD>(wide.size() - written), &now, nullptr) ||
                now == 0)
                return -1;
            written += now;
        }
        return 0;
    }

private:
    // The length of text without a UTF-8 sequence cut short at its end,
    // whose other bytes come with a later write.
    static std::size_t WholeCharacters(const std::string& text)
    {
        std::size_t lead = text.size();
        while (lead > 0 && text.size() - lead < 3 &&
               (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead == 0)
            return text.size();
        const auto first = static_cast<unsigned char>(text[lead - 1]);
        const std::size_t needed = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        return text.size() - (lead - 1) < needed ? lead - 1 : text.size();
    }

    HANDLE m_console;
    std::string m_pending;
};

// Redirected output gets the command line's bytes as they are, on Windows
// as on Linux: text mode would turn each line end into CR LF, and the CR LF
// that CSV ends its records with, or a worker's already converted output,
// into CR CR LF.
bool RedirectedAsBytes(FILE* stream)
{
    return _setmode(_fileno(stream), _O_BINARY) != -1;
}

// The stream of a standard handle when it is a console, flushed after
// every output operation like std::cerr.
struct ConsoleStream
{
    explicit ConsoleStream(DWORD which) : buffer(GetStdHandle(which)), stream(&buffer)
    {
        stream.setf(std::ios::unitbuf);
    }

    ConsoleBuffer buffer;
    std::ostream stream;
};

// A folder of the user's profile, empty when the system has none.
wxString KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    wxString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path)))
        folder = path;
    CoTaskMemFree(path);
    return folder;
}

bool IsTerminal(FILE* stream)
{
    return _isatty(_fileno(stream)) != 0;
}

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

const char* const LINE_END = "\r\n";

wxString ProgramFolder()
{
    wchar_t module[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    return wxFileName(wxString(module, length)).GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
}

const Folders& ProgramFolders()
{
    static const Folders folders = [] {
        WindowsFolderSources sources;
        sources.programFolder = ProgramFolder();
        sources.installedBySetup = wxFileName::FileExists(sources.programFolder + SETUP_MARKER);
        if (!sources.installedBySetup)
            return ChooseWindowsFolders(sources);
        sources.roamingAppData = KnownFolder(FOLDERID_RoamingAppData);
        sources.localAppData = KnownFolder(FOLDERID_LocalAppData);
        sources.documents = KnownFolder(FOLDERID_Documents);
        const Folders chosen = ChooseWindowsFolders(sources);
        // As on Linux, a configuration that cannot be put in place shows up
        // as the missing Config.xml that the program already reports.
        PrepareUserFolders(chosen);
        return chosen;
    }();
    return folders;
}

// What Windows refuses in a name beyond the rules every system shares.
bool System::RefusesFileName(const wxString& name)
{
    return !IsWindowsFileName(name);
}

// The user's own profile folders are private to the user already.
bool System::MakePrivateFolder(const wxString& folder)
{
    return wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
}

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

std::filesystem::path FilePath(const wxString& path)
{
    return std::filesystem::path(path.wc_str());
}

bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::tm LocalTime(std::time_t moment)
{
    std::tm local{};
    localtime_s(&local, &moment);
    return local;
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

bool StandardErrorIsTerminal()
{
    return IsTerminal(stderr);
}

bool StandardOutputIsTerminal()
{
    return IsTerminal(stdout);
}

std::vector<ExactArgument> ProgramArguments(int, char**)
{
    int count = 0;
    LPWSTR* const arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<ExactArgument> exact;
    for (int i = 1; arguments != nullptr && i < count; ++i)
        exact.emplace_back(arguments[i]);
    LocalFree(arguments);
    return exact;
}

std::optional<wxString> ReadArgument(const ExactArgument& exact)
{
    return wxString(exact);
}

ExactArgument ExactArgumentOf(const wxString& text)
{
    return text.ToStdWstring();
}

std::string ArgumentBytes(const ExactArgument& exact)
{
    const wxScopedCharBuffer bytes = wxString(exact).utf8_str();
    return std::string(bytes.data(), bytes.length());
}

bool IsSystemText(const wxString&)
{
    return true;
}

std::ostream& StandardOutput()
{
    static ConsoleStream console(STD_OUTPUT_HANDLE);
    static const bool binary = RedirectedAsBytes(stdout);
    static_cast<void>(binary);
    return console.buffer.IsConsole() ? console.stream : std::cout;
}

std::ostream& StandardError()
{
    static ConsoleStream console(STD_ERROR_HANDLE);
    static const bool binary = RedirectedAsBytes(stderr);
    static_cast<void>(binary);
    return console.buffer.IsConsole() ? console.stream : std::cerr;
}

} // namespace Platform

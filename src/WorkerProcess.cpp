/*
 * Runs a program as a child process, with standard input read from the null device and its output
 * and errors written to two temporary files that have no lasting name. The constructor creates
 * both files and then spawns the child. A failure at any step leaves no child and an exit code of
 * -1. Exited polls without blocking and keeps the first result it gets. The destructor waits for a
 * child that is still running before closing the files, and closing them removes them. Windows
 * uses handles, a handle list and a new process group; other systems use posix_spawn and a process
 * group of the child's own.
 */
#include "WorkerProcess.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// The child gets the parent's environment through this pointer.
extern char** environ;
#endif

namespace
{

#ifdef _WIN32

// One argument as the C runtime splits a command line again: quoted when it
// holds blanks or quotes, backslashes doubled before a quote.
std::wstring Quoted(const std::wstring& argument)
{
    // An empty argument must still be quoted, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: a\"b becomes a\\\"b, with the two backslashes
        // standing for the one and the third escaping the quote.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

// A file in the temporary folder that goes away with its last handle, which
// the child inherits.
HANDLE TemporaryFile()
{
    wchar_t folder[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    // GetTempFileNameW with 0 creates a uniquely named empty file, and CREATE_ALWAYS reopens it.
    // Delete-on-close removes it after the last handle, the child's included, is closed.
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"otk", 0, path) == 0)
        return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

HANDLE NullInput()
{
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                       nullptr);
}

// Starts the child with exactly the three handles given, so that children
// started side by side do not hold each other's files.
HANDLE Spawn(const wxString& program, const std::vector<wxString>& args, HANDLE output, HANDLE errors)
{
    std::wstring commandLine = Quoted(program.ToStdWstring());
    for (const wxString& argument : args)
        commandLine += L" " + Quoted(argument.ToStdWstring());
    const HANDLE input = NullInput();
    HANDLE handles[] = {input, output, errors};
    SIZE_T size = 0;
    // This first call, with no list, only reports the size the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    HANDLE process = nullptr;
    if (input != INVALID_HANDLE_VALUE && InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    {
        // The handle list limits inheritance to these three handles, even though CreateProcessW is
        // told to inherit handles.
        if (UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles,
                                      nullptr, nullptr))
        {
            STARTUPINFOEXW startup{};
            startup.StartupInfo.cb = sizeof startup;
            startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
            startup.StartupInfo.hStdInput = input;
            startup.StartupInfo.hStdOutput = output;
            startup.StartupInfo.hStdError = errors;
            startup.lpAttributeList = attributes;
            PROCESS_INFORMATION started{};
            // The program path is passed as the application name, so no search path is used. The
            // command line must be a writable buffer, which is why data() is passed.
            if (CreateProcessW(program.ToStdWstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                               CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                               &startup.StartupInfo, &started))
            {
                // Only the process handle is kept, for waiting and for reading the exit code.
                CloseHandle(started.hThread);
                process = started.hProcess;
            }
        }
        DeleteProcThreadAttributeList(attributes);
    }
    // The parent's copy of NUL is closed; the child holds its own.
    if (input != INVALID_HANDLE_VALUE)
        CloseHandle(input);
    return process;
}

std::string ReadFrom(HANDLE file)
{
    std::string text;
    // Inherited handles share one file position, which the child's writes leave at the end, so
    // reading starts with a rewind.
    if (file == INVALID_HANDLE_VALUE || SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return text;
    char chunk[64 * 1024];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        text.append(chunk, got);
    return text;
}

#else

// An unnamed file in the temporary folder: removed at once, it goes away
// with its last descriptor. Closed on exec, except where the child is given
// it as its output.
int TemporaryFile()
{
    const char* const folder = std::getenv("TMPDIR");
    std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/orvane-tickets-XXXXXX";
    // O_CLOEXEC keeps the file from children spawned for other workers. The dup2 in Spawn gives
    // this worker's child a copy without the flag.
    const int file = mkostemp(path.data(), O_CLOEXEC);
    if (file >= 0)
        unlink(path.c_str());
    return file;
}

pid_t Spawn(const wxString& program, const std::vector<wxString>& args, int output, int errors)
{
    // texts owns the strings that argv points into, so it must outlive the posix_spawn call.
    std::vector<std::string> texts{std::string(program.mb_str(wxConvLocal))};
    for (const wxString& argument : args)
        texts.emplace_back(argument.mb_str(wxConvLocal));
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    // A process group of 0 makes the child's own pid its group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    // argv[0] is used as a path with no PATH search. A nonzero result is an error code, so pid is
    // reset to -1.
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string ReadFrom(int file)
{
    std::string text;
    if (file < 0 || lseek(file, 0, SEEK_SET) != 0)
        return text;
    char chunk[64 * 1024];
    ssize_t got = 0;
    while ((got = read(file, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(got));
    return text;
}

#endif

} // namespace

#ifdef _WIN32

WorkerProcess::WorkerProcess(const wxString& program, const std::vector<wxString>& args)
    : m_output(TemporaryFile()), m_errors(TemporaryFile())
{
    // The child is spawned only when both files exist. Otherwise m_process stays null and the exit
    // code reads -1.
    if (m_output != INVALID_HANDLE_VALUE && m_errors != INVALID_HANDLE_VALUE)
        m_process = Spawn(program, args, m_output, m_errors);
    if (m_process == nullptr)
        m_exitCode = -1;
}

WorkerProcess::~WorkerProcess()
{
    if (m_process != nullptr)
    {
        WaitForSingleObject(m_process, INFINITE);
        CloseHandle(m_process);
    }
    for (HANDLE file : {m_output, m_errors})
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
}

std::optional<int> WorkerProcess::Exited()
{
    DWORD code = 0;
    // Once the exit code is set, the process is not queried again. A child that never started
    // already has -1, so a null handle is never waited on.
    if (!m_exitCode && WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0)
        m_exitCode = GetExitCodeProcess(m_process, &code) ? static_cast<int>(code) : -1;
    return m_exitCode;
}

#else

WorkerProcess::WorkerProcess(const wxString& program, const std::vector<wxString>& args)
    : m_output(TemporaryFile()), m_errors(TemporaryFile())
{
    if (m_output >= 0 && m_errors >= 0)
        m_pid = Spawn(program, args, m_output, m_errors);
    if (m_pid < 0)
        m_exitCode = -1;
}

WorkerProcess::~WorkerProcess()
{
    // A child already reaped by Exited is skipped. Waiting retries when a signal interrupts it.
    if (m_pid > 0 && !m_exitCode)
    {
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    for (const int file : {m_output, m_errors})
        if (file >= 0)
            close(file);
}

std::optional<int> WorkerProcess::Exited()
{
    int status = 0;
    // WNOHANG returns 0 while the child runs. When no child started, m_exitCode is already -1, so
    // waitpid is never called with -1, which would reap any child.
    if (!m_exitCode && waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_exitCode;
}

#endif

std::string WorkerProcess::Output() const
{
    // Each call reads the whole file from its start.
    return ReadFrom(m_output);
}

std::string WorkerProcess::Errors() const
{
    return ReadFrom(m_errors);
}

// Worker processes on Windows.
#include "WorkerProcess.h"

#include <windows.h>

#include <string>

struct WorkerProcess::Child
{
    HANDLE process;
    HANDLE output;
    HANDLE errors;
    DWORD error; // GetLastError of a failed start
};

namespace
{

// One argument as the C runtime splits a command line again: quoted when it
// holds blanks or quotes, backslashes doubled before a quote.
std::wstring Quoted(const std::wstring& argument)
{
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
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    HANDLE process = nullptr;
    if (input != INVALID_HANDLE_VALUE && InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    {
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
            if (CreateProcessW(program.ToStdWstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                               CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                               &startup.StartupInfo, &started))
            {
                CloseHandle(started.hThread);
                process = started.hProcess;
            }
        }
        DeleteProcThreadAttributeList(attributes);
    }
    const DWORD error = process == nullptr ? GetLastError() : ERROR_SUCCESS;
    if (input != INVALID_HANDLE_VALUE)
        CloseHandle(input);
    SetLastError(error);
    return process;
}

std::string ReadFrom(HANDLE file)
{
    std::string text;
    if (file == INVALID_HANDLE_VALUE || SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return text;
    char chunk[64 * 1024];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        text.append(chunk, got);
    return text;
}

} // namespace

WorkerProcess::WorkerProcess(const wxString& program, const std::vector<wxString>& args)
    : m_child(new Child{nullptr, TemporaryFile(), INVALID_HANDLE_VALUE, ERROR_SUCCESS})
{
    if (m_child->output != INVALID_HANDLE_VALUE)
        m_child->errors = TemporaryFile();
    if (m_child->errors != INVALID_HANDLE_VALUE)
        m_child->process = Spawn(program, args, m_child->output, m_child->errors);
    if (m_child->process == nullptr)
    {
        m_child->error = GetLastError();
        m_exitCode = -1;
    }
}

WorkerProcess::~WorkerProcess()
{
    if (m_child->process != nullptr)
    {
        WaitForSingleObject(m_child->process, INFINITE);
        CloseHandle(m_child->process);
    }
    for (HANDLE file : {m_child->output, m_child->errors})
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
}

std::optional<int> WorkerProcess::Exited()
{
    DWORD code = 0;
    if (!m_exitCode && WaitForSingleObject(m_child->process, 0) == WAIT_OBJECT_0)
        m_exitCode = GetExitCodeProcess(m_child->process, &code) ? static_cast<int>(code) : -1;
    return m_exitCode;
}

std::string WorkerProcess::Output() const
{
    return ReadFrom(m_child->output);
}

std::string WorkerProcess::Errors() const
{
    return ReadFrom(m_child->errors);
}

std::string WorkerProcess::StartFailure() const
{
    if (m_child->process != nullptr)
        return std::string();
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, m_child->error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string failure = length > 0 ? std::string(text, length) : "error " + std::to_string(m_child->error);
    LocalFree(text);
    // The system's text ends in a line break.
    while (!failure.empty() && (failure.back() == '\n' || failure.back() == '\r'))
        failure.pop_back();
    return failure;
}

bool WorkerProcess::StartWantsDescriptors() const
{
    return m_child->error == ERROR_TOO_MANY_OPEN_FILES || m_child->error == ERROR_NO_SYSTEM_RESOURCES;
}

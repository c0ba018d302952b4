// Worker processes on Windows.
#include "WorkerProcess.h"

#include <windows.h>

#include <string>

struct WorkerProcess::Child
{
    HANDLE process;
    HANDLE output; // the read ends of the child's pipes, INVALID_HANDLE_VALUE once closed
    HANDLE errors;
    DWORD error; // GetLastError of a failed start
};

namespace
{

// One argument as CommandLineToArgvW (and the C runtime) split a command
// line again: quoted when it holds blanks or quotes or is empty, backslashes
// doubled before a quote.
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

// A pipe for the child's output: its read end stays here, its write end is
// inherited by the child alone. The error when it cannot be made.
DWORD MakePipe(HANDLE& read, HANDLE& write)
{
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&read, &write, &inherited, 0))
    {
        read = write = INVALID_HANDLE_VALUE;
        return GetLastError();
    }
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    return ERROR_SUCCESS;
}

void Close(HANDLE& handle)
{
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

HANDLE NullInput()
{
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                       nullptr);
}

// Starts the child with exactly the three handles given, so that children
// started side by side do not hold each other's files.
HANDLE Spawn(const wxString& program, const std::vector<Platform::ExactArgument>& args, HANDLE output,
             HANDLE errors)
{
    std::wstring commandLine = Quoted(program.ToStdWstring());
    for (const Platform::ExactArgument& argument : args)
        commandLine += L" " + Quoted(argument);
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

// Appends what the pipe holds now to text; closes the pipe at its end.
void ReadAvailable(HANDLE& pipe, std::string& text)
{
    DWORD available = 0;
    while (pipe != INVALID_HANDLE_VALUE)
    {
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
        {
            Close(pipe);
            return;
        }
        if (available == 0)
            return;
        const size_t before = text.size();
        text.resize(before + available);
        DWORD got = 0;
        if (!ReadFile(pipe, &text[before], available, &got, nullptr))
            Close(pipe);
        text.resize(before + got);
    }
}

} // namespace

WorkerProcess::WorkerProcess(const wxString& program, const std::vector<Platform::ExactArgument>& args)
    : m_child(new Child{nullptr, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, ERROR_SUCCESS})
{
    HANDLE output = INVALID_HANDLE_VALUE;
    HANDLE errors = INVALID_HANDLE_VALUE;
    m_child->error = MakePipe(m_child->output, output);
    if (m_child->error == ERROR_SUCCESS)
        m_child->error = MakePipe(m_child->errors, errors);
    if (m_child->error == ERROR_SUCCESS)
    {
        m_child->process = Spawn(program, args, output, errors);
        if (m_child->process == nullptr)
            m_child->error = GetLastError();
    }
    // The child holds the write ends now: the pipes end when it does.
    Close(output);
    Close(errors);
    if (m_child->process == nullptr)
    {
        Close(m_child->output);
        Close(m_child->errors);
        m_exitCode = -1;
    }
}

WorkerProcess::~WorkerProcess()
{
    // Its pipes are read meanwhile: a child still writing is never held up.
    while (!Exited())
        Sleep(10);
    if (m_child->process != nullptr)
        CloseHandle(m_child->process);
}

std::optional<int> WorkerProcess::Exited()
{
    if (m_exitCode)
        return m_exitCode;
    ReadAvailable(m_child->output, m_output);
    ReadAvailable(m_child->errors, m_errors);
    if (WaitForSingleObject(m_child->process, 0) != WAIT_OBJECT_0)
        return std::nullopt;
    // What it wrote last; a pipe that some other process still holds open
    // ends here too.
    ReadAvailable(m_child->output, m_output);
    ReadAvailable(m_child->errors, m_errors);
    Close(m_child->output);
    Close(m_child->errors);
    DWORD code = 0;
    m_exitCode = GetExitCodeProcess(m_child->process, &code) ? static_cast<int>(code) : -1;
    return m_exitCode;
}

const std::string& WorkerProcess::Output() const
{
    return m_output;
}

const std::string& WorkerProcess::Errors() const
{
    return m_errors;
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

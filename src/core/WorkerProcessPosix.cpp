// Worker processes on Linux (and other POSIX systems).
#include "WorkerProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

struct WorkerProcess::Child
{
    pid_t pid;
    int output;
    int errors;
    int error; // errno of a failed start
};

namespace
{

// An unnamed file in the temporary folder: removed at once, it goes away
// with its last descriptor. Closed on exec, except where the child is given
// it as its output.
int TemporaryFile()
{
    const char* const folder = std::getenv("TMPDIR");
    std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/orvane-tickets-XXXXXX";
    const int file = mkostemp(path.data(), O_CLOEXEC);
    if (file >= 0)
        unlink(path.c_str());
    return file;
}

// Starts the child; the error of posix_spawn when it fails.
int Spawn(const wxString& program, const std::vector<wxString>& args, int output, int errors, pid_t& pid)
{
    // The file names' conversion gives the child the bytes this process was
    // given (see Platform::ReadArgument).
    std::vector<std::string> texts{std::string(program.fn_str())};
    for (const wxString& argument : args)
        texts.emplace_back(argument.fn_str());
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
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    if (error != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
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

} // namespace

WorkerProcess::WorkerProcess(const wxString& program, const std::vector<wxString>& args)
    : m_child(new Child{-1, TemporaryFile(), -1, 0})
{
    if (m_child->output >= 0)
        m_child->errors = TemporaryFile();
    if (m_child->errors < 0)
        m_child->error = errno;
    else
        m_child->error = Spawn(program, args, m_child->output, m_child->errors, m_child->pid);
    if (m_child->pid < 0)
        m_exitCode = -1;
}

WorkerProcess::~WorkerProcess()
{
    if (m_child->pid > 0 && !m_exitCode)
    {
        int status = 0;
        while (waitpid(m_child->pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    for (const int file : {m_child->output, m_child->errors})
        if (file >= 0)
            close(file);
}

std::optional<int> WorkerProcess::Exited()
{
    int status = 0;
    if (!m_exitCode && waitpid(m_child->pid, &status, WNOHANG) == m_child->pid)
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    return m_child->error == 0 ? std::string() : std::string(std::strerror(m_child->error));
}

bool WorkerProcess::StartWantsDescriptors() const
{
    return m_child->error == EMFILE || m_child->error == ENFILE;
}

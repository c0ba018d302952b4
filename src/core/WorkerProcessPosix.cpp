// Worker processes on Linux (and other POSIX systems).
#include "WorkerProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

struct WorkerProcess::Child
{
    pid_t pid;
    int output; // the read ends of the child's pipes, -1 once closed
    int errors;
    int error; // errno of a failed start
};

namespace
{

// A pipe whose ends are closed on exec (the child gets its write end as
// its output by dup2, which keeps that one open); the read end does not
// block. The errno when it cannot be made.
int MakePipe(int ends[2])
{
    if (pipe2(ends, O_CLOEXEC) != 0)
        return errno;
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    return 0;
}

void Close(int& file)
{
    if (file >= 0)
        close(file);
    file = -1;
}

// Starts the child; the error of posix_spawn when it fails.
int Spawn(const wxString& program, const std::vector<Platform::ExactArgument>& args, int output, int errors,
          pid_t& pid)
{
    std::vector<std::string> texts{std::string(program.fn_str())};
    texts.insert(texts.end(), args.begin(), args.end());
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

// Appends what the pipe holds now to text; closes the pipe at its end.
void ReadAvailable(int& pipe, std::string& text)
{
    char chunk[64 * 1024];
    while (pipe >= 0)
    {
        const ssize_t got = read(pipe, chunk, sizeof chunk);
        if (got > 0)
            text.append(chunk, static_cast<size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else if (got < 0 && errno == EAGAIN)
            return;
        else
            Close(pipe);
    }
}

} // namespace

WorkerProcess::WorkerProcess(const wxString& program, const std::vector<Platform::ExactArgument>& args)
    : m_child(new Child{-1, -1, -1, 0})
{
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    m_child->error = MakePipe(output);
    if (m_child->error == 0)
        m_child->error = MakePipe(errors);
    if (m_child->error == 0)
        m_child->error = Spawn(program, args, output[1], errors[1], m_child->pid);
    // The child holds the write ends now: the pipes end when it does.
    Close(output[1]);
    Close(errors[1]);
    m_child->output = output[0];
    m_child->errors = errors[0];
    if (m_child->pid < 0)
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
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::optional<int> WorkerProcess::Exited()
{
    if (m_exitCode)
        return m_exitCode;
    ReadAvailable(m_child->output, m_output);
    ReadAvailable(m_child->errors, m_errors);
    int status = 0;
    if (waitpid(m_child->pid, &status, WNOHANG) != m_child->pid)
        return std::nullopt;
    // What it wrote last; a pipe that some other process still holds open
    // ends here too.
    ReadAvailable(m_child->output, m_output);
    ReadAvailable(m_child->errors, m_errors);
    Close(m_child->output);
    Close(m_child->errors);
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    return m_child->error == 0 ? std::string() : std::string(std::strerror(m_child->error));
}

bool WorkerProcess::StartWantsDescriptors() const
{
    return m_child->error == EMFILE || m_child->error == ENFILE;
}

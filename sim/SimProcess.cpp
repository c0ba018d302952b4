/*
 * Starts the simulator as a child process for a test and keeps its standard output as lines. If
 * one of the loopback addresses is taken, it tries again on other addresses. The constructor
 * writes a temporary data file and, on each attempt, rewrites every server's address and calls
 * StartOnce. StartOnce forks and execs the simulator with stdout on a pipe, then waits on the
 * condition variable until the ready line arrives or the output ends. ReadOutput appends lines
 * under m_mutex and notifies; Lines and WaitForLine read the same list under that lock. Stop
 * signals the child, reaps it and joins the reader.
 */
#include "SimProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace
{

// The exit code that StartOnce takes to mean that an address is taken; only this code leads to
// another attempt.
constexpr int EXIT_ADDRESS_IN_USE = 3;
// Example of the address shift: with first 10, the attempts start at octets 11, 18, 25 and so on.
constexpr int ATTEMPTS = 40;

// A starting point that differs between the test processes that ctest runs
// side by side, so that they seldom try the same addresses.
int FirstHost()
{
    // A value from 0 to 199 that depends on the process id.
    return static_cast<int>(getpid() % 200);
}

} // namespace

SimProcess::SimProcess(nlohmann::ordered_json servers, bool keepAddresses, rlim_t fileLimit)
    : m_fileLimit(fileLimit)
{
    // mkstemps keeps the 5-character suffix ".json", fills in the XXXXXX and creates the file;
    // only its name is kept.
    char pattern[] = "/tmp/calvex-sim-XXXXXX.json";
    const int fd = mkstemps(pattern, 5);
    close(fd);
    m_dataFile = pattern;
    const int first = FirstHost();
    for (int attempt = 0; attempt < ATTEMPTS && !m_ready; ++attempt)
    {
        // Example: with first 10, attempt 2 and server 1, the octet is 1 + (10 + 14 + 1) % 250 =
        // 26, giving 127.0.51.26. The servers of one attempt get consecutive octets, each between
        // 1 and 250.
        for (std::size_t i = 0; !keepAddresses && i < servers.size(); ++i)
            servers[i]["address"] =
                "127.0.51." + std::to_string(1 + (first + attempt * 7 + i) % 250);
        m_servers = servers;
        // The loop stops after a run that became ready or that failed for any reason other than a
        // taken address. With keepAddresses there are no other addresses to try, so there is only
        // one run.
        if (!StartOnce(servers) || keepAddresses)
            break;
    }
}

SimProcess::~SimProcess()
{
    if (m_pid > 0)
        Stop(SIGTERM);
    std::error_code ignored;
    std::filesystem::remove(m_dataFile, ignored);
}

bool SimProcess::StartOnce(const nlohmann::ordered_json& servers)
{
    // The file is rewritten before each fork, so the child reads this attempt's addresses.
    std::ofstream(m_dataFile) << nlohmann::ordered_json{{"servers", servers}}.dump(2);
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return false;
    m_lines.clear();
    m_ended = false;
    m_pid = fork();
    if (m_pid == 0)
    {
        // In the child, stdout becomes the pipe's write end. Both original ends are closed so that
        // the reader sees end-of-file once the child exits.
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        close(output[1]);
        if (m_fileLimit > 0)
        {
            rlimit files{};
            getrlimit(RLIMIT_NOFILE, &files);
            // The hard limit too: the simulator raises its soft limit to it.
            files.rlim_cur = files.rlim_max = m_fileLimit;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        // execl returns only on failure; _exit(127) then ends the child without running the
        // parent's destructors.
        execl(CALVEX_SIM_PATH, "calvex-sim", m_dataFile.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must close its write end, or fgets in the reader would never see end-of-file.
    close(output[1]);
    m_reader = std::thread(&SimProcess::ReadOutput, this, output[0]);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready = m_changed.wait_for(lock, WAIT_LIMIT, [this] {
        return m_ended || (!m_lines.empty() && m_lines.back() == "calvex-sim: ready");
    }) && !m_ended;
    lock.unlock();
    // A ready run returns false, which ends the constructor's loop with m_ready set.
    if (m_ready)
        return false;
    // The child is stopped, or only reaped if it already exited, and its exit code decides whether
    // new addresses are worth a try.
    const int status = Stop(SIGTERM);
    return WIFEXITED(status) && WEXITSTATUS(status) == EXIT_ADDRESS_IN_USE;
}

void SimProcess::ReadOutput(int pipe)
{
    // The FILE owns the descriptor, so fclose closes the pipe.
    FILE* stream = fdopen(pipe, "r");
    char buffer[4096];
    // A line longer than 4095 bytes arrives in pieces, and each piece is stored as a line of its
    // own.
    while (std::fgets(buffer, sizeof buffer, stream) != nullptr)
    {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
        m_changed.notify_all();
    }
    std::fclose(stream);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_changed.notify_all();
}

std::string SimProcess::Address(std::size_t index) const
{
    // Throws for an index beyond the servers.
    return m_servers.at(index).at("address").get<std::string>();
}

int SimProcess::Stop(int signal)
{
    int status = -1;
    // Without a running child, Stop does nothing and returns -1, so a second Stop changes nothing.
    if (m_pid <= 0)
        return status;
    kill(m_pid, signal);
    // The reader is joined only after the child is reaped, since the reader ends at the pipe's
    // end-of-file.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    m_exitStatus = status;
    m_reader.join();
    return status;
}

std::vector<std::string> SimProcess::Lines()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy taken under the lock, so the caller can read it while the reader keeps
    // appending.
    return m_lines;
}

bool SimProcess::WaitForLine(const std::string& line, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Every line is searched, so a line written before the call also counts.
    return m_changed.wait_for(lock, limit, [&] {
        return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
    });
}

std::string SilentAddress()
{
    // Uses the same per-process offset as FirstHost but in 127.0.52.x, so it never meets a
    // listening address; the last octet is from 1 to 200.
    return "127.0.52." + std::to_string(1 + FirstHost());
}

nlohmann::ordered_json DemoServers()
{
    // parse throws if the file is not JSON, and at throws if it has no "servers".
    std::ifstream file(ORVANE_SOURCE_DIR "/sim/demo/servers.json");
    return nlohmann::ordered_json::parse(file).at("servers");
}

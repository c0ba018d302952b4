// calvex-sim as a child process of a test: started on free addresses of
// 127.0.51.0/24 with a data file of the test's making, stopped at the end.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <thread>
#include <vector>

class SimProcess
{
public:
    // servers is the "servers" array of the data file; every entry's
    // "address" is replaced with a free loopback address unless keepAddresses.
    // A fileLimit above 0 becomes the simulator's limit of open descriptors,
    // soft and hard.
    explicit SimProcess(nlohmann::ordered_json servers, bool keepAddresses = false,
                        rlim_t fileLimit = 0);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // True once the simulator listens on every address.
    bool Ready() const { return m_ready; }

    // The address of server number index, as listened on.
    std::string Address(std::size_t index) const;

    // The simulator's process id while it runs, for a look into /proc.
    pid_t Pid() const { return m_pid; }

    // Sends signal and waits for the end; the exit status as waitpid gives it.
    int Stop(int signal);

    // The exit status of the latest run that has ended, as waitpid gives it.
    int ExitStatus() const { return m_exitStatus; }

    // Every line the simulator has written so far.
    std::vector<std::string> Lines();

    // The generous limit of the waits for the simulator.
    static constexpr std::chrono::seconds WAIT_LIMIT{20};

    // Waits, within limit, until the simulator has written line; false if it
    // never does.
    bool WaitForLine(const std::string& line, std::chrono::milliseconds limit = WAIT_LIMIT);

private:
    // Starts the simulator once; true when it could not listen because an
    // address is taken, so that other addresses are worth a try.
    bool StartOnce(const nlohmann::ordered_json& servers);
    void ReadOutput(int pipe);

    std::filesystem::path m_dataFile;
    rlim_t m_fileLimit;
    nlohmann::ordered_json m_servers;
    pid_t m_pid = -1;
    bool m_ready = false;
    int m_exitStatus = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_ended = false;
};

// An address of 127.0.52.0/24 where nothing listens.
std::string SilentAddress();

// The demo data of the repository, as the "servers" array.
nlohmann::ordered_json DemoServers();

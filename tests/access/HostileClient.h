// A raw client of calvex-sim for tests that misbehave on purpose: it sends
// any bytes, announces frames it never completes and idles, and waits for
// the simulator only within a time limit, so that a hung simulator fails a
// test instead of holding it. Also the simulator's use of threads, memory
// and processor time as /proc shows it.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <optional>
#include <string>

class HostileClient
{
public:
    // How long each wait of the client lasts unless told otherwise.
    static constexpr int LIMIT_MS = 5000;

    // Connects to the simulator's port on a loopback address within LIMIT_MS.
    explicit HostileClient(const std::string& address);
    ~HostileClient();
    HostileClient(const HostileClient&) = delete;
    HostileClient& operator=(const HostileClient&) = delete;

    bool Connected() const { return m_socket >= 0; }

    // Sends bytes as they are; false when the connection has failed.
    bool Send(const std::string& bytes);

    // Sends payload as one frame.
    bool SendFrame(const std::string& payload);

    // The next frame as JSON; nothing when no whole frame arrives within
    // timeoutMs or it is not JSON.
    std::optional<nlohmann::json> Reply(int timeoutMs = LIMIT_MS);

    // Every byte received until the simulator closes the connection; nothing
    // when it does not close it within timeoutMs.
    std::optional<std::string> UntilClosed(int timeoutMs = LIMIT_MS);

private:
    int m_socket = -1;
};

// A login request with the default user and client.
std::string LoginRequest(const std::string& password);

// Connects, logs in and returns the reply's status; nothing without a reply.
std::optional<int> LoginStatus(const std::string& address, const std::string& password);

struct ProcessUsage
{
    long threads = 0;
    long rssKiB = 0;
    // User and system time together.
    long cpuMs = 0;
};

// What process pid uses now; zeros when it does not exist.
ProcessUsage Usage(pid_t pid);

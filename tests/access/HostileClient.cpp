/*
 * Drives a connection to the simulator by hand: a non-blocking loopback socket that sends raw
 * bytes or Wire frames and reads one reply or everything until close, with each wait bounded by
 * poll and a deadline. LoginRequest and LoginStatus build a one-shot login on it, and Usage reads
 * a process's threads, resident memory and processor time from /proc.
 */
#include "HostileClient.h"

#include "Wire.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{

using Clock = std::chrono::steady_clock;

// Waits for events on socket until deadline; false when the time is up.
bool WaitFor(int socket, short events, Clock::time_point deadline)
{
    pollfd entry{socket, events, 0};
    for (;;)
    {
        // The time left is worked out again on each pass, so a retry after a signal does not
        // stretch the deadline; once the deadline has passed, poll is called with no wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int ready = poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready > 0)
            return true;
        // A signal that interrupts poll leads to a retry; any other error counts as time up.
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// A non-blocking socket connected to the simulator's port, or -1.
int Connect(const std::string& address)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(Wire::PORT);
    // An address that does not parse, or that Wire::IsLoopback refuses, gives -1 without opening a
    // socket.
    if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1 ||
        !Wire::IsLoopback(reinterpret_cast<sockaddr*>(&target)))
        return -1;
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        return -1;
    int error = 0;
    socklen_t length = sizeof error;
    // A non-blocking connect normally returns EINPROGRESS; the socket turns writable when the
    // attempt settles, and SO_ERROR then tells success from refusal.
    if (connect(socket, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 ||
        (errno == EINPROGRESS &&
         WaitFor(socket, POLLOUT,
                 Clock::now() + std::chrono::milliseconds(HostileClient::LIMIT_MS)) &&
         getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0))
        return socket;
    close(socket);
    return -1;
}

// The value of a "Name:  value kB" line of /proc/<pid>/status.
long StatusValue(const std::string& status, const std::string& name)
{
    std::istringstream lines(status);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(name + ":", 0) == 0)
            return std::stol(line.substr(name.size() + 1));
    return 0;
}

std::string FileText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

HostileClient::HostileClient(const std::string& address) : m_socket(Connect(address))
{
}

HostileClient::~HostileClient()
{
    if (m_socket >= 0)
        close(m_socket);
}

bool HostileClient::Send(const std::string& bytes)
{
    return Connected() && Wire::SendBytes(m_socket, bytes, LIMIT_MS) == Wire::IoResult::Ok;
}

bool HostileClient::SendFrame(const std::string& payload)
{
    return Send(Wire::FrameHeader(static_cast<uint32_t>(payload.size())) + payload);
}

std::optional<nlohmann::json> HostileClient::Reply(int timeoutMs)
{
    std::string payload;
    if (!Connected() || Wire::ReceiveFrame(m_socket, payload, timeoutMs) != Wire::IoResult::Ok)
        return std::nullopt;
    // Parsing without exceptions marks bad JSON as discarded, which becomes an empty result.
    nlohmann::json reply = nlohmann::json::parse(payload, nullptr, false);
    if (reply.is_discarded())
        return std::nullopt;
    return reply;
}

std::optional<std::string> HostileClient::UntilClosed(int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string received;
    char buffer[4096];
    while (Connected() && WaitFor(m_socket, POLLIN, deadline))
    {
        const ssize_t got = recv(m_socket, buffer, sizeof buffer, 0);
        // A reset also counts as a close and returns the bytes that arrived before it.
        if (got == 0 || (got < 0 && errno == ECONNRESET))
            return received;
        if (got > 0)
            received.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR && errno != EAGAIN)
            return std::nullopt;
    }
    return std::nullopt;
}

std::string LoginRequest(const std::string& password)
{
    return nlohmann::json{{"op", "login"},        {"user", "admin"}, {"client", "JDF_client"},
                          {"password", password}, {"version", 1}}
        .dump();
}

std::optional<int> LoginStatus(const std::string& address, const std::string& password)
{
    HostileClient client(address);
    // The send's result is not checked: on an unconnected client Reply returns nothing, so the
    // status stays empty.
    client.SendFrame(LoginRequest(password));
    const std::optional<nlohmann::json> reply = client.Reply();
    if (!reply || !reply->contains("status") || !(*reply)["status"].is_number_integer())
        return std::nullopt;
    return (*reply)["status"].get<int>();
}

ProcessUsage Usage(pid_t pid)
{
    const std::string folder = "/proc/" + std::to_string(pid) + "/";
    const std::string status = FileText(folder + "status");
    ProcessUsage usage;
    usage.threads = StatusValue(status, "Threads");
    usage.rssKiB = StatusValue(status, "VmRSS");
    // Fields 14 and 15 of stat, counted after the parenthesised name, which
    // may itself hold blanks.
    const std::string stat = FileText(folder + "stat");
    // The name ends at the last ')', even when the name itself holds one.
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
        return usage;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string field;
    long ticks = 0;
    // Counting starts at 3 because the state field, the first one after the name, is stat's third;
    // the values are in clock ticks.
    for (int number = 3; number <= 15 && fields >> field; ++number)
        if (number >= 14)
            ticks += std::stol(field);
    // Multiplying before dividing keeps precision: 250 ticks at 100 ticks a second give 2500 ms.
    usage.cpuMs = ticks * 1000 / sysconf(_SC_CLK_TCK);
    return usage;
}

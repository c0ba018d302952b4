// A print server that misbehaves on purpose, for the access tests: it
// listens at the stand-in's port on a block of free addresses of
// 127.0.53.0/24 and answers each request as the test's script says, with
// what calvex-sim never sends: duplicated replies, NUL bytes in names, or a
// frame that never ends.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class HostilePeer
{
public:
    // What the peer does once an answer's bytes are sent.
    enum class Then
    {
        Read,    // read the next request
        Stream,  // send bytes as fast as they are taken, without end
        Trickle, // send a few bytes every 10 ms, without end
        Close    // close the connection
    };

    struct Answer
    {
        Answer(std::string bytes, Then then = Then::Read, std::string later = {})
            : bytes(std::move(bytes)), then(then), later(std::move(later))
        {
        }

        std::string bytes;
        Then then;
        // Sent 50 ms after bytes, when not empty: a reply that comes late.
        std::string later;
    };

    struct Request
    {
        std::size_t address; // index of the address in the block
        int connection;      // 1 for the first connection to that address
        int number;          // 1 for the connection's first request
        nlohmann::json body; // discarded when not JSON
    };

    using Script = std::function<Answer(const Request&)>;

    // Listens on addresses consecutive addresses; script runs on the peer's
    // threads, one per connection.
    HostilePeer(std::size_t addresses, Script script);
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    // True once the peer listens on every address of its block.
    bool Ready() const { return !m_listeners.empty(); }

    std::string Address(std::size_t index) const;

    // Bytes sent over every connection so far.
    uint64_t BytesSent() const { return m_sent; }

    // Connections accepted so far.
    int Connections() const { return m_accepted; }

    // Ends every stream and connection and stops listening; the destructor
    // does it too.
    void Stop();

private:
    bool Listen(int first, std::size_t addresses);
    void Accept();
    void Serve(int socket, std::size_t address, int connection);
    // Waits until socket is ready for events or the peer stops; false then.
    bool WaitFor(int socket, short events);
    // Waits timeoutMs; true when the peer stops meanwhile.
    bool Stopping(int timeoutMs);
    bool Send(int socket, const std::string& bytes);
    void Flood(int socket, Then how);

    Script m_script;
    int m_firstHost = 0;
    std::vector<int> m_listeners;
    std::vector<int> m_connectionCounts;
    int m_wake[2] = {-1, -1};
    std::atomic<uint64_t> m_sent{0};
    std::atomic<int> m_accepted{0};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::list<std::thread> m_servers;
    bool m_stopped = false;
};

// One frame holding body as the wire carries it.
std::string Frame(const nlohmann::json& body);

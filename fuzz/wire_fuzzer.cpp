// Fuzzes the framing of Wire.h. The input is the byte stream that arrives
// on a connection: ReceiveFrame must return exactly the frame its header
// announces, or refuse it as oversized or cut short, and never wait for
// bytes that cannot come; a frame it accepts travels through SendFrame and
// back unchanged. The first 17 bytes are also read as a socket address,
// whose IsLoopback answer must match its printed form.
#include "FuzzSupport.h"
#include "Wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace
{

// Every byte is there before reading starts; running into this limit is a bug.
constexpr int LIMIT_MS = 2000;

// Larger frames would not fit a local socket's buffer in one go, and the
// round trip runs in one thread.
constexpr std::size_t ROUND_TRIP_LIMIT = 64 * 1024;

struct Connection
{
    int sender = -1;
    int receiver = -1;

    Connection()
    {
        int ends[2];
        FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
        sender = ends[0];
        receiver = ends[1];
    }
    ~Connection()
    {
        close(sender);
        close(receiver);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

uint32_t AnnouncedSize(const std::string& bytes)
{
    const auto* header = reinterpret_cast<const unsigned char*>(bytes.data());
    return (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) |
           (uint32_t{header[2]} << 8) | uint32_t{header[3]};
}

void CheckRoundTrip(const std::string& payload)
{
    if (payload.size() > ROUND_TRIP_LIMIT)
        return;
    Connection connection;
    FUZZ_CHECK(Wire::SendFrame(connection.sender, payload, LIMIT_MS) == Wire::IoResult::Ok);
    std::string received;
    FUZZ_CHECK(Wire::ReceiveFrame(connection.receiver, received, LIMIT_MS) == Wire::IoResult::Ok);
    FUZZ_CHECK(received == payload);
}

void CheckReceive(const std::string& bytes)
{
    Connection connection;
    // What does not fit the socket buffer at once is left out of the stream.
    const ssize_t sent = bytes.empty() ? 0
                                       : send(connection.sender, bytes.data(), bytes.size(),
                                              MSG_DONTWAIT | MSG_NOSIGNAL);
    FUZZ_CHECK(sent >= 0);
    const std::string stream = bytes.substr(0, static_cast<std::size_t>(sent));
    shutdown(connection.sender, SHUT_WR);

    std::string payload;
    const Wire::IoResult result = Wire::ReceiveFrame(connection.receiver, payload, LIMIT_MS);
    if (stream.size() < 4)
    {
        FUZZ_CHECK(result == Wire::IoResult::Closed);
        return;
    }
    const uint32_t size = AnnouncedSize(stream);
    FUZZ_CHECK(Wire::FrameHeader(size) == stream.substr(0, 4));
    if (size > Wire::MAX_FRAME)
    {
        FUZZ_CHECK(result == Wire::IoResult::Oversized);
        return;
    }
    if (stream.size() - 4 < size)
    {
        FUZZ_CHECK(result == Wire::IoResult::Closed);
        return;
    }
    FUZZ_CHECK(result == Wire::IoResult::Ok);
    FUZZ_CHECK(payload == stream.substr(4, size));
    CheckRoundTrip(payload);
}

// The loopback rule by the address's printed form: 127.x.x.x, ::1, or an
// IPv4-mapped 127.x.x.x.
bool PrintedAsLoopback(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
    {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        FUZZ_CHECK(inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) != nullptr);
        return std::strncmp(text, "127.", 4) == 0;
    }
    if (address.ss_family == AF_INET6)
    {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        FUZZ_CHECK(inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) != nullptr);
        return std::strcmp(text, "::1") == 0 || std::strncmp(text, "::ffff:127.", 11) == 0;
    }
    return false;
}

void CheckLoopback(FuzzInput input)
{
    sockaddr_storage address{};
    const uint8_t family = input.Byte();
    address.ss_family = family % 3 == 0 ? AF_INET : family % 3 == 1 ? AF_INET6 : AF_UNIX;
    unsigned char bytes[16];
    for (unsigned char& byte : bytes)
        byte = input.Byte();
    if (address.ss_family == AF_INET)
        std::memcpy(&reinterpret_cast<sockaddr_in&>(address).sin_addr, bytes, 4);
    else if (address.ss_family == AF_INET6)
        std::memcpy(&reinterpret_cast<sockaddr_in6&>(address).sin6_addr, bytes, 16);
    FUZZ_CHECK(Wire::IsLoopback(reinterpret_cast<const sockaddr*>(&address)) ==
               PrintedAsLoopback(address));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    CheckReceive(std::string(reinterpret_cast<const char*>(data), size));
    CheckLoopback(FuzzInput(data, size));
    return 0;
}

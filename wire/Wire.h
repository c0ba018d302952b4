// The framing shared by the stand-in library and calvex-sim: each message is
// a 4-byte big-endian length followed by that many bytes of UTF-8 JSON.
#pragma once

#include "Socket.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Wire
{

// The TCP port of every simulated print server.
constexpr uint16_t PORT = 47316;

// Larger frames are refused without reading them.
constexpr uint32_t MAX_FRAME = 1u << 20;

enum class IoResult
{
    Ok,
    Closed,
    Timeout,
    Oversized,
    Failed
};

// Sends one frame; timeoutMs < 0 waits as long as it takes.
IoResult SendFrame(Socket::Handle socket, const std::string& payload, int timeoutMs);

// Receives one frame within timeoutMs for the whole frame (< 0: no limit).
IoResult ReceiveFrame(Socket::Handle socket, std::string& payload, int timeoutMs);

// Sends raw bytes as they are, for replies that break the framing on purpose.
IoResult SendBytes(Socket::Handle socket, const std::string& bytes, int timeoutMs);

// The 4-byte length header of a frame of size bytes.
std::string FrameHeader(uint32_t size);

// The size that the 4-byte header at the start of bytes announces; nothing
// while fewer than 4 bytes are there. For readers that keep what has arrived
// instead of waiting for a whole frame.
std::optional<uint32_t> FrameSize(const std::string& bytes);

// Collects one frame from a non-blocking socket as its bytes arrive. It never
// reads past the frame's end, so what follows stays in the socket, and never
// holds more than the announced size, so a peer that streams without end
// costs at most MAX_FRAME bytes.
class FrameReader
{
public:
    // Reads at most budget bytes of what has arrived, without waiting. Ok
    // while nothing went wrong: the frame may be whole (Complete) or not yet.
    IoResult ReadSome(Socket::Handle socket, std::size_t budget);

    bool Complete() const { return m_headerRead == sizeof m_header && m_payload.size() == m_size; }

    // The frame's payload once Complete.
    std::string_view Payload() const { return {m_payload.data(), m_payload.size()}; }

private:
    IoResult Receive(Socket::Handle socket, char* data, std::size_t size, std::size_t& got);

    unsigned char m_header[4] = {};
    std::size_t m_headerRead = 0;
    std::size_t m_size = 0;
    // A vector, as its reserve allocates exactly what is asked.
    std::vector<char> m_payload;
};

// True for 127.0.0.0/8, ::1 and IPv4-mapped loopback addresses.
bool IsLoopback(const sockaddr* address);

} // namespace Wire

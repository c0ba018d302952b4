// The framing shared by the stand-in library and calvex-sim: each message is
// a 4-byte big-endian length followed by that many bytes of UTF-8 JSON.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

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
IoResult SendFrame(int socket, const std::string& payload, int timeoutMs);

// Receives one frame within timeoutMs for the whole frame (< 0: no limit).
IoResult ReceiveFrame(int socket, std::string& payload, int timeoutMs);

// Sends raw bytes as they are, for replies that break the framing on purpose.
IoResult SendBytes(int socket, const std::string& bytes, int timeoutMs);

// The 4-byte length header of a frame of size bytes.
std::string FrameHeader(uint32_t size);

// The size that the 4-byte header at the start of bytes announces; nothing
// while fewer than 4 bytes are there. For readers that keep what has arrived
// instead of waiting for a whole frame.
std::optional<uint32_t> FrameSize(const std::string& bytes);

// True for 127.0.0.0/8, ::1 and IPv4-mapped loopback addresses.
bool IsLoopback(const sockaddr* address);

} // namespace Wire

/*
 * Frames messages over stream sockets as a 4-byte big-endian length followed by the payload, and
 * checks whether an address is loopback. SendFrame, SendBytes and ReceiveFrame go through
 * Transfer. It alternates a poll through Wait with one send or recv until every byte has moved,
 * and a single deadline from DeadlineFor is shared by every wait. FrameReader works without
 * waiting. It fills its 4-byte header first, then the payload up to the announced size, keeping
 * its progress in members between calls until Complete.
 */
#include "Wire.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace Wire
{
namespace
{

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline for poll(): -1 without a deadline.
int Remaining(const Clock::time_point* deadline)
{
    if (deadline == nullptr)
        return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    // A past deadline gives 0, so poll only checks once. duration_cast truncates: 3.7 ms left
    // gives 3.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until the socket is ready for events or the deadline has passed.
IoResult Wait(Socket::Handle socket, short events, const Clock::time_point* deadline)
{
    Socket::PollEntry entry{socket, events, 0};
    for (;;)
    {
        // Remaining is recomputed on each pass, so retrying after EINTR does not restart the full
        // timeout.
        const int ready = Socket::Poll(&entry, 1, Remaining(deadline));
        if (ready > 0)
            return IoResult::Ok;
        if (ready == 0)
            return IoResult::Timeout;
        if (Socket::LastError() != Socket::Error::Interrupted)
            return IoResult::Failed;
    }
}

IoResult Transfer(Socket::Handle socket, char* data, std::size_t size, bool sending,
                  const Clock::time_point* deadline)
{
    // A size of 0 returns Ok without polling at all.
    while (size > 0)
    {
        const IoResult waited = Wait(socket, sending ? POLLOUT : POLLIN, deadline);
        if (waited != IoResult::Ok)
            return waited;
        const long done = sending ? Socket::Send(socket, data, size)
                                  : Socket::Receive(socket, data, size, 0);
        // A recv of 0 means the peer closed in order. A send of 0 is treated the same.
        if (done == 0)
            return IoResult::Closed;
        if (done < 0)
        {
            const Socket::Error error = Socket::LastError();
            // WouldBlock despite readiness loops back to poll again instead of failing.
            if (error == Socket::Error::Interrupted || error == Socket::Error::WouldBlock)
                continue;
            return error == Socket::Error::Reset ? IoResult::Closed : IoResult::Failed;
        }
        data += done;
        // Partial transfers advance the pointer. For example, 10 bytes with 4 done leaves 6 for
        // the next pass.
        size -= static_cast<std::size_t>(done);
    }
    return IoResult::Ok;
}

// storage belongs to the caller, so the returned pointer stays valid for the caller's whole call.
// A negative timeout gives nullptr, which means no deadline.
Clock::time_point* DeadlineFor(int timeoutMs, Clock::time_point& storage)
{
    if (timeoutMs < 0)
        return nullptr;
    storage = Clock::now() + std::chrono::milliseconds(timeoutMs);
    return &storage;
}

// The size a frame's 4-byte big-endian header announces.
uint32_t HeaderSize(const unsigned char* header)
{
    // For example, bytes 00 00 01 02 give 258.
    return (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) | (uint32_t{header[2]} << 8) |
           uint32_t{header[3]};
}

} // namespace

std::string FrameHeader(uint32_t size)
{
    // Each cast keeps the low 8 bits of the shifted value, so 258 becomes 00 00 01 02.
    const unsigned char header[4] = {static_cast<unsigned char>(size >> 24),
                                     static_cast<unsigned char>(size >> 16),
                                     static_cast<unsigned char>(size >> 8),
                                     static_cast<unsigned char>(size)};
    return std::string(reinterpret_cast<const char*>(header), sizeof header);
}

IoResult SendBytes(Socket::Handle socket, const std::string& bytes, int timeoutMs)
{
    Clock::time_point storage;
    // Transfer takes a mutable pointer, as it is shared with receiving, so the bytes are copied.
    std::string copy = bytes;
    return Transfer(socket, copy.data(), copy.size(), true, DeadlineFor(timeoutMs, storage));
}

IoResult SendFrame(Socket::Handle socket, const std::string& payload, int timeoutMs)
{
    // The check runs before the cast, so a size_t above 32 bits is never truncated into a small
    // header.
    if (payload.size() > MAX_FRAME)
        return IoResult::Oversized;
    // Header and payload form one buffer, sent by one Transfer under one deadline.
    return SendBytes(socket, FrameHeader(static_cast<uint32_t>(payload.size())) + payload,
                     timeoutMs);
}

IoResult ReceiveFrame(Socket::Handle socket, std::string& payload, int timeoutMs)
{
    Clock::time_point storage;
    // The header and the payload share this deadline, so timeoutMs bounds the whole frame.
    const Clock::time_point* deadline = DeadlineFor(timeoutMs, storage);
    unsigned char header[4];
    IoResult result = Transfer(socket, reinterpret_cast<char*>(header), sizeof header, false, deadline);
    if (result != IoResult::Ok)
        return result;
    const uint32_t size = HeaderSize(header);
    // The size is checked before allocating, so an announced 4 GiB never reaches assign.
    if (size > MAX_FRAME)
        return IoResult::Oversized;
    // A size of 0 leaves an empty payload, and Transfer returns Ok without polling.
    payload.assign(size, '\0');
    return Transfer(socket, payload.data(), size, false, deadline);
}

std::optional<uint32_t> FrameSize(const std::string& bytes)
{
    if (bytes.size() < 4)
        return std::nullopt;
    // Only the first 4 bytes are read, and any further bytes are ignored.
    return HeaderSize(reinterpret_cast<const unsigned char*>(bytes.data()));
}

IoResult FrameReader::ReadSome(Socket::Handle socket, std::size_t budget)
{
    // For a frame of size 0, Complete holds as soon as the header is read.
    while (budget > 0 && !Complete())
    {
        std::size_t got = 0;
        IoResult result;
        if (m_headerRead < sizeof m_header)
        {
            // The read is capped at what remains of the header, so no payload byte lands in
            // m_header.
            result = Receive(socket, reinterpret_cast<char*>(m_header) + m_headerRead,
                             std::min(budget, sizeof m_header - m_headerRead), got);
            m_headerRead += got;
            if (m_headerRead == sizeof m_header)
            {
                m_size = HeaderSize(m_header);
                // Oversized is returned with the header consumed and m_payload still empty.
                if (m_size > MAX_FRAME)
                    return IoResult::Oversized;
            }
        }
        else
        {
            const std::size_t held = m_payload.size();
            // wanted never passes the announced size, which stops reading at the frame's end.
            const std::size_t wanted = std::min(budget, m_size - held);
            // Room for what is about to be read, never beyond the announced size.
            if (m_payload.capacity() < held + wanted)
                m_payload.reserve(std::min(m_size, std::max(held + wanted, 2 * m_payload.capacity())));
            // resize makes room for recv to write into, and the later resize trims back to what
            // arrived, so unread tail bytes never count toward Complete.
            m_payload.resize(held + wanted);
            result = Receive(socket, m_payload.data() + held, wanted, got);
            m_payload.resize(held + got);
        }
        if (result != IoResult::Ok)
            return result;
        // got is 0 only when nothing had arrived (WouldBlock), so the loop stops without an error.
        if (got == 0)
            break;
        budget -= got;
    }
    return IoResult::Ok;
}

// One recv; got is 0 when nothing has arrived yet.
IoResult FrameReader::Receive(Socket::Handle socket, char* data, std::size_t size, std::size_t& got)
{
    for (;;)
    {
        const long done = Socket::Receive(socket, data, size, 0);
        // got is assigned only here. On WouldBlock it keeps the caller's 0.
        if (done > 0)
        {
            got = static_cast<std::size_t>(done);
            return IoResult::Ok;
        }
        if (done == 0)
            return IoResult::Closed;
        const Socket::Error error = Socket::LastError();
        if (error == Socket::Error::WouldBlock)
            return IoResult::Ok;
        // Interrupted falls through and retries the recv.
        if (error != Socket::Error::Interrupted)
            return error == Socket::Error::Reset ? IoResult::Closed : IoResult::Failed;
    }
}

bool IsLoopback(const sockaddr* address)
{
    if (address->sa_family == AF_INET)
    {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6)
    {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        // In ::ffff:a.b.c.d, byte 12 holds the first IPv4 octet.
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

} // namespace Wire

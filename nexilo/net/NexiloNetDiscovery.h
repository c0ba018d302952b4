// The stand-in library's discovery: which addresses a request covers, and
// the time limits of one probe. The scan itself is behind the C interface
// (DISCOV_getCalvexList and the NB_ calls).
#pragma once

#include <cstdint>
#include <optional>

namespace NexiloNet
{

// An inclusive range of IPv4 addresses in host byte order.
struct AddressRange
{
    uint32_t first = 0;
    uint32_t last = 0;

    bool operator==(const AddressRange& other) const
    {
        return first == other.first && last == other.last;
    }
};

// The largest range one request may cover.
constexpr uint64_t MAX_DISCOVERY_ADDRESSES = 65536;

// The range a request for start to end covers: both null is the automatic
// search, 127.0.0.1 to 127.0.0.254. Nothing when the request is refused:
// only one text given, a text that is not a dotted-quad IPv4 address, start
// after end, or more than MAX_DISCOVERY_ADDRESSES addresses.
std::optional<AddressRange> DiscoveryRange(const char* start, const char* end);

// Per address: the time to accept a connection, then to answer "identity".
constexpr int PROBE_CONNECT_LIMIT_MS = 1000;
constexpr int PROBE_REPLY_LIMIT_MS = 2000;

// Probes open at the same time in one scan.
constexpr unsigned PROBES_IN_FLIGHT = 256;

// A scan that finds no free descriptor with no probe of its own in flight
// waits this long for one (the time one address may take), then fails:
// NB_checkTicket then reads 100 % and gives NEXILO_RESULT_SEARCH_GIVEN_UP.
// A request that cannot open its first probe fails at once with
// NEXILO_RESULT_OUT_OF_MEMORY.
constexpr int DESCRIPTOR_WAIT_LIMIT_MS = PROBE_CONNECT_LIMIT_MS + PROBE_REPLY_LIMIT_MS;

} // namespace NexiloNet

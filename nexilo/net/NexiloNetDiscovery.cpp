// The stand-in library's discovery: one scan per ticket, probing the
// addresses of its range from a thread of its own with non-blocking connects,
// and asking each server that accepts for its identity. The scan thread never
// writes the caller's memory; NB_checkTicket hands the result over in the
// caller's thread.
#include "NexiloNetDecode.h"
#include "NexiloNetDiscovery.h"
#include "NexiloNetShared.h"
#include "Wire.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

using NexiloNet::CopyText;
using NexiloNet::CopyTexts;
using NexiloNet::FoundServer;
using NexiloNet::FreeTexts;
using NexiloNet::Guarded;
using NexiloNet::Json;
using NexiloNet::ReadText;
using NexiloNet::RemoteHostsAllowed;
using NexiloNet::StatusOf;

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int32_t DISCOVERY_VERSION = 6;

// Bytes read from one probe per wait, so that deadlines and a cancel are
// seen while a server streams.
constexpr std::size_t READ_BUDGET = 64 * 1024;

// How often a scan that has no descriptor and nothing in flight tries again.
constexpr auto DESCRIPTOR_RETRY = std::chrono::milliseconds(50);
constexpr auto DESCRIPTOR_WAIT_LIMIT =
    std::chrono::milliseconds(NexiloNet::DESCRIPTOR_WAIT_LIMIT_MS);

// One address being probed: connecting, then waiting for its identity.
struct Probe
{
    Socket::Handle fd;
    uint32_t address;
    bool connected;
    Clock::time_point deadline;
    Wire::FrameReader reply;
};

std::string AddressText(uint32_t address)
{
    in_addr raw{};
    raw.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &raw, text, sizeof text);
    return text;
}

std::optional<uint32_t> ParseAddress(const char* text)
{
    in_addr raw{};
    if (!Socket::Start() || inet_pton(AF_INET, text, &raw) != 1)
        return std::nullopt;
    return ntohl(raw.s_addr);
}

void FreeRecord(NexiloDiscoveredCalvex* record)
{
    if (record == nullptr)
        return;
    std::free(record->ipAddress);
    std::free(record->name);
    FreeTexts(record->deviceNames, static_cast<std::size_t>(std::max(record->deviceCount, 0)));
    std::free(record);
}

void FreeDiscovered(NexiloDiscoveredCalvex** list, int32_t count)
{
    for (int32_t i = 0; list != nullptr && i < count; ++i)
        FreeRecord(list[i]);
    std::free(list);
}

// The C record of server, null when memory ran out (nothing left allocated).
NexiloDiscoveredCalvex* CopyDiscovered(const FoundServer& server)
{
    auto* record =
        static_cast<NexiloDiscoveredCalvex*>(std::calloc(1, sizeof(NexiloDiscoveredCalvex)));
    if (record == nullptr)
        return nullptr;
    record->ipAddress = CopyText(AddressText(server.address));
    record->name = CopyText(server.name);
    record->deviceNames = CopyTexts(server.devices);
    if (record->deviceNames != nullptr)
        record->deviceCount = static_cast<int32_t>(server.devices.size());
    if (record->ipAddress == nullptr || record->name == nullptr || record->deviceNames == nullptr)
    {
        FreeRecord(record);
        return nullptr;
    }
    return record;
}

// The result array of found (always an array, empty when nothing was found),
// null when memory ran out.
NexiloDiscoveredCalvex** CopyFound(const std::vector<FoundServer>& found)
{
    auto** list = static_cast<NexiloDiscoveredCalvex**>(
        std::calloc(found.size() + 1, sizeof(NexiloDiscoveredCalvex*)));
    for (std::size_t i = 0; list != nullptr && i < found.size(); ++i)
    {
        list[i] = CopyDiscovered(found[i]);
        if (list[i] == nullptr)
        {
            FreeDiscovered(list, static_cast<int32_t>(i));
            list = nullptr;
        }
    }
    return list;
}

} // namespace

namespace NexiloNet
{

std::optional<FoundServer> ReadIdentity(uint32_t address, std::string_view payload)
{
    const Json reply = Json::parse(payload.begin(), payload.end(), nullptr, false);
    if (StatusOf(reply) != NEXILO_RESULT_OK)
        return std::nullopt;
    const auto name = reply.find("name");
    const auto devices = reply.find("devices");
    if (name == reply.end() || devices == reply.end() || !devices->is_array())
        return std::nullopt;
    auto nameText = ReadText(*name);
    if (!nameText)
        return std::nullopt;
    FoundServer server{address, std::move(*nameText), {}};
    for (const Json& device : *devices)
    {
        auto deviceText = ReadText(device);
        if (!deviceText)
            return std::nullopt;
        server.devices.push_back(std::move(*deviceText));
    }
    return server;
}

} // namespace NexiloNet

namespace
{

// Asks a connected server for its identity. The request is a few bytes on a
// fresh connection, so it fits the socket buffer in one send.
bool SendIdentity(Socket::Handle fd)
{
    const std::string payload = Json{{"op", "identity"}}.dump();
    const std::string frame = Wire::FrameHeader(static_cast<uint32_t>(payload.size())) + payload;
    return Socket::Send(fd, frame.data(), frame.size()) == static_cast<long>(frame.size());
}

int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

class Scan
{
public:
    Scan(NexiloNet::AddressRange range, bool anyHost, NexiloDiscoveredCalvex*** list,
         int32_t* count)
        : m_range(range), m_anyHost(anyHost), m_outList(list), m_outCount(count)
    {
    }

    // Cancels and waits, then frees a result that was never handed over.
    ~Scan()
    {
        Cancel();
        Wait();
        if (!m_handedOver)
            FreeDiscovered(m_list, m_count);
        if (m_spare != Socket::NONE)
            Socket::Close(m_spare);
    }

    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;

    // False when the scan's thread, its wake-up or its first
    // probe's socket cannot be made: a scan that could not probe a single
    // address would otherwise end as if it had found nothing.
    bool Start()
    {
        if (!m_wake.Open())
            return false;
        m_spare = NewSocket();
        if (m_spare == Socket::NONE)
            return false;
        try
        {
            m_thread = std::thread(&Scan::Run, this);
        }
        catch (const std::system_error&)
        {
            return false;
        }
        return true;
    }

    // In the caller's thread: the share of addresses done, in percent, 100
    // only once the scan has ended; then hands the result over, once. The
    // scan's failure code, NEXILO_RESULT_OK while it has not failed.
    int32_t Check(float& progress)
    {
        const uint64_t total = uint64_t{m_range.last} - m_range.first + 1;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Read under the lock, so a finished scan shows every address done.
        double share = 100.0 * static_cast<double>(m_done.load()) / static_cast<double>(total);
        if (!m_finished)
            share = std::min(share, 99.99);
        else if (m_failure != NEXILO_RESULT_OK)
            share = 100.0;
        if (m_finished && !m_cancelled && !m_handedOver)
        {
            *m_outList = m_list;
            *m_outCount = m_count;
            m_handedOver = true;
        }
        progress = static_cast<float>(share);
        return m_failure;
    }

    // Stops the scan; a result not yet handed over is kept back for good.
    void Cancel()
    {
        m_cancelled = true;
        m_wake.Signal();
    }

    void Wait()
    {
        std::lock_guard<std::mutex> lock(m_joinMutex);
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    static Socket::Handle NewSocket()
    {
        return Socket::Open(AF_INET, SOCK_STREAM, 0);
    }

    void Run()
    {
        std::vector<Probe> probes;
        std::vector<FoundServer> found;
        uint64_t next = m_range.first;
        // When the scan last found itself without a descriptor; max while it
        // has one.
        Clock::time_point starvedSince = Clock::time_point::max();
        int32_t failure = NEXILO_RESULT_OK;
        while (!m_cancelled)
        {
            const bool starved = !LaunchMore(probes, next);
            if (probes.empty() && next > m_range.last)
                break;
            // A probe in flight frees a descriptor when it ends; without one,
            // only others can, so the scan tries again for a while.
            Clock::time_point retryAt = Clock::time_point::max();
            if (starved && probes.empty())
            {
                const Clock::time_point now = Clock::now();
                starvedSince = std::min(starvedSince, now);
                if (now - starvedSince >= DESCRIPTOR_WAIT_LIMIT)
                {
                    failure = NEXILO_RESULT_SEARCH_GIVEN_UP;
                    break;
                }
                retryAt = now + DESCRIPTOR_RETRY;
            }
            else
            {
                starvedSince = Clock::time_point::max();
                // Addresses answered at once leave room for more: only a
                // look at the probes and the wake-up before the next round.
                if (!starved && next <= m_range.last &&
                    probes.size() < NexiloNet::PROBES_IN_FLIGHT)
                    retryAt = Clock::now();
            }
            if (!WaitForProbes(probes, retryAt))
                break;
            probes.erase(std::remove_if(probes.begin(), probes.end(),
                                        [&](Probe& probe) { return Collect(probe, found); }),
                         probes.end());
        }
        for (Probe& probe : probes)
            Finish(probe);
        CloseRefused();
        Deliver(found, failure);
    }

    // Launches probes from address next on while there is room, one round
    // of at most PROBES_IN_FLIGHT addresses, so that a cancel is seen
    // between rounds even when every address answers at once; false when it
    // stopped for want of a descriptor.
    bool LaunchMore(std::vector<Probe>& probes, uint64_t& next)
    {
        const uint64_t roundEnd =
            std::min<uint64_t>(m_range.last, next + NexiloNet::PROBES_IN_FLIGHT - 1);
        for (; probes.size() < NexiloNet::PROBES_IN_FLIGHT && next <= roundEnd; ++next)
            if (!Launch(static_cast<uint32_t>(next), probes))
                return false;
        // Every address has had its connect: the refused probes' sockets
        // would only hold descriptors now.
        if (next > m_range.last)
            CloseRefused();
        return true;
    }

    // Starts probing address; false when no socket can be had now, so the
    // address waits for a descriptor instead of being skipped.
    bool Launch(uint32_t address, std::vector<Probe>& probes)
    {
        if (!m_anyHost && (address >> 24) != 127)
        {
            ++m_done;
            return true;
        }
        const Socket::Handle fd = TakeSocket();
        if (fd == Socket::NONE)
            return false;
        NexiloNet::CountConnectAttempt();
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(Wire::PORT);
        target.sin_addr.s_addr = htonl(address);
        Probe probe{fd, address, false,
                    Clock::now() + std::chrono::milliseconds(NexiloNet::PROBE_CONNECT_LIMIT_MS), {}};
        int error = 0;
        switch (Socket::Connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target, error))
        {
        case Socket::Connecting::Connected:
            Connected(probe);
            break;
        case Socket::Connecting::Pending:
            break;
        case Socket::Connecting::Failed:
            Refused(probe);
            break;
        }
        if (probe.fd != Socket::NONE)
            probes.push_back(std::move(probe));
        else
            ++m_done;
        return true;
    }

    void Connected(Probe& probe)
    {
        probe.connected = true;
        probe.deadline = Clock::now() + std::chrono::milliseconds(NexiloNet::PROBE_REPLY_LIMIT_MS);
        if (!SendIdentity(probe.fd))
            Finish(probe);
    }

    // Waits until a probe can go on, its deadline passes, retryAt comes or
    // the scan is cancelled, and moves the probes on; false when cancelled
    // or poll fails.
    bool WaitForProbes(std::vector<Probe>& probes, Clock::time_point retryAt)
    {
        m_polled.assign(1, Socket::PollEntry{m_wake.PollHandle(), POLLIN, 0});
        Clock::time_point nearest = retryAt;
        for (const Probe& probe : probes)
        {
            m_polled.push_back({probe.fd, static_cast<short>(probe.connected ? POLLIN : POLLOUT), 0});
            nearest = std::min(nearest, probe.deadline);
        }
        int ready;
        while ((ready = Socket::Poll(m_polled.data(), m_polled.size(),
                                     MillisecondsUntil(nearest))) < 0 &&
               Socket::LastError() == Socket::Error::Interrupted)
            ;
        if (ready < 0 || m_polled[0].revents != 0)
            return false;
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < probes.size(); ++i)
        {
            if (probes[i].fd == Socket::NONE)
                continue;
            if (probes[i].deadline <= now)
                Finish(probes[i]);
            else if (m_polled[i + 1].revents != 0)
                Advance(probes[i]);
        }
        return true;
    }

    void Advance(Probe& probe)
    {
        if (!probe.connected)
        {
            if (Socket::ConnectError(probe.fd) == 0)
                Connected(probe);
            else
                Refused(probe);
            return;
        }
        if (probe.reply.ReadSome(probe.fd, READ_BUDGET) != Wire::IoResult::Ok)
            Finish(probe);
        else if (probe.reply.Complete())
        {
            Socket::Close(probe.fd);
            probe.fd = Socket::NONE;
        }
    }

    // Ends a probe that has nothing to report.
    void Finish(Probe& probe)
    {
        if (probe.fd != Socket::NONE)
            Socket::Close(probe.fd);
        probe.fd = Socket::NONE;
        probe.reply = Wire::FrameReader();
    }

    // Ends a probe whose connect failed, the fate of most addresses of a
    // range: its socket is kept to connect again for a later address.
    void Refused(Probe& probe)
    {
        m_refused.push_back(std::exchange(probe.fd, Socket::NONE));
    }

    // A socket ready to connect: the spare, else a refused probe's, else a
    // new one; NONE when none can be had.
    Socket::Handle TakeSocket()
    {
        if (m_spare != Socket::NONE)
            return std::exchange(m_spare, Socket::NONE);
        if (m_refused.empty())
            return NewSocket();
        const Socket::Handle fd = m_refused.back();
        m_refused.pop_back();
        return Socket::Reconnectable(fd, AF_INET);
    }

    void CloseRefused()
    {
        for (const Socket::Handle fd : m_refused)
            Socket::Close(fd);
        m_refused.clear();
    }

    // True for a probe that has ended: counts it as done and keeps the
    // server it found, if any.
    bool Collect(Probe& probe, std::vector<FoundServer>& found)
    {
        if (probe.fd != Socket::NONE)
            return false;
        if (probe.reply.Complete())
        {
            auto server = NexiloNet::ReadIdentity(probe.address, probe.reply.Payload());
            if (server)
                found.push_back(std::move(*server));
        }
        ++m_done;
        return true;
    }

    void Deliver(std::vector<FoundServer>& found, int32_t failure)
    {
        NexiloDiscoveredCalvex** list = nullptr;
        if (!m_cancelled && failure == NEXILO_RESULT_OK)
        {
            std::sort(found.begin(), found.end(),
                      [](const FoundServer& a, const FoundServer& b) { return a.address < b.address; });
            list = CopyFound(found);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_list = list;
        m_count = list != nullptr ? static_cast<int32_t>(found.size()) : 0;
        m_failure = failure;
        m_finished = true;
    }

    const NexiloNet::AddressRange m_range;
    const bool m_anyHost;
    NexiloDiscoveredCalvex*** const m_outList;
    int32_t* const m_outCount;
    std::atomic<uint64_t> m_done{0};
    std::atomic<bool> m_cancelled{false};
    Socket::WakeUp m_wake;
    // The first probe's socket, opened before the scan starts.
    Socket::Handle m_spare = Socket::NONE;
    // The sockets of refused probes, for later addresses. With the probes in
    // flight they never number more than PROBES_IN_FLIGHT.
    std::vector<Socket::Handle> m_refused;
    std::vector<Socket::PollEntry> m_polled;

    std::mutex m_mutex;
    bool m_finished = false;
    bool m_handedOver = false;
    int32_t m_failure = NEXILO_RESULT_OK;
    NexiloDiscoveredCalvex** m_list = nullptr;
    int32_t m_count = 0;

    std::mutex m_joinMutex;
    std::thread m_thread;
};

// Scans by ticket number; tickets hold the number, never a pointer, so a
// stale or foreign ticket gives a code instead of a crash.
std::mutex g_scansMutex;
std::map<uint64_t, std::shared_ptr<Scan>> g_scans;
uint64_t g_lastTicket = 0;

uint64_t TicketNumber(const NexiloTicket* ticket)
{
    uint64_t number = 0;
    static_assert(sizeof number == sizeof ticket->opaque, "a ticket holds one number");
    if (ticket != nullptr)
        std::memcpy(&number, ticket->opaque, sizeof number);
    return number;
}

std::shared_ptr<Scan> FindScan(const NexiloTicket* ticket)
{
    std::lock_guard<std::mutex> lock(g_scansMutex);
    const auto found = g_scans.find(TicketNumber(ticket));
    return found == g_scans.end() ? nullptr : found->second;
}

// Runs operation on the ticket's scan and gives its code,
// NEXILO_RESULT_INVALID_HANDLE for an unknown ticket.
template <typename Operation>
int32_t WithScan(const NexiloTicket* ticket, Operation operation)
{
    const std::shared_ptr<Scan> scan = FindScan(ticket);
    if (!scan)
        return NEXILO_RESULT_INVALID_HANDLE;
    return operation(*scan);
}

} // namespace

namespace NexiloNet
{

std::optional<AddressRange> DiscoveryRange(const char* start, const char* end)
{
    if (start == nullptr && end == nullptr)
        return AddressRange{0x7F000001u, 0x7F0000FEu};
    if (start == nullptr || end == nullptr)
        return std::nullopt;
    const auto first = ParseAddress(start);
    const auto last = ParseAddress(end);
    if (!first || !last || *first > *last ||
        uint64_t{*last} - *first + 1 > MAX_DISCOVERY_ADDRESSES)
        return std::nullopt;
    return AddressRange{*first, *last};
}

} // namespace NexiloNet

extern "C" {

int32_t NEXILO_CALL DISCOV_getCalvexList(int32_t version, int32_t, const char* start,
                                         const char* end, int32_t, int32_t, int32_t,
                                         NexiloDiscoveredCalvex*** list, int32_t* count,
                                         NexiloTicket* ticket)
{
    return Guarded([&] {
        if (version != DISCOVERY_VERSION || list == nullptr || count == nullptr || ticket == nullptr)
            return NEXILO_RESULT_INVALID_ARGUMENT;
        const auto range = NexiloNet::DiscoveryRange(start, end);
        if (!range)
            return NEXILO_RESULT_INVALID_ARGUMENT;
        auto scan = std::make_shared<Scan>(*range, RemoteHostsAllowed(), list, count);
        if (!scan->Start())
            return NEXILO_RESULT_OUT_OF_MEMORY;
        std::lock_guard<std::mutex> lock(g_scansMutex);
        const uint64_t number = ++g_lastTicket;
        g_scans[number] = std::move(scan);
        std::memcpy(ticket->opaque, &number, sizeof number);
        return NEXILO_RESULT_OK;
    });
}

int32_t NEXILO_CALL NB_checkTicket(NexiloTicket* ticket, float* progress, void*, void*)
{
    if (progress == nullptr)
        return NEXILO_RESULT_INVALID_ARGUMENT;
    return WithScan(ticket, [&](Scan& scan) { return scan.Check(*progress); });
}

int32_t NEXILO_CALL NB_cancel(NexiloTicket* ticket)
{
    return WithScan(ticket, [](Scan& scan) {
        scan.Cancel();
        return NEXILO_RESULT_OK;
    });
}

int32_t NEXILO_CALL NB_block(NexiloTicket* ticket)
{
    return WithScan(ticket, [](Scan& scan) {
        scan.Wait();
        return NEXILO_RESULT_OK;
    });
}

int32_t NEXILO_CALL NB_destroy(NexiloTicket* ticket)
{
    std::shared_ptr<Scan> scan;
    {
        std::lock_guard<std::mutex> lock(g_scansMutex);
        const auto found = g_scans.find(TicketNumber(ticket));
        if (found == g_scans.end())
            return NEXILO_RESULT_INVALID_HANDLE;
        scan = std::move(found->second);
        g_scans.erase(found);
    }
    // Released outside the lock: the last owner cancels and waits.
    scan.reset();
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL NB_zero(NexiloTicket* ticket)
{
    if (ticket == nullptr)
        return NEXILO_RESULT_INVALID_ARGUMENT;
    std::memset(ticket->opaque, 0, sizeof ticket->opaque);
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL DISCOV_freeDiscoveredCalvexExList(NexiloDiscoveredCalvex** list, int32_t count,
                                                      void*)
{
    FreeDiscovered(list, count);
    return NEXILO_RESULT_OK;
}

} // extern "C"

// The connection to one print server that both libraries of the stand-in
// use: ZELM_connect3 (nexilo_zelm) makes it, the INIT_, FEAT_ and LP_
// operations (nexilo10) use and release it, the RESMAN_ operations
// (nexilo_zelm) use it. This code is linked into each library, so each has
// its own copy of every variable here and neither exports anything for the
// other: whatever both need is in the connection record that the handle
// points to. Records are never freed once handed out; a released one is
// marked so and taken again by a later connection, which lets either library
// tell a released handle from a live one without a shared registry.
#pragma once

#include "NexiloNetDecode.h"
#include "NexiloNetShared.h"
#include "Socket.h"
#include "nexilo10.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

struct nexilo_server
{
    // LIVE while handed out, RELEASED after INIT_disconnect.
    std::atomic<uint32_t> state;
    Socket::Handle socket;
    int replyTimeoutMs;
    // The next record made by the same library, all of them reachable from
    // that library's list.
    nexilo_server* next;
};

namespace NexiloNet
{

// A record for a new connection: a released one taken again, or a new one.
// Its socket is NONE and it is not live until MarkLive.
nexilo_server* TakeConnectionRecord();
void MarkLive(nexilo_server* server);
// Gives the record back for a later connection; the handle stays invalid.
void MarkReleased(nexilo_server* server);
bool IsLiveConnection(const nexilo_server* server);

void CloseSocket(nexilo_server* server);

// Sends request and reads its reply; field, if given, is the part of the
// reply that this request asks for. A broken frame, a missing reply or a
// reply that answers another request leaves the stream out of step, so the
// connection is dropped and later calls fail.
int32_t Exchange(nexilo_server* server, const Json& request, Json& reply,
                 const char* field = nullptr);

// Asks a listing of a live connection and hands it out as parallel name and
// attribute-set arrays.
int32_t List(nexilo_server* server, const Json& request, const char* field, char*** names,
             NexiloAttributes*** sets, int32_t* count);

// Releases a set handed out by List: freeNexiloAttributes.
void FreeAttributes(NexiloAttributes* set);

// The sessions of one library (logical printers or resources), which never
// leave it: a pointer that is not a live session gives a code, not a crash.
template <typename Session>
class Sessions
{
public:
    int32_t Open(nexilo_server* server, Session** session)
    {
        if (session == nullptr)
            return NEXILO_RESULT_INVALID_ARGUMENT;
        if (!IsLiveConnection(server))
            return NEXILO_RESULT_INVALID_HANDLE;
        auto* made = new Session();
        made->server = server;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_live.insert(made);
        *session = made;
        return NEXILO_RESULT_OK;
    }

    // Releases the session and clears the caller's variable.
    int32_t Close(Session** session)
    {
        if (session == nullptr)
            return NEXILO_RESULT_INVALID_HANDLE;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_live.erase(*session) == 0)
                return NEXILO_RESULT_INVALID_HANDLE;
        }
        delete *session;
        *session = nullptr;
        return NEXILO_RESULT_OK;
    }

    bool IsLive(Session* const* session)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return session != nullptr && m_live.count(*session) != 0;
    }

private:
    std::mutex m_mutex;
    std::set<const Session*> m_live;
};

} // namespace NexiloNet

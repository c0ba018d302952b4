// The stand-in Nexilo library: talks to calvex-sim over TCP, one JSON
// request and reply per call (see Wire.h for the framing). It connects only
// to loopback addresses unless NEXILO_ALLOW_REMOTE_HOSTS is "1". Discovery
// is in NexiloNetDiscovery.cpp.
#include "NexiloNetDecode.h"
#include "NexiloNetShared.h"
#include "Wire.h"
#include "nexilo_zelm.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using NexiloNet::CopyText;
using NexiloNet::CopyTexts;
using NexiloNet::FreeTexts;
using NexiloNet::Guarded;
using NexiloNet::Json;
using NexiloNet::Listed;
using NexiloNet::Pairs;
using NexiloNet::ReadFeatures;
using NexiloNet::ReadListing;
using NexiloNet::ReadText;
using NexiloNet::RecordConnectFailure;
using NexiloNet::RemoteHostsAllowed;
using NexiloNet::StatusOf;

// The record behind a NexiloHandle. CloseSocket sets socket to Socket::NONE, so later exchanges
// fail with NEXILO_RESULT_CONNECTION_FAILED. The record itself stays registered until
// INIT_disconnect deletes it.
struct nexilo_server
{
    Socket::Handle socket = Socket::NONE;
    // Limit in milliseconds for sending each request frame and, separately, for reading its whole
    // reply. ZELM_connect3 replaces a negative value with DEFAULT_REPLY_TIMEOUT_MS.
    int replyTimeoutMs = 0;
};

// A session does not own its connection; List checks that the connection is still live on every
// listing.
struct nexilo_lp_session
{
    NexiloHandle server = nullptr;
    // Set by LP_enableHiddenLogicalPrinters and never cleared; it is sent as "hidden" in every
    // later printers request of the session.
    bool hidden = false;
};

struct nexilo_resman_session
{
    NexiloHandle server = nullptr;
};

namespace
{

// Used only when ZELM_connect3 receives a negative limit; 0 is kept as given.
constexpr int DEFAULT_CONNECT_TIMEOUT_MS = 3000;
constexpr int DEFAULT_REPLY_TIMEOUT_MS = 10000;

// Bytes read per wait while a reply arrives, so that its time limit is
// checked while a server streams.
constexpr std::size_t READ_BUDGET = 64 * 1024;

using Clock = std::chrono::steady_clock;

// Connections and sessions handed out and not yet released, so that a
// stale or foreign pointer gives a code instead of a crash.
std::mutex g_mutex;
// Connection records and sessions of both kinds share this one set of addresses. It is guarded by
// g_mutex.
std::set<const void*> g_live;

bool IsLive(const void* object)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The null check makes a null pointer count as not live.
    return object != nullptr && g_live.count(object) != 0;
}

// Inserting an address that is already live, or erasing one that is absent, changes nothing.
void SetLive(const void* object, bool live)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (live)
        g_live.insert(object);
    else
        g_live.erase(object);
}

// A connected socket to address within timeoutMs, or Socket::NONE.
Socket::Handle ConnectTo(const addrinfo& address, int timeoutMs)
{
    const Socket::Handle fd = Socket::Open(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (fd == Socket::NONE)
        return Socket::NONE;
    // Counted only once a socket could be opened, so a failed Socket::Open is not an attempt.
    NexiloNet::CountConnectAttempt();
    int error = 0;
    // A Pending connect is finished by waiting until the socket is writable, retrying the wait
    // when it is interrupted. Socket::ConnectError then gives the outcome.
    if (Socket::Connect(fd, address.ai_addr, address.ai_addrlen, error) == Socket::Connecting::Pending)
    {
        Socket::PollEntry entry{fd, POLLOUT, 0};
        int ready;
        while ((ready = Socket::Poll(&entry, 1, timeoutMs)) < 0 &&
               Socket::LastError() == Socket::Error::Interrupted)
            ;
        // A timeout (0 ready) or a failed poll sets error to -1. It is recorded as 0, since there
        // is no socket error to report.
        error = ready == 1 ? Socket::ConnectError(fd) : -1;
    }
    if (error == 0)
        return fd;
    RecordConnectFailure(error < 0 ? 0 : error);
    Socket::Close(fd);
    return Socket::NONE;
}

// Resolves server and connects to the first permitted address that answers.
Socket::Handle OpenSocket(const char* server, int port, int timeoutMs)
{
    if (!Socket::Start())
        return Socket::NONE;
    // AI_NUMERICSERV matches the port being passed as its decimal text, for example 5000 as
    // "5000".
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(server, std::to_string(port).c_str(), &hints, &found) != 0)
        return Socket::NONE;
    const bool anyHost = RemoteHostsAllowed();
    Socket::Handle fd = Socket::NONE;
    // Stops at the first address that connects. Without RemoteHostsAllowed, non-loopback addresses
    // are skipped, so a name that resolves only to remote hosts gives Socket::NONE.
    for (const addrinfo* address = found; address != nullptr && fd == Socket::NONE;
         address = address->ai_next)
        if (anyHost || Wire::IsLoopback(address->ai_addr))
            fd = ConnectTo(*address, timeoutMs);
    freeaddrinfo(found);
    return fd;
}

// Can be called again on a closed connection; it then only leaves socket at Socket::NONE.
void CloseSocket(nexilo_server* server)
{
    if (server->socket != Socket::NONE)
        Socket::Close(server->socket);
    server->socket = Socket::NONE;
}

// Oversized frames count as protocol errors; a closed or failed stream counts as a lost
// connection.
int32_t CodeOf(Wire::IoResult result)
{
    switch (result)
    {
    case Wire::IoResult::Ok:
        return NEXILO_RESULT_OK;
    case Wire::IoResult::Timeout:
        return NEXILO_RESULT_TIMEOUT;
    case Wire::IoResult::Oversized:
        return NEXILO_RESULT_PROTOCOL_ERROR;
    case Wire::IoResult::Closed:
    case Wire::IoResult::Failed:
        break;
    }
    return NEXILO_RESULT_CONNECTION_FAILED;
}

// What waits unread on a connection outside an exchange.
enum class Unread
{
    Nothing,
    Bytes,
    End,
    Failed
};

// MSG_PEEK leaves the byte in the stream. A read of 0 bytes is the peer's orderly close,
// WouldBlock means nothing is queued, and interrupted reads are retried.
Unread Peek(Socket::Handle socket)
{
    char byte;
    for (;;)
    {
        const long got = Socket::Receive(socket, &byte, 1, MSG_PEEK);
        if (got > 0)
            return Unread::Bytes;
        if (got == 0)
            return Unread::End;
        const Socket::Error error = Socket::LastError();
        if (error == Socket::Error::WouldBlock)
            return Unread::Nothing;
        if (error != Socket::Error::Interrupted)
            return Unread::Failed;
    }
}

// Reads one reply within timeoutMs, checking the limit as its bytes arrive.
Wire::IoResult ReceiveReply(Socket::Handle socket, int timeoutMs, Json& reply)
{
    // The deadline is fixed once, so timeoutMs bounds the whole reply, not each read.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Wire::FrameReader reader;
    for (;;)
    {
        // ceil turns 0.3 ms left into a 1 ms wait instead of 0. A deadline already passed is
        // clamped to 0, so the poll only checks readiness.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        Socket::PollEntry entry{socket, POLLIN, 0};
        const int ready =
            Socket::Poll(&entry, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready < 0 && Socket::LastError() == Socket::Error::Interrupted)
            continue;
        if (ready < 0)
            return Wire::IoResult::Failed;
        if (ready == 0)
            return Wire::IoResult::Timeout;
        // Reads at most READ_BUDGET bytes before the loop checks the deadline again.
        const Wire::IoResult io = reader.ReadSome(socket, READ_BUDGET);
        if (io != Wire::IoResult::Ok)
            return io;
        if (reader.Complete())
        {
            const std::string_view payload = reader.Payload();
            // With exceptions disabled, a payload that is not valid JSON yields a discarded value
            // instead of throwing. StatusOf in Exchange then judges it.
            reply = Json::parse(payload.begin(), payload.end(), nullptr, false);
            return Wire::IoResult::Ok;
        }
        if (Clock::now() >= deadline)
            return Wire::IoResult::Timeout;
    }
}

// Closes a connection whose stream can no longer be trusted: later calls
// fail with NEXILO_RESULT_CONNECTION_FAILED, and a new connection starts
// afresh.
int32_t Drop(nexilo_server* server, int32_t code)
{
    CloseSocket(server);
    return code;
}

// Sends request and reads its reply; field, if given, is the part of the
// reply that this request asks for. A broken frame, a missing reply or a
// reply that answers another request leaves the stream out of step, so
// the connection is dropped.
int32_t Exchange(nexilo_server* server, const Json& request, Json& reply,
                 const char* field = nullptr)
{
    if (server->socket == Socket::NONE)
        return NEXILO_RESULT_CONNECTION_FAILED;
    // The server speaks only when asked: bytes now answer no request of ours.
    switch (Peek(server->socket))
    {
    case Unread::Nothing:
        break;
    case Unread::Bytes:
        return Drop(server, NEXILO_RESULT_PROTOCOL_ERROR);
    case Unread::End:
    case Unread::Failed:
        return Drop(server, NEXILO_RESULT_CONNECTION_FAILED);
    }
    // The replace handler substitutes invalid UTF-8 in caller texts such as the password instead
    // of throwing during serialization.
    const std::string text = request.dump(-1, ' ', false, Json::error_handler_t::replace);
    Wire::IoResult io = Wire::SendFrame(server->socket, text, server->replyTimeoutMs);
    if (io == Wire::IoResult::Ok)
        io = ReceiveReply(server->socket, server->replyTimeoutMs, reply);
    // Any send or receive failure drops the connection, because part of a frame may already be in
    // flight.
    if (io != Wire::IoResult::Ok)
        return Drop(server, CodeOf(io));
    const std::optional<int32_t> status = StatusOf(reply);
    // A reply without a readable status cannot be matched to this request, so the stream is
    // treated as out of step.
    if (!status)
        return Drop(server, NEXILO_RESULT_PROTOCOL_ERROR);
    // A second reply right behind this one, or one without the part asked
    // for, belongs to another request.
    if (Peek(server->socket) == Unread::Bytes ||
        (field != nullptr && *status == NEXILO_RESULT_OK && !reply.contains(field)))
        return Drop(server, NEXILO_RESULT_PROTOCOL_ERROR);
    // The server's own status code, possibly an error code, is returned as the result, and the
    // connection stays open.
    return *status;
}

} // namespace

namespace NexiloNet
{

// Needs an array of two-element arrays whose keys are texts. A null value is accepted only when
// nullValues is set, and is stored as nullopt. For example, [["a","b"],["c",null]] gives
// (a,b),(c,none) with nullValues true and nullopt without it. One bad item rejects the whole list.
std::optional<Pairs> ReadPairs(const Json& list, bool nullValues)
{
    if (!list.is_array())
        return std::nullopt;
    Pairs pairs;
    for (const Json& item : list)
    {
        if (!item.is_array() || item.size() != 2)
            return std::nullopt;
        auto key = ReadText(item[0]);
        auto value = ReadText(item[1]);
        if (!key || (!value && !(nullValues && item[1].is_null())))
            return std::nullopt;
        pairs.emplace_back(std::move(*key), std::move(value));
    }
    return pairs;
}

// Each item must be an object with a text "name". A missing "attributes" reads as an empty set.
std::optional<std::vector<Listed>> ReadListing(const Json& reply, const char* field)
{
    const auto list = reply.find(field);
    if (list == reply.end() || !list->is_array())
        return std::nullopt;
    std::vector<Listed> listing;
    for (const Json& item : *list)
    {
        if (!item.is_object() || !item.contains("name"))
            return std::nullopt;
        auto name = ReadText(item["name"]);
        auto attributes = ReadPairs(item.value("attributes", Json::array()), true);
        if (!name || !attributes)
            return std::nullopt;
        listing.push_back({std::move(*name), std::move(*attributes)});
    }
    return listing;
}

// A reply without "features" reads as a JSON null, which ReadPairs rejects. Feature values are
// never null here, which FEAT_getFeatureList relies on.
std::optional<Pairs> ReadFeatures(const Json& reply)
{
    return ReadPairs(reply.value("features", Json()), false);
}

} // namespace NexiloNet

namespace
{

NexiloAttributes* CopyAttributes(const Pairs& pairs)
{
    // calloc zeroes the record and arrays, so slots not yet filled are null and count starts at 0.
    auto* set = static_cast<NexiloAttributes*>(std::calloc(1, sizeof(NexiloAttributes)));
    if (set == nullptr)
        return nullptr;
    // One slot more than the pairs, so an empty set still gets a non-null array with a trailing
    // null.
    set->keys = static_cast<char**>(std::calloc(pairs.size() + 1, sizeof(char*)));
    set->values = static_cast<char**>(std::calloc(pairs.size() + 1, sizeof(char*)));
    bool complete = set->keys != nullptr && set->values != nullptr;
    for (std::size_t i = 0; complete && i < pairs.size(); ++i)
    {
        // count is raised before copying, so when entry i fails, freeNexiloAttributes still
        // reaches entry i along with those before it.
        set->count = static_cast<int32_t>(i + 1);
        set->keys[i] = CopyText(pairs[i].first);
        set->values[i] = pairs[i].second ? CopyText(*pairs[i].second) : nullptr;
        // A null value is a failure only when the pair had a value to copy.
        complete = set->keys[i] != nullptr && (set->values[i] != nullptr || !pairs[i].second);
    }
    if (!complete)
    {
        freeNexiloAttributes(set);
        return nullptr;
    }
    return set;
}

// A null array releases no entries. Entries left null by a partial HandOutListing are passed to
// freeNexiloAttributes, which ignores null.
void FreeSets(NexiloAttributes** sets, std::size_t count)
{
    for (std::size_t i = 0; sets != nullptr && i < count; ++i)
        freeNexiloAttributes(sets[i]);
    std::free(sets);
}

// Hands out a listing as parallel name and attribute-set arrays.
int32_t HandOutListing(const std::vector<Listed>& listing, char*** names,
                       NexiloAttributes*** sets, int32_t* count)
{
    std::vector<std::string> texts;
    for (const Listed& entry : listing)
        texts.push_back(entry.name);
    char** copiedNames = CopyTexts(texts);
    auto** copiedSets =
        static_cast<NexiloAttributes**>(std::calloc(listing.size() + 1, sizeof(NexiloAttributes*)));
    // The sets array is calloc'd with one extra slot, so entries after a failure are null.
    bool complete = copiedNames != nullptr && copiedSets != nullptr;
    for (std::size_t i = 0; complete && i < listing.size(); ++i)
    {
        copiedSets[i] = CopyAttributes(listing[i].attributes);
        complete = copiedSets[i] != nullptr;
    }
    // On failure nothing is written to names, sets or count. Everything copied so far is released
    // here.
    if (!complete)
    {
        FreeTexts(copiedNames, copiedNames ? listing.size() : 0);
        FreeSets(copiedSets, listing.size());
        return NEXILO_RESULT_OUT_OF_MEMORY;
    }
    *names = copiedNames;
    *sets = copiedSets;
    *count = static_cast<int32_t>(listing.size());
    return NEXILO_RESULT_OK;
}

// Asks a listing of the session's server and hands it out.
int32_t List(NexiloHandle server, const Json& request, const char* field, char*** names,
             NexiloAttributes*** sets, int32_t* count)
{
    // The session may outlive its connection after INIT_disconnect; the listing then answers
    // NEXILO_RESULT_INVALID_HANDLE.
    if (!IsLive(server))
        return NEXILO_RESULT_INVALID_HANDLE;
    Json reply;
    const int32_t code = Exchange(server, request, reply, field);
    if (code != NEXILO_RESULT_OK)
        return code;
    // A reply of the wrong shape gives NEXILO_RESULT_PROTOCOL_ERROR but, unlike Exchange's checks,
    // keeps the connection.
    const auto listing = ReadListing(reply, field);
    if (!listing)
        return NEXILO_RESULT_PROTOCOL_ERROR;
    return HandOutListing(*listing, names, sets, count);
}

// Releases a session made by MakeSession and clears the caller's variable.
template <typename Session>
int32_t EndSession(Session** session)
{
    // A null pointer, a null session or one already closed gives NEXILO_RESULT_INVALID_HANDLE.
    if (session == nullptr || !IsLive(*session))
        return NEXILO_RESULT_INVALID_HANDLE;
    // Removed from the set before deletion, so a later call with the same pointer is refused by
    // IsLive.
    SetLive(*session, false);
    delete *session;
    *session = nullptr;
    return NEXILO_RESULT_OK;
}

// Serves both session kinds, which share the server field. Its two callers run it inside Guarded.
template <typename Session>
int32_t MakeSession(NexiloHandle server, Session** session)
{
    if (session == nullptr)
        return NEXILO_RESULT_INVALID_ARGUMENT;
    if (!IsLive(server))
        return NEXILO_RESULT_INVALID_HANDLE;
    auto* made = new Session();
    made->server = server;
    SetLive(made, true);
    *session = made;
    return NEXILO_RESULT_OK;
}

} // namespace

extern "C" {

int32_t ZELM_connect3(const char* server, const char* user, const char* client,
                      const char* password, int32_t port, int32_t connectTimeoutMs,
                      int32_t replyTimeoutMs, int32_t, int32_t protocolVersion, int32_t,
                      NexiloHandle* handle, void*)
{
    return Guarded([&] {
        // Rejects any null text or output, another protocol version, or a port outside 0 to 65535,
        // before any network activity.
        if (server == nullptr || user == nullptr || client == nullptr || password == nullptr ||
            handle == nullptr || protocolVersion != NEXILO_PROTOCOL_VERSION || port < 0 ||
            port > 65535)
            return NEXILO_RESULT_INVALID_ARGUMENT;
        auto connection = std::make_unique<nexilo_server>();
        connection->replyTimeoutMs = replyTimeoutMs < 0 ? DEFAULT_REPLY_TIMEOUT_MS : replyTimeoutMs;
        // Port 0 means Wire::PORT, and a negative connect limit means DEFAULT_CONNECT_TIMEOUT_MS.
        connection->socket =
            OpenSocket(server, port == 0 ? Wire::PORT : port,
                       connectTimeoutMs < 0 ? DEFAULT_CONNECT_TIMEOUT_MS : connectTimeoutMs);
        if (connection->socket == Socket::NONE)
            return NEXILO_RESULT_CONNECTION_FAILED;
        Json reply;
        const int32_t code = Exchange(connection.get(),
                                      {{"op", "login"}, {"user", user}, {"client", client},
                                       {"password", password}, {"version", protocolVersion}},
                                      reply);
        // On a refused login the socket is closed and the unique_ptr deletes the record, so
        // *handle is untouched.
        if (code != NEXILO_RESULT_OK)
        {
            CloseSocket(connection.get());
            return code;
        }
        // The record is registered and handed out only after a successful login; ownership passes
        // to the caller until INIT_disconnect.
        SetLive(connection.get(), true);
        *handle = connection.release();
        return NEXILO_RESULT_OK;
    });
}

// The socket is closed even when the logout exchange fails. The handle stays live, so
// INIT_disconnect is still needed, and further exchanges give NEXILO_RESULT_CONNECTION_FAILED.
int32_t ZELM_nexiloShutdown(NexiloHandle handle, void*)
{
    return Guarded([&] {
        if (!IsLive(handle))
            return NEXILO_RESULT_INVALID_HANDLE;
        Json reply;
        const int32_t code = Exchange(handle, {{"op", "logout"}}, reply);
        CloseSocket(handle);
        return code;
    });
}

// Sessions opened on this connection stay registered; their listings then report
// NEXILO_RESULT_INVALID_HANDLE.
int32_t INIT_disconnect(NexiloHandle handle, void*)
{
    if (!IsLive(handle))
        return NEXILO_RESULT_INVALID_HANDLE;
    SetLive(handle, false);
    CloseSocket(handle);
    delete handle;
    return NEXILO_RESULT_OK;
}

int32_t INIT_handleIsValid(NexiloHandle handle, void*)
{
    return IsLive(handle) ? NEXILO_RESULT_OK : NEXILO_RESULT_INVALID_HANDLE;
}

// A round trip; a failed exchange also drops the connection.
int32_t INIT_serverIsReady(NexiloHandle handle, void*)
{
    return Guarded([&] {
        if (!IsLive(handle))
            return NEXILO_RESULT_INVALID_HANDLE;
        Json reply;
        return Exchange(handle, {{"op", "ready"}}, reply);
    });
}

// Takes the address of the handle, and only dereferences it after the null checks.
int32_t FEAT_getFeatureList(NexiloHandle* handle, char*** names, char*** values,
                            int32_t* count, void*)
{
    return Guarded([&] {
        if (handle == nullptr || names == nullptr || values == nullptr || count == nullptr)
            return NEXILO_RESULT_INVALID_ARGUMENT;
        if (!IsLive(*handle))
            return NEXILO_RESULT_INVALID_HANDLE;
        Json reply;
        const int32_t code = Exchange(*handle, {{"op", "features"}}, reply, "features");
        if (code != NEXILO_RESULT_OK)
            return code;
        const auto features = ReadFeatures(reply);
        if (!features)
            return NEXILO_RESULT_PROTOCOL_ERROR;
        std::vector<std::string> featureNames, featureValues;
        for (const auto& [name, value] : *features)
        {
            featureNames.push_back(name);
            // The dereference relies on ReadFeatures rejecting null values.
            featureValues.push_back(*value);
        }
        char** copiedNames = CopyTexts(featureNames);
        char** copiedValues = CopyTexts(featureValues);
        // On failure whichever array was copied is released, and no output is written.
        if (copiedNames == nullptr || copiedValues == nullptr)
        {
            FreeTexts(copiedNames, copiedNames ? featureNames.size() : 0);
            FreeTexts(copiedValues, copiedValues ? featureValues.size() : 0);
            return NEXILO_RESULT_OUT_OF_MEMORY;
        }
        *names = copiedNames;
        *values = copiedValues;
        *count = static_cast<int32_t>(featureNames.size());
        return NEXILO_RESULT_OK;
    });
}

int32_t LP_openSession(NexiloHandle handle, NexiloLpSession* session, void*)
{
    return Guarded([&] { return MakeSession(handle, session); });
}

// Only sets the session's flag; no request is sent until the next listing.
int32_t LP_enableHiddenLogicalPrinters(NexiloLpSession* session, void*)
{
    if (session == nullptr || !IsLive(*session))
        return NEXILO_RESULT_INVALID_HANDLE;
    (*session)->hidden = true;
    return NEXILO_RESULT_OK;
}

// The outputs arrive here as sets before names; List takes them as names before sets.
int32_t LP_getLogicalPrinterAttributesList(NexiloLpSession* session, NexiloAttributes*** sets,
                                           char*** names, int32_t* count, void*)
{
    return Guarded([&] {
        if (sets == nullptr || names == nullptr || count == nullptr)
            return NEXILO_RESULT_INVALID_ARGUMENT;
        if (session == nullptr || !IsLive(*session))
            return NEXILO_RESULT_INVALID_HANDLE;
        return List((*session)->server, {{"op", "printers"}, {"hidden", (*session)->hidden}},
                    "printers", names, sets, count);
    });
}

int32_t LP_closeSession(NexiloLpSession* session, void*)
{
    return EndSession(session);
}

int32_t RESMAN_openSession(NexiloHandle handle, NexiloResmanSession* session, void*)
{
    return Guarded([&] { return MakeSession(handle, session); });
}

// The container text is sent as given, for example "preset", and the reply must carry "resources".
int32_t RESMAN_getResourceWithSettingsInContainer(NexiloResmanSession* session,
                                                  const char* container, char*** names,
                                                  NexiloAttributes*** sets, int32_t* count, void*)
{
    return Guarded([&] {
        if (container == nullptr || sets == nullptr || names == nullptr || count == nullptr)
            return NEXILO_RESULT_INVALID_ARGUMENT;
        if (session == nullptr || !IsLive(*session))
            return NEXILO_RESULT_INVALID_HANDLE;
        return List((*session)->server, {{"op", "resources"}, {"container", container}},
                    "resources", names, sets, count);
    });
}

int32_t RESMAN_closeSession(NexiloResmanSession* session, void*)
{
    return EndSession(session);
}

// Blocks here come from calloc, so std::free releases them. std::free also ignores null.
int32_t nexilo_free(void* block)
{
    std::free(block);
    return NEXILO_RESULT_OK;
}

// Both text arrays are released using the set's own count, which CopyAttributes keeps at the
// number of entries attempted.
int32_t freeNexiloAttributes(NexiloAttributes* set)
{
    if (set == nullptr)
        return NEXILO_RESULT_OK;
    FreeTexts(set->keys, static_cast<std::size_t>(set->count));
    FreeTexts(set->values, static_cast<std::size_t>(set->count));
    std::free(set);
    return NEXILO_RESULT_OK;
}

} // extern "C"

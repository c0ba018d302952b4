/*
 * Keeps connection records, carries one request and its reply over a record's socket, and turns
 * replies into C arrays the caller frees. TakeConnectionRecord claims a released record or links a
 * new one into a list that never shrinks, so a stale handle still points at a record whose state
 * word IsLiveConnection can check. Exchange peeks for stray bytes, sends one JSON frame, reads one
 * reply within the record's timeout and closes the socket on any stream fault, so later exchanges
 * fail at once. List joins Exchange, ReadListing and HandOutListing, and the outputs are written
 * only on success.
 */
#include "NexiloNetConnection.h"
#include "Wire.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace NexiloNet
{

namespace
{

// Marks of a connection record, unlikely in memory that is not one.
constexpr uint32_t LIVE = 0x4E584C56u;
// A record holds LIVE only between MarkLive and MarkReleased; a freshly taken record holds 0, so
// it is neither live nor reclaimable.
constexpr uint32_t RELEASED = 0x4E58524Cu;

// Bytes read per wait while a reply arrives, so that its time limit is
// checked while a server streams.
constexpr std::size_t READ_BUDGET = 64 * 1024;

using Clock = std::chrono::steady_clock;

// Every connection record this library made; records stay allocated, so
// the list is only ever added to.
std::mutex g_recordsMutex;
// Head of a singly linked list through each record's next field, guarded by g_recordsMutex.
nexilo_server* g_records = nullptr;

// Closed and Failed both fall through to the connection-failed code below, while an oversized
// frame counts as a protocol error.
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

// MSG_PEEK leaves any byte in place, and Nothing is reported only when Receive fails with
// WouldBlock; an interrupted call is retried.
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
    // The deadline is fixed once, so timeoutMs bounds the whole reply across every poll and read,
    // not each one.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Wire::FrameReader reader;
    for (;;)
    {
        // Rounding up makes a 0.4 ms remainder poll for 1 ms instead of 0, and a passed deadline
        // is clamped to 0 so Poll returns at once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        Socket::PollEntry entry{socket, POLLIN, 0};
        const int ready =
            Socket::Poll(&entry, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        // An interrupted poll is retried against the same deadline.
        if (ready < 0 && Socket::LastError() == Socket::Error::Interrupted)
            continue;
        if (ready < 0)
            return Wire::IoResult::Failed;
        if (ready == 0)
            return Wire::IoResult::Timeout;
        // At most READ_BUDGET bytes per pass, so a 200 KiB reply takes at least four passes, each
        // rechecking the deadline.
        const Wire::IoResult io = reader.ReadSome(socket, READ_BUDGET);
        if (io != Wire::IoResult::Ok)
            return io;
        if (reader.Complete())
        {
            const std::string_view payload = reader.Payload();
            // With exceptions turned off, malformed text yields a discarded value rather than
            // throwing, and StatusOf in Exchange then rejects it.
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
    // The record keeps its LIVE state, so the handle stays valid while Exchange returns
    // NEXILO_RESULT_CONNECTION_FAILED for a socket of NONE.
    CloseSocket(server);
    return code;
}

} // namespace

// Under the mutex, the compare-exchange from RELEASED to 0 lets exactly one caller claim a record;
// the result is not live until MarkLive is called.
nexilo_server* TakeConnectionRecord()
{
    std::lock_guard<std::mutex> lock(g_recordsMutex);
    for (nexilo_server* record = g_records; record != nullptr; record = record->next)
    {
        uint32_t released = RELEASED;
        if (record->state.compare_exchange_strong(released, 0))
            return record;
    }
    auto* record = new nexilo_server{{0}, Socket::NONE, 0, g_records};
    g_records = record;
    return record;
}

void MarkLive(nexilo_server* server)
{
    server->state.store(LIVE);
}

void MarkReleased(nexilo_server* server)
{
    server->state.store(RELEASED);
}

// Rejects null before reading the state, so any released or unconnected record reads as not live.
bool IsLiveConnection(const nexilo_server* server)
{
    return server != nullptr && server->state.load() == LIVE;
}

// Resetting to NONE makes a second call do nothing.
void CloseSocket(nexilo_server* server)
{
    if (server->socket != Socket::NONE)
        Socket::Close(server->socket);
    server->socket = Socket::NONE;
}

int32_t Exchange(nexilo_server* server, const Json& request, Json& reply, const char* field)
{
    // A dropped connection fails here without touching the socket.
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
    // The replace handler substitutes invalid UTF-8 in request text instead of throwing.
    const std::string text = request.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Sending and receiving each get the full replyTimeoutMs.
    Wire::IoResult io = Wire::SendFrame(server->socket, text, server->replyTimeoutMs);
    if (io == Wire::IoResult::Ok)
        io = ReceiveReply(server->socket, server->replyTimeoutMs, reply);
    if (io != Wire::IoResult::Ok)
        return Drop(server, CodeOf(io));
    // A reply with no readable status cannot be matched to this request, so the stream is closed.
    const std::optional<int32_t> status = StatusOf(reply);
    if (!status)
        return Drop(server, NEXILO_RESULT_PROTOCOL_ERROR);
    // A second reply right behind this one, or one without the part asked
    // for, belongs to another request.
    if (Peek(server->socket) == Unread::Bytes ||
        (field != nullptr && *status == NEXILO_RESULT_OK && !reply.contains(field)))
        return Drop(server, NEXILO_RESULT_PROTOCOL_ERROR);
    return *status;
}

// Any malformed item rejects the whole list; with nullValues set, [["a","1"],["b",null]] gives
// ("a","1") and ("b", no value), while without it the null makes the result empty.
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

// Each item must be an object with a name; a missing attributes entry reads as an empty array and
// so gives no pairs.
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

std::optional<Pairs> ReadFeatures(const Json& reply)
{
    // A reply without features reads as null, which ReadPairs rejects, and null values are refused
    // so every feature has a value.
    return ReadPairs(reply.value("features", Json()), false);
}

void FreeAttributes(NexiloAttributes* set)
{
    if (set == nullptr)
        return;
    // count is the number of slots filled, so only those are freed.
    FreeTexts(set->keys, static_cast<std::size_t>(set->count));
    FreeTexts(set->values, static_cast<std::size_t>(set->count));
    std::free(set);
}

namespace
{

NexiloAttributes* CopyAttributes(const Pairs& pairs)
{
    // calloc zeroes count and the pointers, so FreeAttributes can release a partly built set.
    auto* set = static_cast<NexiloAttributes*>(std::calloc(1, sizeof(NexiloAttributes)));
    if (set == nullptr)
        return nullptr;
    // One extra slot leaves a terminating null after the last entry.
    set->keys = static_cast<char**>(std::calloc(pairs.size() + 1, sizeof(char*)));
    set->values = static_cast<char**>(std::calloc(pairs.size() + 1, sizeof(char*)));
    bool complete = set->keys != nullptr && set->values != nullptr;
    for (std::size_t i = 0; complete && i < pairs.size(); ++i)
    {
        // count is raised before slot i is filled, so a failure on the third pair leaves count 3
        // and frees slots 0 to 2, one of which may still be null.
        set->count = static_cast<int32_t>(i + 1);
        set->keys[i] = CopyText(pairs[i].first);
        set->values[i] = pairs[i].second ? CopyText(*pairs[i].second) : nullptr;
        // A null value is a failure only when the pair carried one.
        complete = set->keys[i] != nullptr && (set->values[i] != nullptr || !pairs[i].second);
    }
    if (!complete)
    {
        FreeAttributes(set);
        return nullptr;
    }
    return set;
}

// Slots past a failed copy are still null from calloc, so freeing all count entries reaches only
// what was built.
void FreeSets(NexiloAttributes** sets, std::size_t count)
{
    for (std::size_t i = 0; sets != nullptr && i < count; ++i)
        FreeAttributes(sets[i]);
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
    // Zeroed slots with a trailing null let FreeSets run over listing.size() even when copying
    // stops part way.
    auto** copiedSets =
        static_cast<NexiloAttributes**>(std::calloc(listing.size() + 1, sizeof(NexiloAttributes*)));
    bool complete = copiedNames != nullptr && copiedSets != nullptr;
    for (std::size_t i = 0; complete && i < listing.size(); ++i)
    {
        copiedSets[i] = CopyAttributes(listing[i].attributes);
        complete = copiedSets[i] != nullptr;
    }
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

} // namespace

int32_t List(nexilo_server* server, const Json& request, const char* field, char*** names,
             NexiloAttributes*** sets, int32_t* count)
{
    // The server comes from a session, so liveness is checked again before the exchange.
    if (!IsLiveConnection(server))
        return NEXILO_RESULT_INVALID_HANDLE;
    Json reply;
    const int32_t code = Exchange(server, request, reply, field);
    if (code != NEXILO_RESULT_OK)
        return code;
    const auto listing = ReadListing(reply, field);
    if (!listing)
        return NEXILO_RESULT_PROTOCOL_ERROR;
    return HandOutListing(*listing, names, sets, count);
}

} // namespace NexiloNet

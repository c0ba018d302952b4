/*
 * Implements the Nexilo C entry points by recording each call with its arguments as text and
 * answering with result codes taken, in order per operation, from a Script. Once that list runs
 * out, the answer is NEXILO_RESULT_OK. Calls that return data hand out heap blocks (texts,
 * null-terminated arrays, attribute sets, discovery lists), each tracked in one shared State with
 * a label and the release call it needs. nexilo_free, freeNexiloAttributes and
 * DISCOV_freeDiscoveredCalvexExList untrack and free blocks, and they record any mismatch as a
 * release error instead of freeing. Connections and sessions are named tokens, and discoveries are
 * tickets that NB_checkTicket polls until the scripted result is delivered. Start loads a script
 * and frees what the previous run left, and the query functions read the record under the same
 * recursive mutex.
 */
#include "NexiloFake.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace NexiloFake
{
namespace
{

// Decides which release call ReleasedBy expects for a block and how FreeBlock frees it.
enum class BlockKind
{
    Text,
    Array,
    AttributeSet,
    DiscoveryList
};

// What is known of one handed-out block, keyed by its address in State::blocks.
struct Block
{
    // The name shown in Releases and in release errors, such as "lp.names[1]".
    std::string label;
    BlockKind kind;
    // A discovery list's count as handed out.
    int32_t count = 0;
};

// A started discovery: where its result goes and how far it got.
struct Ticket
{
    // The caller's output variables from DISCOV_getCalvexList; Deliver writes through them at a
    // later poll, not during the request.
    NexiloDiscoveredCalvex*** list = nullptr;
    int32_t* count = nullptr;
    // The number of NB_checkTicket calls seen for this ticket, compared with the discovery's
    // resultAtPoll.
    std::size_t polls = 0;
};

// Everything one run records; Start replaces it as a whole, which also restarts every counter.
struct State
{
    Script script;
    // Every call in order of arrival, releases included.
    std::vector<Call> calls;
    // How often each operation has been called, used as the index into its scripted codes.
    std::map<std::string, std::size_t> callCounts;
    // Blocks handed out and not yet released; OutstandingBlocks reports how many.
    std::map<void*, Block> blocks;
    // Live tokens and their names; Describe prints an argument through this map.
    std::map<void*, std::string> handles;
    // A counter per kind, so token names number from 1 within a run, such as "server#1" then
    // "server#2".
    std::map<std::string, int> handlesMade;
    // Tickets by id; ids start at 1, so a zeroed ticket (id 0) finds no entry.
    std::map<uint64_t, Ticket> tickets;
    uint64_t ticketsMade = 0;
    // Misused releases and wrong discovery counts, in the order they happened.
    std::vector<std::string> releaseErrors;
};

// A function-local static, initialised on first use by any entry point.
State& Current()
{
    static State state;
    return state;
}

// Held by every operation and query, since discoveries are polled from
// worker threads while tests read the record.
std::recursive_mutex& Mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// The scripted code for this call of operation, recording the call.
int32_t Answer(const char* operation, std::vector<std::string> arguments)
{
    State& state = Current();
    state.calls.push_back({operation, std::move(arguments)});
    // The index is the number of earlier calls of this operation; with results
    // {"INIT_serverIsReady": {5, 0}} the first call answers 5, the second 0, and every later one
    // OK.
    const std::size_t index = state.callCounts[operation]++;
    const auto codes = state.script.results.find(operation);
    // An operation with no list, or with its list used up, answers OK.
    if (codes == state.script.results.end() || index >= codes->second.size())
        return NEXILO_RESULT_OK;
    return codes->second[index];
}

// Tokens from MakeHandle print their name; released or foreign pointers print "unknown".
std::string Describe(const void* pointer)
{
    if (pointer == nullptr)
        return "null";
    const auto handle = Current().handles.find(const_cast<void*>(pointer));
    return handle == Current().handles.end() ? "unknown" : handle->second;
}

template <typename T>
std::string DescribeAddress(const T* address)
{
    // For parameters passed by address, describes the handle stored there, prefixed with "&", such
    // as "&lp#1".
    return address == nullptr ? "null" : "&" + Describe(*address);
}

// Records only whether an output pointer was given, never what it holds.
std::string Out(const void* pointer)
{
    return pointer == nullptr ? "null" : "out";
}

std::string Reserved(const void* pointer)
{
    return pointer == nullptr ? "0" : "non-zero";
}

// Makes a connection or session token named after kind.
void* MakeHandle(const std::string& kind)
{
    State& state = Current();
    // A one-byte allocation gives each token a distinct address; only the address is used.
    void* token = ::operator new(1);
    state.handles[token] = kind + "#" + std::to_string(++state.handlesMade[kind]);
    return token;
}

void ReleaseHandle(void* token)
{
    // Only tokens still listed are deleted, so a second release or a foreign pointer does nothing.
    if (Current().handles.erase(token) != 0)
        ::operator delete(token);
}

char* CopyText(const Text& text)
{
    // An absent text gives null, not an empty copy.
    return text ? strdup(text->c_str()) : nullptr;
}

void* Track(void* block, std::string label, BlockKind kind, int32_t count = 0)
{
    // An entry for the same address is overwritten.
    Current().blocks[block] = {std::move(label), kind, count};
    return block;
}

char* HandOutText(const Text& text, const std::string& label)
{
    char* copy = CopyText(text);
    // A null copy is not tracked, so there is nothing to release for an absent name.
    if (copy != nullptr)
        Track(copy, label, BlockKind::Text);
    return copy;
}

template <typename T>
T** HandOutArray(std::size_t count, const std::string& label)
{
    // One slot more than count; calloc leaves it null as the terminator.
    void* array = std::calloc(count + 1, sizeof(T*));
    return static_cast<T**>(Track(array, label, BlockKind::Array));
}

NexiloAttributes* HandOutAttributes(const std::optional<Attributes>& attributes,
                                    const std::string& label)
{
    // Absent attributes leave a null element in the array, which nothing needs to release.
    if (!attributes)
        return nullptr;
    const std::size_t count = attributes->size();
    auto* set = static_cast<NexiloAttributes*>(std::calloc(1, sizeof(NexiloAttributes)));
    // Both arrays end in a null slot beyond count; only the set itself is a tracked block.
    set->keys = static_cast<char**>(std::calloc(count + 1, sizeof(char*)));
    set->values = static_cast<char**>(std::calloc(count + 1, sizeof(char*)));
    set->count = static_cast<int32_t>(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        // An absent key or value stays null; FreeAttributes frees by count, and free(null) is
        // allowed.
        set->keys[i] = CopyText((*attributes)[i].key);
        set->values[i] = CopyText((*attributes)[i].value);
    }
    Track(set, label, BlockKind::AttributeSet);
    return set;
}

char** HandOutNames(const std::vector<Entry>& entries, const std::string& label)
{
    // The array and each name are separate blocks, each released by nexilo_free, labelled
    // "lp.names" and "lp.names[0]" and so on.
    char** names = HandOutArray<char>(entries.size(), label);
    for (std::size_t i = 0; i < entries.size(); ++i)
        names[i] = HandOutText(entries[i].name, label + "[" + std::to_string(i) + "]");
    return names;
}

NexiloAttributes** HandOutSets(const std::vector<Entry>& entries, const std::string& label)
{
    NexiloAttributes** sets = HandOutArray<NexiloAttributes>(entries.size(), label);
    for (std::size_t i = 0; i < entries.size(); ++i)
        sets[i] = HandOutAttributes(entries[i].attributes, label + "[" + std::to_string(i) + "]");
    return sets;
}

// Texts and arrays both go back through nexilo_free.
std::string ReleasedBy(BlockKind kind)
{
    switch (kind)
    {
    case BlockKind::AttributeSet:
        return "freeNexiloAttributes";
    case BlockKind::DiscoveryList:
        return "DISCOV_freeDiscoveredCalvexExList";
    case BlockKind::Text:
    case BlockKind::Array:
        break;
    }
    return "nexilo_free";
}

// The block's label when operation may release it; records a misuse
// otherwise.
std::optional<std::string> Untrack(void* block, const char* operation)
{
    State& state = Current();
    const auto found = state.blocks.find(block);
    if (found == state.blocks.end())
    {
        state.releaseErrors.push_back(std::string(operation) + " of an unknown block");
        return std::nullopt;
    }
    // A release by the wrong call, such as nexilo_free of "lp.sets[0]", is recorded, and the block
    // stays allocated and tracked.
    if (ReleasedBy(found->second.kind) != operation)
    {
        state.releaseErrors.push_back(std::string(operation) + " of " + found->second.label);
        return std::nullopt;
    }
    std::string label = found->second.label;
    state.blocks.erase(found);
    return label;
}

// The keys and values are not tracked blocks; they are freed together with the set.
void FreeAttributes(NexiloAttributes* set)
{
    for (int32_t i = 0; i < set->count; ++i)
    {
        std::free(set->keys[i]);
        std::free(set->values[i]);
    }
    std::free(set->keys);
    std::free(set->values);
    std::free(set);
}

// Texts and arrays of a discovery result are null-terminated, so that they
// are freed exactly whatever counts the script wrote into the records.
void FreeDiscoveryList(NexiloDiscoveredCalvex** list)
{
    for (NexiloDiscoveredCalvex** record = list; *record != nullptr; ++record)
    {
        std::free((*record)->ipAddress);
        std::free((*record)->name);
        // deviceNames is null when the scripted server had no device array, so the loop is
        // skipped.
        for (char** device = (*record)->deviceNames; device != nullptr && *device != nullptr;
             ++device)
            std::free(*device);
        std::free((*record)->deviceNames);
        std::free(*record);
    }
    std::free(list);
}

// Used only by Start, to free blocks a run left behind.
void FreeBlock(void* block, BlockKind kind)
{
    if (kind == BlockKind::AttributeSet)
        FreeAttributes(static_cast<NexiloAttributes*>(block));
    else if (kind == BlockKind::DiscoveryList)
        FreeDiscoveryList(static_cast<NexiloDiscoveredCalvex**>(block));
    else
        std::free(block);
}

NexiloDiscoveredCalvex* MakeRecord(const DiscoveredServer& server)
{
    auto* record = static_cast<NexiloDiscoveredCalvex*>(std::calloc(1, sizeof(NexiloDiscoveredCalvex)));
    record->ipAddress = CopyText(server.ipAddress);
    record->name = CopyText(server.name);
    // Without deviceArray, deviceNames stays null while deviceCount may still be scripted above
    // zero.
    if (server.deviceArray)
    {
        record->deviceNames =
            static_cast<char**>(std::calloc(server.deviceNames.size() + 1, sizeof(char*)));
        for (std::size_t i = 0; i < server.deviceNames.size(); ++i)
            record->deviceNames[i] = strdup(server.deviceNames[i].c_str());
    }
    // A scripted deviceCount wins; otherwise the real number of device names is used.
    record->deviceCount =
        server.deviceCount.value_or(static_cast<int32_t>(server.deviceNames.size()));
    return record;
}

// Writes the scripted result into the variables the ticket's request named.
void Deliver(const Ticket& ticket)
{
    const Discovery& discovery = Current().script.discovery;
    // The count may differ from the list's length when scripted; it is kept on the block so that
    // the count given at release can be checked against it.
    const int32_t count =
        discovery.count.value_or(static_cast<int32_t>(discovery.servers.size()));
    NexiloDiscoveredCalvex** list = nullptr;
    // Without listArray, the caller gets a null list but still the count.
    if (discovery.listArray)
    {
        list = static_cast<NexiloDiscoveredCalvex**>(
            std::calloc(discovery.servers.size() + 1, sizeof(NexiloDiscoveredCalvex*)));
        for (std::size_t i = 0; i < discovery.servers.size(); ++i)
            list[i] = MakeRecord(discovery.servers[i]);
        Track(list, "discov.list", BlockKind::DiscoveryList, count);
    }
    // Null output variables are skipped; a list made for them stays tracked and shows in
    // OutstandingBlocks.
    if (ticket.list != nullptr)
        *ticket.list = list;
    if (ticket.count != nullptr)
        *ticket.count = count;
}

uint64_t TicketId(const NexiloTicket* ticket)
{
    uint64_t id = 0;
    // The opaque bytes hold exactly one 64-bit id.
    static_assert(sizeof id == sizeof ticket->opaque, "a ticket holds one id");
    // A null ticket reads as id 0, which no ticket has.
    if (ticket != nullptr)
        std::memcpy(&id, ticket->opaque, sizeof id);
    return id;
}

std::string DescribeTicket(const NexiloTicket* ticket)
{
    if (ticket == nullptr)
        return "null";
    const uint64_t id = TicketId(ticket);
    // A ticket zeroed by NB_zero prints as "&null".
    return id == 0 ? "&null" : "&ticket#" + std::to_string(id);
}

std::string TextOrNull(const char* text)
{
    return text ? text : "null";
}

// Records an NB_ call on ticket and answers its scripted code.
int32_t AnswerTicket(const char* operation, const NexiloTicket* ticket)
{
    return Answer(operation, {DescribeTicket(ticket)});
}

bool IsRelease(const Call& call)
{
    // DISCOV_freeDiscoveredCalvexExList is not counted here, so Operations lists it while Releases
    // also includes it.
    return call.operation == "nexilo_free" || call.operation == "freeNexiloAttributes";
}

} // namespace

void Start(Script script)
{
    const Guard guard(Mutex());
    State& state = Current();
    // Blocks and tokens left from the previous run are freed before the state is reset; tickets
    // are simply dropped.
    for (auto& [block, info] : state.blocks)
        FreeBlock(block, info.kind);
    for (auto& [token, name] : state.handles)
        ::operator delete(token);
    // Resetting restarts call counts, token numbers and ticket ids from the start.
    state = State();
    state.script = std::move(script);
}

std::vector<Call> Calls()
{
    const Guard guard(Mutex());
    return Current().calls;
}

std::vector<std::string> Operations()
{
    const Guard guard(Mutex());
    std::vector<std::string> operations;
    for (const Call& call : Current().calls)
        if (!IsRelease(call))
            operations.push_back(call.operation);
    return operations;
}

std::vector<std::string> Releases()
{
    const Guard guard(Mutex());
    std::vector<std::string> labels;
    for (const Call& call : Current().calls)
        if (IsRelease(call) || call.operation == "DISCOV_freeDiscoveredCalvexExList")
            labels.push_back(call.arguments.at(0));
    return labels;
}

std::size_t OutstandingBlocks()
{
    const Guard guard(Mutex());
    return Current().blocks.size();
}

std::vector<std::string> ReleaseErrors()
{
    const Guard guard(Mutex());
    return Current().releaseErrors;
}

std::size_t OpenHandles()
{
    const Guard guard(Mutex());
    // Live tokens plus tickets not yet destroyed.
    return Current().handles.size() + Current().tickets.size();
}

} // namespace NexiloFake

using namespace NexiloFake;

extern "C" {

int32_t ZELM_connect3(const char* server, const char* user, const char* client,
                      const char* password, int32_t port, int32_t connectTimeoutMs,
                      int32_t replyTimeoutMs, int32_t reserved0, int32_t protocolVersion,
                      int32_t reserved1, NexiloHandle* handle, void* reserved2)
{
    const Guard guard(Mutex());
    const int32_t code = Answer(
        "ZELM_connect3",
        {server ? server : "null", user ? user : "null", client ? client : "null",
         password ? password : "null", std::to_string(port), std::to_string(connectTimeoutMs),
         std::to_string(replyTimeoutMs), std::to_string(reserved0),
         std::to_string(protocolVersion), std::to_string(reserved1), Out(handle),
         Reserved(reserved2)});
    // A scripted failure hands out no token, and the token is only written where a handle variable
    // was given.
    if (code == NEXILO_RESULT_OK && handle != nullptr)
        *handle = static_cast<NexiloHandle>(MakeHandle("server"));
    return code;
}

int32_t ZELM_nexiloShutdown(NexiloHandle handle, void* reserved)
{
    const Guard guard(Mutex());
    return Answer("ZELM_nexiloShutdown", {Describe(handle), Reserved(reserved)});
}

int32_t INIT_disconnect(NexiloHandle handle, void* reserved)
{
    const Guard guard(Mutex());
    const int32_t code = Answer("INIT_disconnect", {Describe(handle), Reserved(reserved)});
    // The token is released whatever code was scripted.
    ReleaseHandle(handle);
    return code;
}

int32_t INIT_handleIsValid(NexiloHandle handle, void* reserved)
{
    const Guard guard(Mutex());
    return Answer("INIT_handleIsValid", {Describe(handle), Reserved(reserved)});
}

int32_t INIT_serverIsReady(NexiloHandle handle, void* reserved)
{
    const Guard guard(Mutex());
    return Answer("INIT_serverIsReady", {Describe(handle), Reserved(reserved)});
}

int32_t FEAT_getFeatureList(NexiloHandle* handle, char*** names, char*** values,
                            int32_t* count, void* reserved)
{
    const Guard guard(Mutex());
    const int32_t code = Answer("FEAT_getFeatureList", {DescribeAddress(handle), Out(names),
                                                        Out(values), Out(count), Reserved(reserved)});
    // On a scripted failure the output variables are left untouched.
    if (code != NEXILO_RESULT_OK)
        return code;
    const auto& features = Current().script.features;
    *names = HandOutArray<char>(features.size(), "feat.names");
    *values = HandOutArray<char>(features.size(), "feat.values");
    for (std::size_t i = 0; i < features.size(); ++i)
    {
        const std::string index = "[" + std::to_string(i) + "]";
        (*names)[i] = HandOutText(features[i].first, "feat.names" + index);
        (*values)[i] = HandOutText(features[i].second, "feat.values" + index);
    }
    *count = static_cast<int32_t>(features.size());
    return code;
}

int32_t LP_openSession(NexiloHandle handle, NexiloLpSession* session, void* reserved)
{
    const Guard guard(Mutex());
    const int32_t code =
        Answer("LP_openSession", {Describe(handle), Out(session), Reserved(reserved)});
    // The session is written only when the scripted code is OK.
    if (code == NEXILO_RESULT_OK)
        *session = static_cast<NexiloLpSession>(MakeHandle("lp"));
    return code;
}

int32_t LP_enableHiddenLogicalPrinters(NexiloLpSession* session, void* reserved)
{
    const Guard guard(Mutex());
    return Answer("LP_enableHiddenLogicalPrinters", {DescribeAddress(session), Reserved(reserved)});
}

int32_t LP_getLogicalPrinterAttributesList(NexiloLpSession* session, NexiloAttributes*** sets,
                                           char*** names, int32_t* count, void* reserved)
{
    const Guard guard(Mutex());
    const int32_t code =
        Answer("LP_getLogicalPrinterAttributesList",
               {DescribeAddress(session), Out(sets), Out(names), Out(count), Reserved(reserved)});
    if (code != NEXILO_RESULT_OK)
        return code;
    // Sets and names are separate arrays of the same length, each with its own labels.
    const auto& printers = Current().script.logicalPrinters;
    *sets = HandOutSets(printers, "lp.sets");
    *names = HandOutNames(printers, "lp.names");
    *count = static_cast<int32_t>(printers.size());
    return code;
}

int32_t LP_closeSession(NexiloLpSession* session, void* reserved)
{
    const Guard guard(Mutex());
    const int32_t code = Answer("LP_closeSession", {DescribeAddress(session), Reserved(reserved)});
    if (session != nullptr)
    {
        // The token is released and the caller's variable cleared whatever code was scripted.
        ReleaseHandle(*session);
        *session = nullptr;
    }
    return code;
}

int32_t RESMAN_openSession(NexiloHandle handle, NexiloResmanSession* session, void* reserved)
{
    const Guard guard(Mutex());
    const int32_t code =
        Answer("RESMAN_openSession", {Describe(handle), Out(session), Reserved(reserved)});
    if (code == NEXILO_RESULT_OK)
        *session = static_cast<NexiloResmanSession>(MakeHandle("resman"));
    return code;
}

int32_t RESMAN_getResourceWithSettingsInContainer(NexiloResmanSession* session,
                                                  const char* container, char*** names,
                                                  NexiloAttributes*** sets, int32_t* count,
                                                  void* reserved)
{
    const Guard guard(Mutex());
    const int32_t code = Answer("RESMAN_getResourceWithSettingsInContainer",
                                {DescribeAddress(session), container ? container : "null",
                                 Out(names), Out(sets), Out(count), Reserved(reserved)});
    if (code != NEXILO_RESULT_OK)
        return code;
    // The two flags let a script return null arrays while count still reports the number of
    // presets.
    const Script& script = Current().script;
    *names = script.presetNamesArray ? HandOutNames(script.presets, "preset.names") : nullptr;
    *sets = script.presetSetsArray ? HandOutSets(script.presets, "preset.sets") : nullptr;
    *count = static_cast<int32_t>(script.presets.size());
    return code;
}

int32_t RESMAN_closeSession(NexiloResmanSession* session, void* reserved)
{
    const Guard guard(Mutex());
    const int32_t code =
        Answer("RESMAN_closeSession", {DescribeAddress(session), Reserved(reserved)});
    if (session != nullptr)
    {
        // As with LP_closeSession, the caller's variable is cleared even on a scripted failure.
        ReleaseHandle(*session);
        *session = nullptr;
    }
    return code;
}

int32_t DISCOV_getCalvexList(int32_t version, int32_t reserved0, const char* start,
                             const char* end, int32_t reserved1, int32_t reserved2,
                             int32_t reserved3, NexiloDiscoveredCalvex*** list, int32_t* count,
                             NexiloTicket* ticket)
{
    const Guard guard(Mutex());
    const int32_t code = Answer(
        "DISCOV_getCalvexList",
        {std::to_string(version), std::to_string(reserved0), TextOrNull(start), TextOrNull(end),
         std::to_string(reserved1), std::to_string(reserved2), std::to_string(reserved3),
         Out(list), Out(count), Out(ticket)});
    // A failure, or a call without a ticket, starts no discovery; the list and count are only
    // written later by Deliver.
    if (code != NEXILO_RESULT_OK || ticket == nullptr)
        return code;
    State& state = Current();
    // Pre-increment keeps id 0 free to mean no ticket.
    const uint64_t id = ++state.ticketsMade;
    state.tickets[id] = {list, count, 0};
    std::memcpy(ticket->opaque, &id, sizeof id);
    return code;
}

int32_t NB_checkTicket(NexiloTicket* ticket, float* progress, void* reserved0, void* reserved1)
{
    const Guard guard(Mutex());
    const int32_t code = Answer("NB_checkTicket", {DescribeTicket(ticket), Out(progress),
                                                   Reserved(reserved0), Reserved(reserved1)});
    // An unknown, destroyed or zeroed ticket still answers its code but makes no progress.
    const auto found = Current().tickets.find(TicketId(ticket));
    if (found == Current().tickets.end())
        return code;
    const Discovery& discovery = Current().script.discovery;
    const std::size_t poll = ++found->second.polls;
    if (!discovery.progress.empty() && progress != nullptr)
    {
        // The index sticks at the last entry: with progress {0.2, 0.5}, polls report 0.2, 0.5, 0.5
        // and so on; a null entry leaves *progress unchanged.
        const auto& stored = discovery.progress[std::min(poll, discovery.progress.size()) - 1];
        if (stored)
            *progress = *stored;
    }
    // Delivery happens on exactly that poll and never again; a resultAtPoll of 0 never delivers,
    // since polls count from 1.
    if (poll == discovery.resultAtPoll)
        Deliver(found->second);
    return code;
}

int32_t NB_cancel(NexiloTicket* ticket)
{
    const Guard guard(Mutex());
    return AnswerTicket("NB_cancel", ticket);
}

int32_t NB_block(NexiloTicket* ticket)
{
    const Guard guard(Mutex());
    return AnswerTicket("NB_block", ticket);
}

int32_t NB_destroy(NexiloTicket* ticket)
{
    const Guard guard(Mutex());
    const int32_t code = AnswerTicket("NB_destroy", ticket);
    // After destruction, later polls find nothing, and OpenHandles no longer counts the ticket.
    Current().tickets.erase(TicketId(ticket));
    return code;
}

int32_t NB_zero(NexiloTicket* ticket)
{
    const Guard guard(Mutex());
    const int32_t code = AnswerTicket("NB_zero", ticket);
    // A zeroed ticket reads as id 0, so NB_destroy must come before NB_zero for the ticket to
    // leave the map.
    if (ticket != nullptr)
        std::memset(ticket->opaque, 0, sizeof ticket->opaque);
    return code;
}

int32_t DISCOV_freeDiscoveredCalvexExList(NexiloDiscoveredCalvex** list, int32_t count,
                                          void* reserved)
{
    const Guard guard(Mutex());
    State& state = Current();
    const auto found = state.blocks.find(list);
    // The count handed out is read before Untrack erases the block's entry.
    const int32_t handedOut = found == state.blocks.end() ? count : found->second.count;
    // A null list is recorded as "null" and freed by no one; an unknown block or one of another
    // kind is recorded as an error and not freed.
    const auto label =
        list == nullptr ? std::optional<std::string>("null")
                        : Untrack(list, "DISCOV_freeDiscoveredCalvexExList");
    const int32_t code = Answer("DISCOV_freeDiscoveredCalvexExList",
                                {label.value_or("unknown"), std::to_string(count), Reserved(reserved)});
    if (list == nullptr || !label)
        return code;
    // A list handed out with count 2 and released with 3 is recorded as an error but still freed,
    // because the list is null-terminated.
    if (count != handedOut)
        state.releaseErrors.push_back("DISCOV_freeDiscoveredCalvexExList of " + *label +
                                      " with count " + std::to_string(count) +
                                      ", handed out with " + std::to_string(handedOut));
    FreeDiscoveryList(list);
    return code;
}

int32_t nexilo_free(void* block)
{
    const Guard guard(Mutex());
    // A null pointer is recorded and accepted without any error.
    if (block == nullptr)
    {
        Answer("nexilo_free", {"null"});
        return NEXILO_RESULT_OK;
    }
    const auto label = Untrack(block, "nexilo_free");
    Answer("nexilo_free", {label.value_or("unknown")});
    // On a misuse the block stays allocated and tracked, so it still counts in OutstandingBlocks.
    if (label)
        std::free(block);
    return NEXILO_RESULT_OK;
}

int32_t freeNexiloAttributes(NexiloAttributes* set)
{
    const Guard guard(Mutex());
    if (set == nullptr)
    {
        Answer("freeNexiloAttributes", {"null"});
        return NEXILO_RESULT_OK;
    }
    const auto label = Untrack(set, "freeNexiloAttributes");
    Answer("freeNexiloAttributes", {label.value_or("unknown")});
    // Only a set handed out by this code is freed, inner texts included.
    if (label)
        FreeAttributes(set);
    return NEXILO_RESULT_OK;
}

} // extern "C"

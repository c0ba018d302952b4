#include "NexiloFake.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace NexiloFake
{
namespace
{

enum class BlockKind
{
    Text,
    Array,
    AttributeSet
};

struct Block
{
    std::string label;
    BlockKind kind;
};

struct State
{
    Script script;
    std::vector<Call> calls;
    std::map<std::string, std::size_t> callCounts;
    std::map<void*, Block> blocks;
    std::map<void*, std::string> handles;
    std::map<std::string, int> handlesMade;
    std::vector<std::string> releaseErrors;
};

State& Current()
{
    static State state;
    return state;
}

// The scripted code for this call of operation, recording the call.
int32_t Answer(const char* operation, std::vector<std::string> arguments)
{
    State& state = Current();
    state.calls.push_back({operation, std::move(arguments)});
    const std::size_t index = state.callCounts[operation]++;
    const auto codes = state.script.results.find(operation);
    if (codes == state.script.results.end() || index >= codes->second.size())
        return NEXILO_RESULT_OK;
    return codes->second[index];
}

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
    return address == nullptr ? "null" : "&" + Describe(*address);
}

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
    void* token = ::operator new(1);
    state.handles[token] = kind + "#" + std::to_string(++state.handlesMade[kind]);
    return token;
}

void ReleaseHandle(void* token)
{
    if (Current().handles.erase(token) != 0)
        ::operator delete(token);
}

char* CopyText(const Text& text)
{
    return text ? strdup(text->c_str()) : nullptr;
}

void* Track(void* block, std::string label, BlockKind kind)
{
    Current().blocks[block] = {std::move(label), kind};
    return block;
}

char* HandOutText(const Text& text, const std::string& label)
{
    char* copy = CopyText(text);
    if (copy != nullptr)
        Track(copy, label, BlockKind::Text);
    return copy;
}

template <typename T>
T** HandOutArray(std::size_t count, const std::string& label)
{
    void* array = std::calloc(count + 1, sizeof(T*));
    return static_cast<T**>(Track(array, label, BlockKind::Array));
}

NexiloAttributes* HandOutAttributes(const std::optional<Attributes>& attributes,
                                    const std::string& label)
{
    if (!attributes)
        return nullptr;
    const std::size_t count = attributes->size();
    auto* set = static_cast<NexiloAttributes*>(std::calloc(1, sizeof(NexiloAttributes)));
    set->keys = static_cast<char**>(std::calloc(count + 1, sizeof(char*)));
    set->values = static_cast<char**>(std::calloc(count + 1, sizeof(char*)));
    set->count = static_cast<int32_t>(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        set->keys[i] = CopyText((*attributes)[i].key);
        set->values[i] = CopyText((*attributes)[i].value);
    }
    Track(set, label, BlockKind::AttributeSet);
    return set;
}

char** HandOutNames(const std::vector<Entry>& entries, const std::string& label)
{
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

// The block's label when it may be released as expected; records a misuse
// otherwise.
std::optional<std::string> Untrack(void* block, BlockKind expected, const char* operation)
{
    State& state = Current();
    const auto found = state.blocks.find(block);
    if (found == state.blocks.end())
    {
        state.releaseErrors.push_back(std::string(operation) + " of an unknown block");
        return std::nullopt;
    }
    if ((found->second.kind == BlockKind::AttributeSet) != (expected == BlockKind::AttributeSet))
    {
        state.releaseErrors.push_back(std::string(operation) + " of " + found->second.label);
        return std::nullopt;
    }
    std::string label = found->second.label;
    state.blocks.erase(found);
    return label;
}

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

bool IsRelease(const Call& call)
{
    return call.operation == "nexilo_free" || call.operation == "freeNexiloAttributes";
}

} // namespace

void Start(Script script)
{
    State& state = Current();
    for (auto& [block, info] : state.blocks)
    {
        if (info.kind == BlockKind::AttributeSet)
            FreeAttributes(static_cast<NexiloAttributes*>(block));
        else
            std::free(block);
    }
    for (auto& [token, name] : state.handles)
        ::operator delete(token);
    state = State();
    state.script = std::move(script);
}

const std::vector<Call>& Calls()
{
    return Current().calls;
}

std::vector<std::string> Operations()
{
    std::vector<std::string> operations;
    for (const Call& call : Current().calls)
        if (!IsRelease(call))
            operations.push_back(call.operation);
    return operations;
}

std::vector<std::string> Releases()
{
    std::vector<std::string> labels;
    for (const Call& call : Current().calls)
        if (IsRelease(call))
            labels.push_back(call.arguments.at(0));
    return labels;
}

std::size_t OutstandingBlocks()
{
    return Current().blocks.size();
}

const std::vector<std::string>& ReleaseErrors()
{
    return Current().releaseErrors;
}

std::size_t OpenHandles()
{
    return Current().handles.size();
}

} // namespace NexiloFake

using namespace NexiloFake;

extern "C" {

int32_t ZELM_connect3(const char* server, const char* user, const char* client,
                      const char* password, int32_t port, int32_t connectTimeoutMs,
                      int32_t replyTimeoutMs, int32_t reserved0, int32_t protocolVersion,
                      int32_t reserved1, NexiloHandle* handle, void* reserved2)
{
    const int32_t code = Answer(
        "ZELM_connect3",
        {server ? server : "null", user ? user : "null", client ? client : "null",
         password ? password : "null", std::to_string(port), std::to_string(connectTimeoutMs),
         std::to_string(replyTimeoutMs), std::to_string(reserved0),
         std::to_string(protocolVersion), std::to_string(reserved1), Out(handle),
         Reserved(reserved2)});
    if (code == NEXILO_RESULT_OK && handle != nullptr)
        *handle = static_cast<NexiloHandle>(MakeHandle("server"));
    return code;
}

int32_t ZELM_nexiloShutdown(NexiloHandle handle, void* reserved)
{
    return Answer("ZELM_nexiloShutdown", {Describe(handle), Reserved(reserved)});
}

int32_t INIT_disconnect(NexiloHandle handle, void* reserved)
{
    const int32_t code = Answer("INIT_disconnect", {Describe(handle), Reserved(reserved)});
    ReleaseHandle(handle);
    return code;
}

int32_t INIT_handleIsValid(NexiloHandle handle, void* reserved)
{
    return Answer("INIT_handleIsValid", {Describe(handle), Reserved(reserved)});
}

int32_t INIT_serverIsReady(NexiloHandle handle, void* reserved)
{
    return Answer("INIT_serverIsReady", {Describe(handle), Reserved(reserved)});
}

int32_t FEAT_getFeatureList(NexiloHandle* handle, char*** names, char*** values,
                            int32_t* count, void* reserved)
{
    const int32_t code = Answer("FEAT_getFeatureList", {DescribeAddress(handle), Out(names),
                                                        Out(values), Out(count), Reserved(reserved)});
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
    const int32_t code =
        Answer("LP_openSession", {Describe(handle), Out(session), Reserved(reserved)});
    if (code == NEXILO_RESULT_OK)
        *session = static_cast<NexiloLpSession>(MakeHandle("lp"));
    return code;
}

int32_t LP_enableHiddenLogicalPrinters(NexiloLpSession* session, void* reserved)
{
    return Answer("LP_enableHiddenLogicalPrinters", {DescribeAddress(session), Reserved(reserved)});
}

int32_t LP_getLogicalPrinterAttributesList(NexiloLpSession* session, NexiloAttributes*** sets,
                                           char*** names, int32_t* count, void* reserved)
{
    const int32_t code =
        Answer("LP_getLogicalPrinterAttributesList",
               {DescribeAddress(session), Out(sets), Out(names), Out(count), Reserved(reserved)});
    if (code != NEXILO_RESULT_OK)
        return code;
    const auto& printers = Current().script.logicalPrinters;
    *sets = HandOutSets(printers, "lp.sets");
    *names = HandOutNames(printers, "lp.names");
    *count = static_cast<int32_t>(printers.size());
    return code;
}

int32_t LP_closeSession(NexiloLpSession* session, void* reserved)
{
    const int32_t code = Answer("LP_closeSession", {DescribeAddress(session), Reserved(reserved)});
    if (session != nullptr)
    {
        ReleaseHandle(*session);
        *session = nullptr;
    }
    return code;
}

int32_t RESMAN_openSession(NexiloHandle handle, NexiloResmanSession* session, void* reserved)
{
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
    const int32_t code = Answer("RESMAN_getResourceWithSettingsInContainer",
                                {DescribeAddress(session), container ? container : "null",
                                 Out(names), Out(sets), Out(count), Reserved(reserved)});
    if (code != NEXILO_RESULT_OK)
        return code;
    const Script& script = Current().script;
    *names = script.presetNamesArray ? HandOutNames(script.presets, "preset.names") : nullptr;
    *sets = script.presetSetsArray ? HandOutSets(script.presets, "preset.sets") : nullptr;
    *count = static_cast<int32_t>(script.presets.size());
    return code;
}

int32_t RESMAN_closeSession(NexiloResmanSession* session, void* reserved)
{
    const int32_t code =
        Answer("RESMAN_closeSession", {DescribeAddress(session), Reserved(reserved)});
    if (session != nullptr)
    {
        ReleaseHandle(*session);
        *session = nullptr;
    }
    return code;
}

// The fake does not script discoveries yet; every discovery call reports
// that it is not supported and hands nothing out.
int32_t DISCOV_getCalvexList(int32_t, int32_t, const char*, const char*, int32_t, int32_t,
                             int32_t, NexiloDiscoveredCalvex***, int32_t*, NexiloTicket*)
{
    Answer("DISCOV_getCalvexList", {});
    return NEXILO_RESULT_NOT_SUPPORTED;
}

int32_t NB_checkTicket(NexiloTicket*, float*, void*, void*)
{
    Answer("NB_checkTicket", {});
    return NEXILO_RESULT_NOT_SUPPORTED;
}

int32_t NB_cancel(NexiloTicket*)
{
    Answer("NB_cancel", {});
    return NEXILO_RESULT_NOT_SUPPORTED;
}

int32_t NB_block(NexiloTicket*)
{
    Answer("NB_block", {});
    return NEXILO_RESULT_NOT_SUPPORTED;
}

int32_t NB_destroy(NexiloTicket*)
{
    Answer("NB_destroy", {});
    return NEXILO_RESULT_NOT_SUPPORTED;
}

int32_t NB_zero(NexiloTicket*)
{
    Answer("NB_zero", {});
    return NEXILO_RESULT_NOT_SUPPORTED;
}

int32_t DISCOV_freeDiscoveredCalvexExList(NexiloDiscoveredCalvex**, int32_t, void*)
{
    Answer("DISCOV_freeDiscoveredCalvexExList", {});
    return NEXILO_RESULT_NOT_SUPPORTED;
}

int32_t nexilo_free(void* block)
{
    if (block == nullptr)
    {
        Answer("nexilo_free", {"null"});
        return NEXILO_RESULT_OK;
    }
    const auto label = Untrack(block, BlockKind::Text, "nexilo_free");
    Answer("nexilo_free", {label.value_or("unknown")});
    if (label)
        std::free(block);
    return NEXILO_RESULT_OK;
}

int32_t freeNexiloAttributes(NexiloAttributes* set)
{
    if (set == nullptr)
    {
        Answer("freeNexiloAttributes", {"null"});
        return NEXILO_RESULT_OK;
    }
    const auto label = Untrack(set, BlockKind::AttributeSet, "freeNexiloAttributes");
    Answer("freeNexiloAttributes", {label.value_or("unknown")});
    if (label)
        FreeAttributes(set);
    return NEXILO_RESULT_OK;
}

} // extern "C"

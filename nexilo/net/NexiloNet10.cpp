// The stand-in's nexilo10: the state of a connection made by nexilo_zelm,
// its features and logical printers, and the release of what either library
// hands out. Discovery is in NexiloNetDiscovery.cpp; the connection record
// that arrives as the handle, in NexiloNetConnection.h.
#include "NexiloNetConnection.h"
#include "nexilo10.h"

#include <cstdlib>
#include <string>
#include <vector>

using NexiloNet::CloseSocket;
using NexiloNet::CopyTexts;
using NexiloNet::Exchange;
using NexiloNet::FreeTexts;
using NexiloNet::Guarded;
using NexiloNet::IsLiveConnection;
using NexiloNet::Json;
using NexiloNet::ReadFeatures;

// A session remembers the connection it was opened on and whether hidden printers are asked for;
// hidden starts false and is sent as the hidden field of every printer listing request.
struct nexilo_lp_session
{
    NexiloHandle server = nullptr;
    bool hidden = false;
};

namespace
{

// Every session pointer is checked against this table before it is dereferenced.
NexiloNet::Sessions<nexilo_lp_session> g_sessions;

} // namespace

extern "C" {

// Runs without Guarded, and a second call on the same handle returns NEXILO_RESULT_INVALID_HANDLE
// because the record is no longer live.
int32_t NEXILO_CALL INIT_disconnect(NexiloHandle handle, void*)
{
    if (!IsLiveConnection(handle))
        return NEXILO_RESULT_INVALID_HANDLE;
    CloseSocket(handle);
    // Marking the record released lets TakeConnectionRecord hand it out again; until it is reused,
    // the handle only fails IsLiveConnection.
    NexiloNet::MarkReleased(handle);
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL INIT_handleIsValid(NexiloHandle handle, void*)
{
    return IsLiveConnection(handle) ? NEXILO_RESULT_OK : NEXILO_RESULT_INVALID_HANDLE;
}

int32_t NEXILO_CALL INIT_serverIsReady(NexiloHandle handle, void*)
{
    return Guarded([&] {
        if (!IsLiveConnection(handle))
            return NEXILO_RESULT_INVALID_HANDLE;
        Json reply;
        // The result is the server's own status; no field is demanded of the reply, and a failed
        // exchange closes the socket so later calls report a failed connection.
        return Exchange(handle, {{"op", "ready"}}, reply);
    });
}

int32_t NEXILO_CALL FEAT_getFeatureList(NexiloHandle* handle, char*** names, char*** values,
                                        int32_t* count, void*)
{
    return Guarded([&] {
        if (handle == nullptr || names == nullptr || values == nullptr || count == nullptr)
            return NEXILO_RESULT_INVALID_ARGUMENT;
        if (!IsLiveConnection(*handle))
            return NEXILO_RESULT_INVALID_HANDLE;
        Json reply;
        // Exchange closes the connection when a successful reply lacks the features field.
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
            // ReadFeatures refuses null values, so every value here is set.
            featureValues.push_back(*value);
        }
        char** copiedNames = CopyTexts(featureNames);
        char** copiedValues = CopyTexts(featureValues);
        // When only one copy succeeds it is freed with its full size, and the null one is passed
        // with 0.
        if (copiedNames == nullptr || copiedValues == nullptr)
        {
            FreeTexts(copiedNames, copiedNames ? featureNames.size() : 0);
            FreeTexts(copiedValues, copiedValues ? featureValues.size() : 0);
            return NEXILO_RESULT_OUT_OF_MEMORY;
        }
        *names = copiedNames;
        *values = copiedValues;
        *count = static_cast<int32_t>(featureNames.size());
        // Outputs are written only on success, so the caller's pointers stay untouched on every
        // failure.
        return NEXILO_RESULT_OK;
    });
}

int32_t NEXILO_CALL LP_openSession(NexiloHandle handle, NexiloLpSession* session, void*)
{
    return Guarded([&] { return g_sessions.Open(handle, session); });
}

int32_t NEXILO_CALL LP_enableHiddenLogicalPrinters(NexiloLpSession* session, void*)
{
    // Checked before dereferencing, since a closed or foreign session must not be read.
    if (!g_sessions.IsLive(session))
        return NEXILO_RESULT_INVALID_HANDLE;
    (*session)->hidden = true;
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL LP_getLogicalPrinterAttributesList(NexiloLpSession* session,
                                                       NexiloAttributes*** sets, char*** names,
                                                       int32_t* count, void*)
{
    return Guarded([&] {
        if (sets == nullptr || names == nullptr || count == nullptr)
            return NEXILO_RESULT_INVALID_ARGUMENT;
        if (!g_sessions.IsLive(session))
            return NEXILO_RESULT_INVALID_HANDLE;
        // The hidden flag set by LP_enableHiddenLogicalPrinters travels with the request, and List
        // checks that the session's server is still live.
        return NexiloNet::List((*session)->server,
                               {{"op", "printers"}, {"hidden", (*session)->hidden}}, "printers",
                               names, sets, count);
    });
}

int32_t NEXILO_CALL LP_closeSession(NexiloLpSession* session, void*)
{
    return g_sessions.Close(session);
}

int32_t NEXILO_CALL nexilo_free(void* block)
{
    // Null is accepted, as std::free ignores it.
    std::free(block);
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL freeNexiloAttributes(NexiloAttributes* set)
{
    // A null set is ignored.
    NexiloNet::FreeAttributes(set);
    return NEXILO_RESULT_OK;
}

} // extern "C"

// The second edition's nexilo10: every connection lists the same printers
// and features; a search finds one fixed server at once.
#include "SecondEdition.h"

#include <cstdlib>
#include <cstring>

using SecondEdition::CopyText;
using SecondEdition::Record;

// A logical-printer session keeps the connection it was opened on, so listing calls can record
// that connection's server name; LP_closeSession frees it, INIT_disconnect does not.
struct nexilo_lp_session
{
    NexiloHandle server;
};

namespace
{

// HandOut pairs the i-th printer with the i-th ALWAYS value as its "is public?" attribute, so both
// arrays must hold at least the count passed to it, here 2.
const char* const PRINTERS[] = {"Second Edition Office", "Second Edition Proof"};
const char* const ALWAYS[] = {"yes", "yes"};

} // namespace

extern "C" {

// Reports every handle valid without checking it, only recording the server name copied at
// connect.
int32_t NEXILO_CALL INIT_handleIsValid(NexiloHandle handle, void*)
{
    Record("INIT_handleIsValid", handle->server);
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL INIT_serverIsReady(NexiloHandle handle, void*)
{
    Record("INIT_serverIsReady", handle->server);
    return NEXILO_RESULT_OK;
}

// Releases the handle from ZELM_connect3, so sessions that still point at it must not be listed
// afterwards.
int32_t NEXILO_CALL INIT_disconnect(NexiloHandle handle, void*)
{
    Record("INIT_disconnect", handle->server);
    std::free(handle);
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL FEAT_getFeatureList(NexiloHandle* handle, char*** names, char*** values,
                                        int32_t* count, void*)
{
    // Hands out one pair, UTF8_VERSION set to "2"; the arrays come from calloc and the strings
    // from malloc, so nexilo_free can release each block.
    Record("FEAT_getFeatureList", (*handle)->server);
    *names = static_cast<char**>(std::calloc(1, sizeof(char*)));
    *values = static_cast<char**>(std::calloc(1, sizeof(char*)));
    (*names)[0] = CopyText("UTF8_VERSION");
    (*values)[0] = CopyText("2");
    *count = 1;
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL LP_openSession(NexiloHandle handle, NexiloLpSession* session, void*)
{
    // The session is malloc'd and keeps the handle, which the printer listing follows to name the
    // server.
    Record("LP_openSession", handle->server);
    *session = static_cast<NexiloLpSession>(std::malloc(sizeof(nexilo_lp_session)));
    (*session)->server = handle;
    return NEXILO_RESULT_OK;
}

// Accepted without effect: the listing is the same fixed pair whether or not hidden printers were
// asked for.
int32_t NEXILO_CALL LP_enableHiddenLogicalPrinters(NexiloLpSession*, void*)
{
    Record("LP_enableHiddenLogicalPrinters");
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL LP_getLogicalPrinterAttributesList(NexiloLpSession* session,
                                                       NexiloAttributes*** sets, char*** names,
                                                       int32_t* count, void*)
{
    // Two hops reach the name: first the session's handle, then that handle's server buffer.
    Record("LP_getLogicalPrinterAttributesList", (*session)->server->server);
    SecondEdition::HandOut(PRINTERS, ALWAYS, 2, names, sets, count);
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL LP_closeSession(NexiloLpSession* session, void*)
{
    // Nulling the caller's pointer after free makes a repeated close free a null pointer, which
    // does nothing.
    Record("LP_closeSession");
    std::free(*session);
    *session = nullptr;
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL DISCOV_getCalvexList(int32_t, int32_t, const char* start, const char*,
                                         int32_t, int32_t, int32_t,
                                         NexiloDiscoveredCalvex*** list, int32_t* count,
                                         NexiloTicket*)
{
    // Every filter is ignored, and a null start is logged as "automatic".
    Record("DISCOV_getCalvexList", start ? start : "automatic");
    auto* record =
        static_cast<NexiloDiscoveredCalvex*>(std::calloc(1, sizeof(NexiloDiscoveredCalvex)));
    record->ipAddress = CopyText("127.0.0.200");
    record->name = CopyText("Second Edition Server");
    record->deviceNames = static_cast<char**>(std::calloc(1, sizeof(char*)));
    record->deviceNames[0] = CopyText("Second Edition Device");
    record->deviceCount = 1;
    *list = static_cast<NexiloDiscoveredCalvex**>(std::calloc(1, sizeof(NexiloDiscoveredCalvex*)));
    (*list)[0] = record;
    *count = 1;
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL NB_checkTicket(NexiloTicket*, float* progress, void*, void*)
{
    // Reports the ticket done at once, so a caller polling for progress stops on the first check.
    Record("NB_checkTicket");
    *progress = 100.0f;
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL NB_cancel(NexiloTicket*)
{
    Record("NB_cancel");
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL NB_block(NexiloTicket*)
{
    Record("NB_block");
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL NB_destroy(NexiloTicket*)
{
    Record("NB_destroy");
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL NB_zero(NexiloTicket* ticket)
{
    Record("NB_zero");
    std::memset(ticket, 0, sizeof *ticket);
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL DISCOV_freeDiscoveredCalvexExList(NexiloDiscoveredCalvex** list,
                                                      int32_t count, void*)
{
    Record("DISCOV_freeDiscoveredCalvexExList");
    // Frees in the reverse of how DISCOV_getCalvexList built each record; count and each
    // deviceCount must match what was handed out, and a count of 0 frees only the list.
    for (int32_t i = 0; i < count; ++i)
    {
        std::free(list[i]->ipAddress);
        std::free(list[i]->name);
        for (int32_t d = 0; d < list[i]->deviceCount; ++d)
            std::free(list[i]->deviceNames[d]);
        std::free(list[i]->deviceNames);
        std::free(list[i]);
    }
    std::free(list);
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL nexilo_free(void* block)
{
    std::free(block);
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL freeNexiloAttributes(NexiloAttributes* set)
{
    // A null set is accepted: the loop and the block below are skipped, and free of null does
    // nothing.
    for (int32_t i = 0; set != nullptr && i < set->count; ++i)
    {
        std::free(set->keys[i]);
        std::free(set->values[i]);
    }
    if (set != nullptr)
    {
        std::free(set->keys);
        std::free(set->values);
    }
    std::free(set);
    return NEXILO_RESULT_OK;
}

} // extern "C"

// The second edition's nexilo_zelm: every login succeeds without a network,
// every server has the same presets, one of them not public.
#include "SecondEdition.h"
#include "nexilo_zelm.h"

#include <cstdio>
#include <cstdlib>

using SecondEdition::Record;

// Holds the connection it was opened on; RESMAN_closeSession frees it.
struct nexilo_resman_session
{
    NexiloHandle server;
};

namespace
{

// Paired with PUBLIC through HandOut, so the second preset is marked "no".
const char* const PRESETS[] = {"Second Edition Booklet", "Second Edition Private"};
const char* const PUBLIC[] = {"yes", "no"};

} // namespace

extern "C" {

// Every login succeeds: credentials and numbers are ignored, and the server name is copied into
// the handle's fixed buffer, with snprintf cutting it to fit and ending it with a null. The handle
// is freed by INIT_disconnect.
int32_t NEXILO_CALL ZELM_connect3(const char* server, const char*, const char*, const char*,
                                  int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                  NexiloHandle* handle, void*)
{
    Record("ZELM_connect3", server);
    *handle = static_cast<NexiloHandle>(std::malloc(sizeof(nexilo_server)));
    std::snprintf((*handle)->server, sizeof (*handle)->server, "%s", server);
    return NEXILO_RESULT_OK;
}

// Only records the call; the handle stays allocated until INIT_disconnect.
int32_t NEXILO_CALL ZELM_nexiloShutdown(NexiloHandle handle, void*)
{
    Record("ZELM_nexiloShutdown", handle->server);
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL RESMAN_openSession(NexiloHandle handle, NexiloResmanSession* session, void*)
{
    Record("RESMAN_openSession", handle->server);
    *session = static_cast<NexiloResmanSession>(std::malloc(sizeof(nexilo_resman_session)));
    (*session)->server = handle;
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL RESMAN_getResourceWithSettingsInContainer(NexiloResmanSession* session,
                                                              const char* container,
                                                              char*** names,
                                                              NexiloAttributes*** sets,
                                                              int32_t* count, void*)
{
    // The container is only logged and the session unused, so every container yields the same two
    // presets.
    Record("RESMAN_getResourceWithSettingsInContainer", container);
    (void)session;
    SecondEdition::HandOut(PRESETS, PUBLIC, 2, names, sets, count);
    return NEXILO_RESULT_OK;
}

int32_t NEXILO_CALL RESMAN_closeSession(NexiloResmanSession* session, void*)
{
    Record("RESMAN_closeSession");
    // Nulls the caller's pointer so a repeated close frees null, which does nothing.
    std::free(*session);
    *session = nullptr;
    return NEXILO_RESULT_OK;
}

} // extern "C"

/* Nexilo print-server access, session part: login, shutdown and the
 * resource manager. Results, texts, ownership, the calling convention and
 * how the handle of ZELM_connect3 reaches the other library: nexilo10.h. */
#ifndef NEXILO_ZELM_H
#define NEXILO_ZELM_H

#include "nexilo10.h"

/* Set by the build of nexilo_zelm only. */
#ifdef NEXILO_ZELM_BUILD
#define NEXILO_ZELM_API NEXILO_EXPORT
#else
#define NEXILO_ZELM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The protocol version that ZELM_connect3 speaks. */
#define NEXILO_PROTOCOL_VERSION 1

/* A resource-manager session on a connection; made by RESMAN_openSession,
 * released by RESMAN_closeSession. */
typedef struct nexilo_resman_session* NexiloResmanSession;

/* Connects to the server (IP address or host name) and logs in as user of
 * client with password. port 0 is the library's port; a negative
 * connectTimeoutMs or replyTimeoutMs is the library's default limit for
 * making the connection and for each reply. protocolVersion must be
 * NEXILO_PROTOCOL_VERSION. On success *handle is a new connection, released
 * by INIT_disconnect; on failure *handle is left as it was. */
NEXILO_ZELM_API int32_t NEXILO_CALL ZELM_connect3(const char* server, const char* user,
                                                  const char* client, const char* password,
                                                  int32_t port, int32_t connectTimeoutMs,
                                                  int32_t replyTimeoutMs, int32_t reserved0,
                                                  int32_t protocolVersion, int32_t reserved1,
                                                  NexiloHandle* handle, void* reserved2);

/* Logs out and closes the connection; the handle stays to be released by
 * INIT_disconnect. */
NEXILO_ZELM_API int32_t NEXILO_CALL ZELM_nexiloShutdown(NexiloHandle handle, void* reserved);

NEXILO_ZELM_API int32_t NEXILO_CALL RESMAN_openSession(NexiloHandle handle,
                                                       NexiloResmanSession* session,
                                                       void* reserved);

/* The resources in container (for example "preset") as parallel arrays of
 * *count names and attribute sets, released like a logical-printer listing.
 * On failure nothing is handed out. */
NEXILO_ZELM_API int32_t NEXILO_CALL
RESMAN_getResourceWithSettingsInContainer(NexiloResmanSession* session, const char* container,
                                          char*** names, NexiloAttributes*** sets, int32_t* count,
                                          void* reserved);

/* Releases the session and sets *session to null. */
NEXILO_ZELM_API int32_t NEXILO_CALL RESMAN_closeSession(NexiloResmanSession* session,
                                                        void* reserved);

#ifdef __cplusplus
}
#endif

#endif

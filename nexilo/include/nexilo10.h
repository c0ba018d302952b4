/* Nexilo print-server access, core part: connection state, features,
 * logical printers, discovery and the release of returned memory.
 *
 * Every operation returns a signed 32-bit code, NEXILO_RESULT_OK on success.
 * Texts are narrow, zero-terminated and 8-bit; the library does not
 * interpret their encoding.
 *
 * Ownership: every array, string and attribute set that an operation hands
 * out belongs to the caller, who gives it back through this library only:
 * strings and arrays with nexilo_free, attribute sets with
 * freeNexiloAttributes (which also releases the texts inside the set).
 * A listing is released entry by entry first, then its arrays.
 *
 * The trailing "reserved" arguments are passed as 0 and ignored. */
#ifndef NEXILO10_H
#define NEXILO10_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NEXILO_RESULT_OK 0
#define NEXILO_RESULT_INVALID_ARGUMENT (-1)
#define NEXILO_RESULT_OUT_OF_MEMORY (-2)
#define NEXILO_RESULT_NOT_SUPPORTED (-3)
#define NEXILO_RESULT_ACCESS_DENIED (-5)
#define NEXILO_RESULT_CONNECTION_FAILED (-9)
#define NEXILO_RESULT_TIMEOUT (-10)
#define NEXILO_RESULT_PROTOCOL_ERROR (-11)
#define NEXILO_RESULT_INVALID_HANDLE (-12)
#define NEXILO_RESULT_SERVER_ERROR (-13)

/* A connection to one print server; made by ZELM_connect3, released by
 * INIT_disconnect. */
typedef struct nexilo_server* NexiloHandle;

/* A logical-printer session on a connection; made by LP_openSession,
 * released by LP_closeSession. */
typedef struct nexilo_lp_session* NexiloLpSession;

/* Parallel key and value arrays of count entries. A value may be null. */
typedef struct NexiloAttributes
{
    char** keys;
    char** values;
    void* reserved0;
    void* reserved1;
    int32_t count;
} NexiloAttributes;

/* One print server found by a discovery. */
typedef struct NexiloDiscoveredCalvex
{
    char* ipAddress;
    char* name;
    char** deviceNames;
    void* reserved;
    int32_t deviceCount;
} NexiloDiscoveredCalvex;

/* A non-blocking request in progress; the caller owns the storage and never
 * looks inside. */
typedef struct NexiloTicket
{
    unsigned char opaque[8];
} NexiloTicket;

/* NEXILO_RESULT_OK while handle is a live connection of this library. */
int32_t INIT_handleIsValid(NexiloHandle handle, void* reserved);

/* Asks the server whether it still answers; NEXILO_RESULT_CONNECTION_FAILED
 * when the connection is lost. */
int32_t INIT_serverIsReady(NexiloHandle handle, void* reserved);

/* Closes the connection and releases the handle, which must not be used
 * again. */
int32_t INIT_disconnect(NexiloHandle handle, void* reserved);

/* The server's features as parallel name and value arrays of *count entries.
 * The caller releases every name and value, then both arrays, with
 * nexilo_free. On failure nothing is handed out. */
int32_t FEAT_getFeatureList(NexiloHandle* handle, char*** names, char*** values,
                            int32_t* count, void* reserved);

int32_t LP_openSession(NexiloHandle handle, NexiloLpSession* session, void* reserved);

/* Includes hidden logical printers in later listings of the session. */
int32_t LP_enableHiddenLogicalPrinters(NexiloLpSession* session, void* reserved);

/* The logical printers as parallel arrays of *count attribute sets and
 * names. The caller releases every set with freeNexiloAttributes and every
 * name with nexilo_free, then both arrays with nexilo_free. On failure
 * nothing is handed out. */
int32_t LP_getLogicalPrinterAttributesList(NexiloLpSession* session, NexiloAttributes*** sets,
                                           char*** names, int32_t* count, void* reserved);

/* Releases the session and sets *session to null. */
int32_t LP_closeSession(NexiloLpSession* session, void* reserved);

/* Starts a search for print servers from the fixed version 6 of the search,
 * over the address range from start to end (both null: the automatic
 * search). *list and *count are filled in when the search has finished;
 * the result is released with DISCOV_freeDiscoveredCalvexExList. */
int32_t DISCOV_getCalvexList(int32_t version, int32_t reserved0, const char* start,
                             const char* end, int32_t reserved1, int32_t reserved2,
                             int32_t reserved3, NexiloDiscoveredCalvex*** list,
                             int32_t* count, NexiloTicket* ticket);

/* Stores the request's progress in percent into *progress. */
int32_t NB_checkTicket(NexiloTicket* ticket, float* progress, void* reserved0,
                       void* reserved1);
int32_t NB_cancel(NexiloTicket* ticket);
int32_t NB_block(NexiloTicket* ticket);
int32_t NB_destroy(NexiloTicket* ticket);
int32_t NB_zero(NexiloTicket* ticket);

int32_t DISCOV_freeDiscoveredCalvexExList(NexiloDiscoveredCalvex** list, int32_t count,
                                          void* reserved);

/* Releases one string or array handed out by this library; null is
 * ignored. */
int32_t nexilo_free(void* block);

/* Releases one attribute set with its arrays and texts; null is ignored. */
int32_t freeNexiloAttributes(NexiloAttributes* set);

#ifdef __cplusplus
}
#endif

#endif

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
 * The trailing "reserved" arguments are passed as 0 and ignored.
 *
 * The access layer is two shared libraries, nexilo10 (this header) and
 * nexilo_zelm (nexilo_zelm.h), each exporting exactly its own operations
 * under their plain C names and nothing else. A connection made by
 * ZELM_connect3 is used by the INIT_, FEAT_ and LP_ operations of this
 * library: everything both need travels in the handle, which the program
 * passes from one library to the other, so neither exports anything for the
 * other. (The stand-in links one internal static library into both; the
 * handle is a connection record of that library, which stays allocated
 * once handed out, so that both can tell a released handle from a live one.)
 *
 * This header is the one place that states what the program expects of the
 * binaries beside it: the calling convention (NEXILO_CALL) and the layout of
 * the records it reads (the assertions at the end), for 32-bit builds, as the
 * maker's libraries are, and for 64-bit ones. */
#ifndef NEXILO10_H
#define NEXILO10_H

#include <stddef.h>
#include <stdint.h>

/* The C calling convention with undecorated names: __cdecl on 32-bit
 * Windows, where other conventions exist; 64-bit Windows and Linux have
 * one convention only. */
#if defined(_WIN32) && !defined(_WIN64)
#define NEXILO_CALL __cdecl
#else
#define NEXILO_CALL
#endif

/* NEXILO_EXPORT marks an operation in its own library's build, which hides
 * everything else. Users see a plain declaration, resolved by the import
 * library (Windows) or the dynamic linker, or by a static implementation
 * such as the tests' fake. */
#if defined(_WIN32)
#define NEXILO_EXPORT __declspec(dllexport)
#else
#define NEXILO_EXPORT __attribute__((visibility("default")))
#endif

/* Set by the build of nexilo10 only. */
#ifdef NEXILO10_BUILD
#define NEXILO10_API NEXILO_EXPORT
#else
#define NEXILO10_API
#endif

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

/* The stand-in's own code, which no other result takes: its NB_checkTicket
 * gives it once it has given up a running search (it found no socket for
 * its probes), with the progress at 100 and no list. The maker's library
 * may answer NB_checkTicket with other nonzero codes while its search goes
 * on; they mean nothing, and only the progress counts. */
#define NEXILO_RESULT_SEARCH_GIVEN_UP (-1000)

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
NEXILO10_API int32_t NEXILO_CALL INIT_handleIsValid(NexiloHandle handle, void* reserved);

/* Asks the server whether it still answers; NEXILO_RESULT_CONNECTION_FAILED
 * when the connection is lost. */
NEXILO10_API int32_t NEXILO_CALL INIT_serverIsReady(NexiloHandle handle, void* reserved);

/* Closes the connection and releases the handle, which must not be used
 * again. */
NEXILO10_API int32_t NEXILO_CALL INIT_disconnect(NexiloHandle handle, void* reserved);

/* The server's features as parallel name and value arrays of *count entries.
 * The caller releases every name and value, then both arrays, with
 * nexilo_free. On failure nothing is handed out. */
NEXILO10_API int32_t NEXILO_CALL FEAT_getFeatureList(NexiloHandle* handle, char*** names,
                                                     char*** values, int32_t* count,
                                                     void* reserved);

NEXILO10_API int32_t NEXILO_CALL LP_openSession(NexiloHandle handle, NexiloLpSession* session,
                                                void* reserved);

/* Includes hidden logical printers in later listings of the session. */
NEXILO10_API int32_t NEXILO_CALL LP_enableHiddenLogicalPrinters(NexiloLpSession* session,
                                                                void* reserved);

/* The logical printers as parallel arrays of *count attribute sets and
 * names. The caller releases every set with freeNexiloAttributes and every
 * name with nexilo_free, then both arrays with nexilo_free. On failure
 * nothing is handed out. */
NEXILO10_API int32_t NEXILO_CALL LP_getLogicalPrinterAttributesList(NexiloLpSession* session,
                                                                    NexiloAttributes*** sets,
                                                                    char*** names, int32_t* count,
                                                                    void* reserved);

/* Releases the session and sets *session to null. */
NEXILO10_API int32_t NEXILO_CALL LP_closeSession(NexiloLpSession* session, void* reserved);

/* Starts a search for print servers from the fixed version 6 of the search,
 * over the address range from start to end (both null: the automatic
 * search). *list and *count are filled in when the search has finished;
 * the result is released with DISCOV_freeDiscoveredCalvexExList. */
NEXILO10_API int32_t NEXILO_CALL DISCOV_getCalvexList(int32_t version, int32_t reserved0,
                                                      const char* start, const char* end,
                                                      int32_t reserved1, int32_t reserved2,
                                                      int32_t reserved3,
                                                      NexiloDiscoveredCalvex*** list,
                                                      int32_t* count, NexiloTicket* ticket);

/* Stores the request's progress in percent into *progress. The result is
 * to be ignored, except NEXILO_RESULT_SEARCH_GIVEN_UP from the stand-in. */
NEXILO10_API int32_t NEXILO_CALL NB_checkTicket(NexiloTicket* ticket, float* progress,
                                                void* reserved0, void* reserved1);
NEXILO10_API int32_t NEXILO_CALL NB_cancel(NexiloTicket* ticket);
NEXILO10_API int32_t NEXILO_CALL NB_block(NexiloTicket* ticket);
NEXILO10_API int32_t NEXILO_CALL NB_destroy(NexiloTicket* ticket);
NEXILO10_API int32_t NEXILO_CALL NB_zero(NexiloTicket* ticket);

NEXILO10_API int32_t NEXILO_CALL DISCOV_freeDiscoveredCalvexExList(NexiloDiscoveredCalvex** list,
                                                                   int32_t count, void* reserved);

/* Releases one string or array handed out by this library; null is
 * ignored. */
NEXILO10_API int32_t NEXILO_CALL nexilo_free(void* block);

/* Releases one attribute set with its arrays and texts; null is ignored. */
NEXILO10_API int32_t NEXILO_CALL freeNexiloAttributes(NexiloAttributes* set);

#ifdef __cplusplus
}
#endif

/* The layouts of the records that cross the boundary. The 32-bit offsets are
 * those of the maker's libraries; a 64-bit build has the same fields in the
 * same order at its own pointer size. */
#ifdef __cplusplus
#define NEXILO_LAYOUT(condition) static_assert(condition, #condition)
#else
#define NEXILO_LAYOUT(condition) _Static_assert(condition, #condition)
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
NEXILO_LAYOUT(offsetof(NexiloAttributes, keys) == 0);
NEXILO_LAYOUT(offsetof(NexiloAttributes, values) == 4);
NEXILO_LAYOUT(offsetof(NexiloAttributes, reserved0) == 8);
NEXILO_LAYOUT(offsetof(NexiloAttributes, reserved1) == 12);
NEXILO_LAYOUT(offsetof(NexiloAttributes, count) == 16);
NEXILO_LAYOUT(sizeof(NexiloAttributes) == 20);
NEXILO_LAYOUT(offsetof(NexiloDiscoveredCalvex, ipAddress) == 0);
NEXILO_LAYOUT(offsetof(NexiloDiscoveredCalvex, name) == 4);
NEXILO_LAYOUT(offsetof(NexiloDiscoveredCalvex, deviceNames) == 8);
NEXILO_LAYOUT(offsetof(NexiloDiscoveredCalvex, reserved) == 12);
NEXILO_LAYOUT(offsetof(NexiloDiscoveredCalvex, deviceCount) == 16);
NEXILO_LAYOUT(sizeof(NexiloDiscoveredCalvex) == 20);
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
NEXILO_LAYOUT(offsetof(NexiloAttributes, keys) == 0);
NEXILO_LAYOUT(offsetof(NexiloAttributes, values) == 8);
NEXILO_LAYOUT(offsetof(NexiloAttributes, reserved0) == 16);
NEXILO_LAYOUT(offsetof(NexiloAttributes, reserved1) == 24);
NEXILO_LAYOUT(offsetof(NexiloAttributes, count) == 32);
NEXILO_LAYOUT(sizeof(NexiloAttributes) == 40);
NEXILO_LAYOUT(offsetof(NexiloDiscoveredCalvex, ipAddress) == 0);
NEXILO_LAYOUT(offsetof(NexiloDiscoveredCalvex, name) == 8);
NEXILO_LAYOUT(offsetof(NexiloDiscoveredCalvex, deviceNames) == 16);
NEXILO_LAYOUT(offsetof(NexiloDiscoveredCalvex, reserved) == 24);
NEXILO_LAYOUT(offsetof(NexiloDiscoveredCalvex, deviceCount) == 32);
NEXILO_LAYOUT(sizeof(NexiloDiscoveredCalvex) == 40);
#else
#error "the records are laid out for 32-bit and 64-bit pointers only"
#endif
/* The caller's storage of a request and the numbers, the same at both
 * widths. */
NEXILO_LAYOUT(sizeof(NexiloTicket) == 8);
NEXILO_LAYOUT(sizeof(int32_t) == 4 && sizeof(float) == 4);

#endif

/* The access libraries' interface at run time, as the program of this width
 * sees it: prints the layout of the records that cross the interface, then
 * logs in to a print server through nexilo_zelm, lists its logical printers
 * through nexilo10 and its presets through nexilo_zelm (attribute sets
 * filled in by the library, read here), and searches an address range
 * through nexilo10 (discovery records). A caller and a library that
 * disagreed on the calling convention or a layout would print wrong names
 * or crash. The checking script compares the lines with the layout that the
 * maker's 32-bit libraries have.
 *
 *   nexilo_abi_probe SERVER USER CLIENT PASSWORD FIRST LAST
 *
 * Exits 0 when every call succeeded. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include "nexilo10.h"
#include "nexilo_zelm.h"

static int failed(const char* call, int32_t code)
{
    printf("failed %s %d\n", call, (int)code);
    return 1;
}

static void print_layout(void)
{
    printf("layout pointer %u\n", (unsigned)sizeof(void*));
    printf("layout NexiloAttributes %u keys %u values %u reserved0 %u reserved1 %u count %u\n",
           (unsigned)sizeof(NexiloAttributes), (unsigned)offsetof(NexiloAttributes, keys),
           (unsigned)offsetof(NexiloAttributes, values),
           (unsigned)offsetof(NexiloAttributes, reserved0),
           (unsigned)offsetof(NexiloAttributes, reserved1),
           (unsigned)offsetof(NexiloAttributes, count));
    printf("layout NexiloDiscoveredCalvex %u ipAddress %u name %u deviceNames %u reserved %u "
           "deviceCount %u\n",
           (unsigned)sizeof(NexiloDiscoveredCalvex),
           (unsigned)offsetof(NexiloDiscoveredCalvex, ipAddress),
           (unsigned)offsetof(NexiloDiscoveredCalvex, name),
           (unsigned)offsetof(NexiloDiscoveredCalvex, deviceNames),
           (unsigned)offsetof(NexiloDiscoveredCalvex, reserved),
           (unsigned)offsetof(NexiloDiscoveredCalvex, deviceCount));
    printf("layout NexiloTicket %u\n", (unsigned)sizeof(NexiloTicket));
}

/* One line per entry: its kind, its name and its attributes as key=value. */
static void print_entries(const char* kind, char** names, NexiloAttributes** sets, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        printf("%s %s", kind, names[i]);
        for (int32_t k = 0; k < sets[i]->count; ++k)
            printf(" %s=%s", sets[i]->keys[k], sets[i]->values[k] ? sets[i]->values[k] : "(null)");
        printf("\n");
        freeNexiloAttributes(sets[i]);
        nexilo_free(names[i]);
    }
    nexilo_free(sets);
    nexilo_free(names);
}

static int list_printers(NexiloHandle handle)
{
    NexiloLpSession session = NULL;
    int32_t code = LP_openSession(handle, &session, NULL);
    if (code != NEXILO_RESULT_OK)
        return failed("LP_openSession", code);
    NexiloAttributes** sets = NULL;
    char** names = NULL;
    int32_t count = 0;
    code = LP_getLogicalPrinterAttributesList(&session, &sets, &names, &count, NULL);
    if (code == NEXILO_RESULT_OK)
        print_entries("printer", names, sets, count);
    LP_closeSession(&session, NULL);
    return code == NEXILO_RESULT_OK ? 0 : failed("LP_getLogicalPrinterAttributesList", code);
}

static int list_presets(NexiloHandle handle)
{
    NexiloResmanSession session = NULL;
    int32_t code = RESMAN_openSession(handle, &session, NULL);
    if (code != NEXILO_RESULT_OK)
        return failed("RESMAN_openSession", code);
    NexiloAttributes** sets = NULL;
    char** names = NULL;
    int32_t count = 0;
    code = RESMAN_getResourceWithSettingsInContainer(&session, "preset", &names, &sets, &count, NULL);
    if (code == NEXILO_RESULT_OK)
        print_entries("preset", names, sets, count);
    RESMAN_closeSession(&session, NULL);
    return code == NEXILO_RESULT_OK ? 0 : failed("RESMAN_getResourceWithSettingsInContainer", code);
}

static int search(const char* first, const char* last)
{
    NexiloDiscoveredCalvex** list = NULL;
    int32_t count = 0;
    NexiloTicket ticket;
    NB_zero(&ticket);
    int32_t code = DISCOV_getCalvexList(6, 0, first, last, 0, 0, 0, &list, &count, &ticket);
    if (code == NEXILO_RESULT_OK)
        code = NB_block(&ticket);
    /* The finished search hands its list over when asked for its progress. */
    float progress = 0;
    if (code == NEXILO_RESULT_OK)
        code = NB_checkTicket(&ticket, &progress, NULL, NULL);
    if (code != NEXILO_RESULT_OK)
    {
        NB_destroy(&ticket);
        return failed("DISCOV_getCalvexList", code);
    }
    for (int32_t i = 0; i < count; ++i)
    {
        printf("found %s %s", list[i]->ipAddress, list[i]->name);
        for (int32_t d = 0; d < list[i]->deviceCount; ++d)
            printf(" device=%s", list[i]->deviceNames[d]);
        printf("\n");
    }
    DISCOV_freeDiscoveredCalvexExList(list, count, NULL);
    NB_destroy(&ticket);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 7)
    {
        fprintf(stderr, "usage: nexilo_abi_probe SERVER USER CLIENT PASSWORD FIRST LAST\n");
        return 2;
    }
    print_layout();
    NexiloHandle handle = NULL;
    const int32_t code = ZELM_connect3(argv[1], argv[2], argv[3], argv[4], 0, -1, -1, 0,
                                       NEXILO_PROTOCOL_VERSION, 0, &handle, NULL);
    if (code != NEXILO_RESULT_OK)
        return failed("ZELM_connect3", code);
    int status = list_printers(handle) | list_presets(handle);
    ZELM_nexiloShutdown(handle, NULL);
    INIT_disconnect(handle, NULL);
    status |= search(argv[5], argv[6]);
    fflush(stdout);
    return status;
}

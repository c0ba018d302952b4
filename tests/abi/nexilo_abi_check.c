/* Compiled, never run: the access libraries' headers with their layout
 * assertions, for the width of the Windows compiler at hand (32-bit is the
 * maker's), in C and in C++, as the program and as each library's own build
 * see them (scripts/check-32bit). */
#include "nexilo_zelm.h"

/* The declared convention is the C one: pointers of that convention take
 * the operations of both libraries, which a __stdcall declaration would
 * refuse on 32-bit Windows. */
typedef int32_t(__cdecl* Release)(void*);
typedef int32_t(__cdecl* OnConnection)(NexiloHandle, void*);

const Release nexilo_release = nexilo_free;
const OnConnection nexilo_on_connection[] = {INIT_disconnect, INIT_handleIsValid,
                                             INIT_serverIsReady, ZELM_nexiloShutdown};

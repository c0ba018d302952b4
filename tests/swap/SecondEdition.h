// A second edition of the two access libraries, built under the same names
// as the stand-in to be put in its place in a copied program folder: it
// answers every server with a fixed list of names and reaches no network.
// What both halves share is in the handle, as in any edition. Each call is
// appended as one line to the file that NEXILO_SECOND_EDITION_CALLS names,
// so that a test sees which libraries the program really called.
#pragma once

#include "nexilo10.h"

#include <cstdint>

struct nexilo_server
{
    // The server text of the login, the only thing the halves share.
    char server[256];
};

namespace SecondEdition
{

// Appends operation (and detail, when given) as one line to the record.
void Record(const char* operation, const char* detail = nullptr);

char* CopyText(const char* text);

// Hands out texts as parallel name and attribute-set arrays, with the one
// attribute "is public?" set to the given flags.
void HandOut(const char* const* texts, const char* const* isPublic, int32_t count, char*** names,
             NexiloAttributes*** sets, int32_t* outCount);

} // namespace SecondEdition

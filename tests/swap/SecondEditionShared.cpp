/*
 * Helpers for the fake libraries: calls are appended to a log file, and every string and array the
 * fakes hand out is built with malloc or calloc so their free functions can release it.
 */
#include "SecondEdition.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace SecondEdition
{

void Record(const char* operation, const char* detail)
{
    // Without the variable, recording is off.
    const char* path = std::getenv("NEXILO_SECOND_EDITION_CALLS");
    if (path == nullptr)
        return;
    // Reopening the file on each call lets each line reach it before the next call; a file that
    // cannot be opened is skipped.
    if (FILE* record = std::fopen(path, "a"))
    {
        std::fprintf(record, detail ? "%s %s\n" : "%s\n", operation, detail);
        std::fclose(record);
    }
}

char* CopyText(const char* text)
{
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    std::memcpy(copy, text, size);
    return copy;
}

// Each of count entries gets a copied name and a one-pair set mapping "is public?" to isPublic[i].
void HandOut(const char* const* texts, const char* const* isPublic, int32_t count, char*** names,
             NexiloAttributes*** sets, int32_t* outCount)
{
    *names = static_cast<char**>(std::calloc(count, sizeof(char*)));
    *sets = static_cast<NexiloAttributes**>(std::calloc(count, sizeof(NexiloAttributes*)));
    for (int32_t i = 0; i < count; ++i)
    {
        (*names)[i] = CopyText(texts[i]);
        auto* set = static_cast<NexiloAttributes*>(std::calloc(1, sizeof(NexiloAttributes)));
        set->keys = static_cast<char**>(std::calloc(1, sizeof(char*)));
        set->values = static_cast<char**>(std::calloc(1, sizeof(char*)));
        set->keys[0] = CopyText("is public?");
        set->values[0] = CopyText(isPublic[i]);
        set->count = 1;
        (*sets)[i] = set;
    }
    *outCount = count;
}

} // namespace SecondEdition

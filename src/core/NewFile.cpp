// The names of NewFile's temporaries, the same on every system.
#include "NewFile.h"

#include "PlatformSystem.h"

#include <atomic>
#include <cstring>

namespace
{

const char TEMPORARY_PREFIX[] = ".orvane-";

const char TEMPORARY_SUFFIX[] = ".tmp";

} // namespace

namespace Platform
{

std::string Temporaries::NewName()
{
    // The counter makes the names of one process differ.
    static std::atomic<unsigned> counter{0};
    return TEMPORARY_PREFIX + std::to_string(System::ProcessId()) + "-" + std::to_string(counter++) +
           TEMPORARY_SUFFIX;
}

bool Temporaries::IsTemporaryName(const char* name)
{
    const size_t length = std::strlen(name);
    const size_t prefix = sizeof TEMPORARY_PREFIX - 1;
    const size_t suffix = sizeof TEMPORARY_SUFFIX - 1;
    if (length <= prefix + suffix || std::strncmp(name, TEMPORARY_PREFIX, prefix) != 0 ||
        std::strcmp(name + length - suffix, TEMPORARY_SUFFIX) != 0)
        return false;
    for (size_t i = prefix; i < length - suffix; ++i)
        if (!(name[i] >= '0' && name[i] <= '9') && name[i] != '-')
            return false;
    return true;
}

} // namespace Platform

// The log's thread id and local time on Linux.
#include "LogStamp.h"

#include <unistd.h>

namespace Platform
{

long CurrentThreadId()
{
    return static_cast<long>(gettid());
}

std::tm LocalTime(std::time_t moment)
{
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

} // namespace Platform

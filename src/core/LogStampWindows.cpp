// The log's thread id and local time on Windows.
#include "LogStamp.h"

#include <windows.h>

namespace Platform
{

long CurrentThreadId()
{
    return static_cast<long>(GetCurrentThreadId());
}

std::tm LocalTime(std::time_t moment)
{
    std::tm local{};
    localtime_s(&local, &moment);
    return local;
}

} // namespace Platform

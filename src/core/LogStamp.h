// What the log's line stamps take from the system: the thread's id and the
// local time (LogStampPosix.cpp or LogStampWindows.cpp).
#pragma once

#include <ctime>

namespace Platform
{

// The kernel's id of the calling thread, as the log writes it.
long CurrentThreadId();

// The local time of moment; safe to call from any thread.
std::tm LocalTime(std::time_t moment);

} // namespace Platform

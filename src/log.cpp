/*
 * Appends levelled, timestamped lines to one log file, opening it afresh for each line and moving
 * it to a ".Bak" backup once it reaches LOG_SIZE_LIMIT bytes. InitLog sets the path and threshold,
 * WriteLog writes under one mutex so that lines from different threads do not interleave, and
 * CloseLog stops writing until the next InitLog.
 */
#include "log.h"

#include "Platform.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>

namespace
{

// -1 means closed: WriteLog writes nothing and InitLog may take a new path; otherwise it is the
// highest level written.
std::atomic<int> s_threshold{-1};
std::filesystem::path s_logPath;
std::mutex s_lock;

const char* const LEVEL_TAGS[] = {
    "[emerg] ", "[alert] ", "[crit] ", "[err] ",
    "[warning] ", "[notice] ", "[info] ", "[debug] ",
};

// The 24-character local time "Mon Dec 07 06:25:27 2026", with English
// names whatever the process locale says.
std::string TimeText()
{
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", DAYS[local.tm_wday],
                  MONTHS[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, local.tm_year + 1900);
    return text;
}

// Moves a full log to its backup. A rename never loses the log: if it fails,
// the current file is simply appended to.
void RotateLog()
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(s_logPath, error);
    // A missing file reports an error and is left alone; the next fopen creates it.
    if (error || size < LOG_SIZE_LIMIT)
        return;
    std::filesystem::path backup = s_logPath;
    backup += ".Bak";
    std::filesystem::rename(s_logPath, backup, error);
}

} // namespace

void InitLog(const std::filesystem::path& path, int level)
{
    // While the log is open a second InitLog is ignored, as is a negative level, so the first path
    // stays until CloseLog.
    if (s_threshold >= 0 || level < 0)
        return;
    s_logPath = path;
    s_threshold = level;
}

void WriteLog(const char* /*file*/, int /*line*/, int level, const char* format, ...)
{
    if (s_threshold < 0 || format == nullptr || level > s_threshold)
        return;

    std::lock_guard<std::mutex> guard(s_lock);
    RotateLog();
    std::FILE* out = std::fopen(s_logPath.c_str(), "a");
    if (out == nullptr)
        return;
    std::fprintf(out, "[%s] [%ld] ", TimeText().c_str(), Platform::CurrentThreadId());
    // A level outside LOG_EMERG..LOG_DEBUG gets no tag but its message is still written.
    if (level >= LOG_EMERG && level <= LOG_DEBUG)
        std::fputs(LEVEL_TAGS[level], out);
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fputc('\n', out);
    std::fclose(out);
}

void CloseLog()
{
    if (s_threshold >= 0)
        s_threshold = -1;
}

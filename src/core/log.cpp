#include "log.h"

#include "FileCalls.h"
#include "FileNames.h"
#include "LogStamp.h"
#include "ProgramFolders.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>

namespace
{

const char* const SOURCE = "src/log";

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
    const std::tm local = Platform::LocalTime(now);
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
    if (error || size < LOG_SIZE_LIMIT)
        return;
    std::filesystem::path backup = s_logPath;
    backup += ".Bak";
    Platform::MoveReplacing(s_logPath, backup);
}

// The whole line, so that it reaches the file in one write: a kill during
// the write of a long line cannot leave half of it.
std::string LineText(int level, const char* format, va_list args)
{
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[%s] [%ld] ", TimeText().c_str(),
                  Platform::CurrentThreadId());
    std::string line = prefix;
    if (level >= LOG_EMERG && level <= LOG_DEBUG)
        line += LEVEL_TAGS[level];

    va_list measuring;
    va_copy(measuring, args);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length > 0)
    {
        const size_t start = line.size();
        line.resize(start + static_cast<size_t>(length) + 1);
        std::vsnprintf(&line[start], static_cast<size_t>(length) + 1, format, args);
        line.resize(start + static_cast<size_t>(length));
    }
    // Lines end as text files do on the platform.
    line += Platform::LINE_END;
    return line;
}

} // namespace

void WriteProgramLayout()
{
    const Platform::Folders& folders = Platform::ProgramFolders();
    const std::string configuration = folders.configuration.utf8_string();
    const std::string data = folders.masters.utf8_string();
    const std::string templates = folders.templates.utf8_string();
    switch (folders.layout)
    {
    case Platform::Layout::Portable:
        WriteLog(SOURCE, __LINE__, LOG_INFO, "Portable layout: everything in %s",
                 Platform::ProgramFolder().utf8_string().c_str());
        break;
    case Platform::Layout::PortableReadOnly:
        WriteLog(SOURCE, __LINE__, LOG_INFO,
                 "Portable layout in a folder this user cannot write: data in %s, configuration in %s, "
                 "templates in %s",
                 data.c_str(), configuration.c_str(), templates.c_str());
        break;
    case Platform::Layout::Installed:
        WriteLog(SOURCE, __LINE__, LOG_INFO, "Installed layout: configuration in %s, data in %s, templates in %s",
                 configuration.c_str(), data.c_str(), templates.c_str());
        break;
    }
}

void InitLog(const std::filesystem::path& path, int level)
{
    if (s_threshold >= 0 || level < 0)
        return;
    s_logPath = path;
    s_threshold = level;
}

void WriteLog(const char* /*file*/, int /*line*/, int level, const char* format, ...)
{
    if (s_threshold < 0 || format == nullptr || level > s_threshold)
        return;

    va_list args;
    va_start(args, format);
    const std::string line = LineText(level, format, args);
    va_end(args);

    std::lock_guard<std::mutex> guard(s_lock);
    RotateLog();
    // One write call; a line that cannot be written is lost.
    Platform::AppendToFile(s_logPath, line);
}

void CloseLog()
{
    if (s_threshold >= 0)
        s_threshold = -1;
}

void StartProgramLog()
{
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start InitLogging");
    const Platform::Folders& folders = Platform::ProgramFolders();
    // A log folder that cannot be made only loses the log, quietly.
    Platform::MakeFolder(folders.log);
    InitLog(Platform::FilePath(folders.log + "OrvaneTickets.log"), LOG_DEBUG);
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End InitLogging");
}

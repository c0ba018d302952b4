// The program's log: one append-only text file with syslog-style levels.
// Every accepted line is written and flushed to disk on its own, so the file
// is complete after each line; a file that reaches 100 MiB is moved to a
// single "<log>.Bak" backup before the next line.
#pragma once

#include <cstdint>
#include <filesystem>

enum LogLevel
{
    LOG_EMERG = 0,
    LOG_ALERT = 1,
    LOG_CRIT = 2,
    LOG_ERR = 3,
    LOG_WARNING = 4,
    LOG_NOTICE = 5,
    LOG_INFO = 6,
    LOG_DEBUG = 7
};

// Size at which the log is moved to its backup before the next line.
constexpr std::uintmax_t LOG_SIZE_LIMIT = 104857600;

// Opens the log at path with the highest level to write. Ignored while the
// log is open, and when level is negative.
void InitLog(const std::filesystem::path& path, int level);

// Appends one line "[<time>] [<thread id>] [<tag>] <message>". file and line
// name the caller and are not written. Dropped while the log is closed, when
// format is null, or when level is above the threshold.
void WriteLog(const char* file, int line, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Closes the log; every later line is dropped until the next InitLog.
void CloseLog();

// Starts the log in the layout's Log folder; the main dialog's InitLogging
// and the command line start the log with it.
void StartProgramLog();

// Writes where this run reads and writes its files, for whoever reads the
// log: after the start-up's own lines, so that it splits none of them.
void WriteProgramLayout();

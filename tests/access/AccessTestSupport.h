// Shared by the access tests: Nexilo's process-wide state, the server
// password of the test program's Config.xml, and the log file as lines.
#pragma once

#include "Nexilo.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Reaches Nexilo's static state, which no operation resets.
struct NexiloTestAccess
{
    // Back to the state of a freshly started program. Does not release a
    // connection; the library under test owns that.
    static void Reset();

    static int32_t LastErrorCode();
    static void SetLastErrorCode(int32_t code);
    static int32_t Utf8Version();
    static bool Utf8Capable();
};

// Writes Configuration/Config.xml of the test program's folder, with a
// "ServerPassword" element unless password is nullopt, and loads it.
void LoadConfiguration(const std::optional<std::string>& password);

// The program's log, written to a fresh temporary file for one test.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Each line without its time and thread: "[debug] Start ...".
    std::vector<std::string> Lines() const;

    // The same, without the lines that contain fragment.
    std::vector<std::string> LinesWithout(const std::string& fragment) const;

    // The whole file as written.
    std::string Text() const;

private:
    std::filesystem::path m_folder;
};

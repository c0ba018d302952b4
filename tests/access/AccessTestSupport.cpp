#include "AccessTestSupport.h"

#include "ParseXML.h"
#include "ProgramFolders.h"
#include "log.h"

#include <gtest/gtest.h>

#include <wx/utils.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

void NexiloTestAccess::Reset()
{
    Nexilo::m_pServerHandle = nullptr;
    Nexilo::m_lastErrorCode = NEXILO_RESULT_OK;
    Nexilo::m_utf8Version = 0;
    Nexilo::m_bUtf8Capable = false;
    Nexilo::m_logicalPrinterSession = nullptr;
    Nexilo::m_pLogicalPrinterAttributes = nullptr;
    Nexilo::m_pLogicalPrinterNames = nullptr;
    Nexilo::m_logicalPrinterCount = 0;
}

int32_t NexiloTestAccess::LastErrorCode()
{
    return Nexilo::m_lastErrorCode;
}

void NexiloTestAccess::SetLastErrorCode(int32_t code)
{
    Nexilo::m_lastErrorCode = code;
}

int32_t NexiloTestAccess::Utf8Version()
{
    return Nexilo::m_utf8Version;
}

bool NexiloTestAccess::Utf8Capable()
{
    return Nexilo::m_bUtf8Capable;
}

void LoadConfiguration(const std::optional<std::string>& password)
{
    const std::filesystem::path folder =
        std::filesystem::path(Platform::ProgramFolder().utf8_string()) / "Configuration";
    std::filesystem::create_directories(folder);
#ifndef _WIN32
    // ctest runs the tests of one program side by side in the same folder:
    // the write and the load happen under a lock, and the loaded password
    // stays in the process whatever the others write later. (The Windows
    // build runs each test program as one ctest test.)
    const int lock = open((folder / "Config.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    flock(lock, LOCK_EX);
#endif
    {
        std::ofstream file(folder / "Config.xml", std::ios::trunc);
        file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n"
             << "  <JDFTemplateFolderPath>Location</JDFTemplateFolderPath>\n";
        if (password)
            file << "  <ServerPassword>" << *password << "</ServerPassword>\n";
        file << "</Configuration>\n";
    }
    const bool loaded = ParseXML::LoadSaveConfigurationFile(true);
#ifndef _WIN32
    close(lock);
#endif
    ASSERT_TRUE(loaded);
}

LogCapture::LogCapture()
{
    // A folder of this capture's own: named by process and counter, taken
    // only when it did not exist yet.
    static std::atomic<unsigned> counter{0};
    do
    {
        m_folder = std::filesystem::temp_directory_path() /
                   ("orvane-access-" + std::to_string(wxGetProcessId()) + "-" + std::to_string(counter++));
    } while (!std::filesystem::create_directory(m_folder));
    InitLog(m_folder / "OrvaneTickets.log", LOG_DEBUG);
}

LogCapture::~LogCapture()
{
    CloseLog();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string LogCapture::Text() const
{
    std::ifstream file(m_folder / "OrvaneTickets.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> LogCapture::Lines() const
{
    return LinesWithout(std::string());
}

std::vector<std::string> LogCapture::LinesWithout(const std::string& fragment) const
{
    std::vector<std::string> lines;
    std::istringstream text(Text());
    for (std::string line; std::getline(text, line);)
    {
        // "[time] [thread] [level] message": keep from the level on.
        const std::size_t thread = line.find("] [");
        const std::size_t level = line.find("] [", thread + 1);
        const std::string kept = level == std::string::npos ? line : line.substr(level + 2);
        if (fragment.empty() || kept.find(fragment) == std::string::npos)
            lines.push_back(kept);
    }
    return lines;
}

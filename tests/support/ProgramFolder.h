// The test program's own folder stands in for the program folder: the code
// under test finds Configuration/ and Log/ beside the running executable.
#pragma once

#include "FileNames.h"
#include "ProgramFolders.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testfolder
{

// How the log ends its lines: CR LF on Windows, where Notepad and the
// operators' other tools expect it.
#ifdef _WIN32
constexpr const char* LOG_LINE_END = "\r\n";
#else
constexpr const char* LOG_LINE_END = "\n";
#endif

inline std::filesystem::path ProgramFolder()
{
    return Platform::FilePath(Platform::ProgramFolder());
}

inline std::filesystem::path ConfigFile()
{
    return ProgramFolder() / "Configuration" / "Config.xml";
}

inline std::filesystem::path LogFile()
{
    return ProgramFolder() / "Log" / "OrvaneTickets.log";
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The names of the entries of folder, sorted.
inline std::vector<std::string> FileNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Config.xml with the template folder, and a server password unless password is empty.
inline void WriteConfig(const std::string& folder, const std::string& password)
{
    const std::string passwordElement =
        password.empty() ? "" : " <ServerPassword>" + password + "</ServerPassword>\n";
    WriteFile(ConfigFile(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n <JDFTemplateFolderPath>" + folder +
                                "</JDFTemplateFolderPath>\n" + passwordElement + "</Config>\n");
}

// Copies a file over any file of that name (MinGW's std::filesystem::copy_file
// does not replace one).
inline void CopyOver(const std::filesystem::path& from, const std::filesystem::path& to)
{
    WriteFile(to, ReadFile(from));
}

} // namespace testfolder

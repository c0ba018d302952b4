// The test program's own folder stands in for the program folder: the code
// under test finds Configuration/ and Log/ beside the running executable.
#pragma once

#include "Platform.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testfolder
{

inline std::filesystem::path ProgramFolder()
{
    return static_cast<const char*>(Platform::ProgramFolder().fn_str());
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

} // namespace testfolder

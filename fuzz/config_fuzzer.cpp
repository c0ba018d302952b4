// Fuzzes the loading of Configuration/Config.xml. The first input line is a
// template folder the operator might choose (UTF-8, or bytes as U+0000 to
// U+00FF), the rest is the file, written to the program folder (the
// executable's folder) before each run. Loading must not crash; after a
// successful load, saving the chosen folder either leaves the file as it
// was or replaces it; either way the file must load again with the same
// password and, when saved, with the chosen folder: a broken save would
// lose both.
#include "FuzzSupport.h"
#include "Nexilo.h"
#include "ParseXML.h"
#include "ProgramFolders.h"
#include "WxFuzzSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

std::filesystem::path ConfigFile()
{
    static const std::filesystem::path path =
        std::filesystem::path(Platform::ProgramFolder().fn_str().data()) / "Configuration" /
        "Config.xml";
    return path;
}

std::string ReadConfig()
{
    std::ifstream file(ConfigFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteConfig(const std::string& bytes)
{
    std::ofstream file(ConfigFile(), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(file.good());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartWxForFuzzing();
    std::filesystem::create_directories(ConfigFile().parent_path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    // A folder name never holds NUL.
    std::string folder = input.Until('\n');
    folder.erase(std::remove(folder.begin(), folder.end(), '\0'), folder.end());
    wxString chosen(StringToWString(folder));
    WriteConfig(input.Rest());
    if (!ParseXML::LoadSaveConfigurationFile(true))
        return 0;

    const std::string password = ParseXML::GetServerPassword();
    ParseXML::SetJDFTemplatePath(chosen);
    const std::string before = ReadConfig();
    const bool saved = ParseXML::LoadSaveConfigurationFile(false);
    if (!saved)
        FUZZ_CHECK(ReadConfig() == before);
    FUZZ_CHECK(ParseXML::LoadSaveConfigurationFile(true));
    FUZZ_CHECK(ParseXML::GetServerPassword() == password);
    if (saved)
        FUZZ_CHECK(GetJDFTemplatePath() == chosen);
    return 0;
}

// Writes 1,000 virtual-printer tickets through the program's ticket writer
// and, as the baseline, the same bytes through plain buffered writes with the
// same temporary-file-and-rename, and prints both times and their ratio.
#include "BuildPaths.h"
#include "ParseXML.h"
#include "FileNames.h"
#include "ProgramFolders.h"

#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr int TICKETS = 1000;
constexpr int ROUNDS = 5;

std::vector<std::wstring> Names()
{
    const wchar_t* const sites[] = {L"Office", L"Proof", L"Pressroom", L"Bindery", L"Caf\u00e9 Flyer"};
    std::vector<std::wstring> names;
    for (int i = 0; i < TICKETS; ++i)
        names.push_back(std::wstring(sites[i % 5]) + L" " + std::to_wstring(1000 + i));
    return names;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The baseline: each file written to a temporary name with stdio and renamed.
void WritePlain(const fs::path& folder, const std::vector<std::pair<fs::path, std::string>>& files)
{
    fs::create_directory(folder);
    for (const auto& [name, bytes] : files)
    {
        const fs::path target = folder / name;
        const fs::path temporary = target.string() + ".tmp";
        std::ofstream(temporary, std::ios::binary).write(bytes.data(), bytes.size());
        fs::rename(temporary, target);
    }
}

} // namespace

int main()
{
    wxInitializer wx;
    const fs::path programFolder = Platform::FilePath(Platform::ProgramFolder());
    fs::create_directories(programFolder / "Configuration");
    // Copied by hand: MinGW's std::filesystem::copy_file does not replace a file.
    std::ifstream master(fs::path(buildpaths::SourceDir()) / "Configuration" / "MasterJDFVP.xml", std::ios::binary);
    std::ofstream(programFolder / "Configuration" / "MasterJDFVP.xml", std::ios::binary) << master.rdbuf();
    const fs::path work = fs::temp_directory_path() / "orvane-ticket-bench";
    const std::vector<std::wstring> names = Names();

    double best = 1e300;
    double bestBaseline = 1e300;
    for (int round = 0; round < ROUNDS; ++round)
    {
        fs::remove_all(work);
        fs::create_directories(work / "program");
        fs::create_directories(work / "plain");

        const Clock::time_point start = Clock::now();
        if (!ParseXML::LoadSaveMasterXMLFileVP(names, (work / "program").string(), "127.0.0.2"))
        {
            std::fprintf(stderr, "the ticket writer failed\n");
            return 1;
        }
        best = std::min(best, Milliseconds(Clock::now() - start));

        // The same files in the order the ticket writer wrote them: the order
        // of the names decides how a directory's index grows.
        std::vector<std::pair<fs::path, std::string>> files;
        for (const std::wstring& name : names)
        {
            const fs::path file = Platform::FilePath(wxString(L"VP_") + name + ".jdf");
            const fs::path written = work / "program" / "127.0.0.2" / file;
            if (!fs::exists(written))
            {
                std::fprintf(stderr, "the ticket writer did not write %s\n", written.string().c_str());
                return 1;
            }
            files.emplace_back(file, ReadAll(written));
        }

        const Clock::time_point baselineStart = Clock::now();
        WritePlain(work / "plain" / "127.0.0.2", files);
        bestBaseline = std::min(bestBaseline, Milliseconds(Clock::now() - baselineStart));
    }
    fs::remove_all(work);

    std::printf("%d tickets, best of %d runs\n", TICKETS, ROUNDS);
    std::printf("  ticket writer      %8.1f ms\n", best);
    std::printf("  plain writes       %8.1f ms (baseline)\n", bestBaseline);
    std::printf("  ratio              %8.2f x baseline\n", best / bestBaseline);
    return 0;
}

// Writes the program's files in a loop until it is killed, so that tests can
// kill it at any moment and look at what it leaves behind; or writes a few
// long log lines and ends. Uses the program folder of its own executable.
//
//   file_writer_child tickets FOLDER SERVER   tickets for twenty names, over and over
//   file_writer_child config                  Config.xml with two folders in turn, over and over
//   file_writer_child log FILE COUNT LENGTH   COUNT log lines of LENGTH characters, then ends
#include "ParseXML.h"
#include "log.h"

#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

// Tells the test that the writing is under way, so its kill lands amid
// writes rather than during start-up.
void SayReady()
{
    std::puts("ready");
    std::fflush(stdout);
}

int WriteTicketsForever(const char* folder, const char* server)
{
    std::vector<std::wstring> names;
    for (int i = 0; i < 20; ++i)
        names.push_back(L"Printer " + std::to_wstring(i));
    ParseXML::LoadSaveMasterXMLFileVP(names, folder, server);
    SayReady();
    for (;;)
        ParseXML::LoadSaveMasterXMLFileVP(names, folder, server);
}

int SaveConfigurationForever()
{
    SayReady();
    for (unsigned round = 0;; ++round)
    {
        wxString folder = wxString(round % 2 ? 'a' : 'b', 3000);
        ParseXML::SetJDFTemplatePath(folder);
        ParseXML::LoadSaveConfigurationFile(false);
    }
}

int WriteLogLines(const char* file, int count, int length)
{
    InitLog(file, LOG_DEBUG);
    const std::string text(static_cast<size_t>(length), 'x');
    for (int i = 0; i < count; ++i)
        WriteLog("tests/file_writer_child", __LINE__, LOG_DEBUG, "%s", text.c_str());
    CloseLog();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    wxInitializer wx;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "tickets" && argc == 4)
        return WriteTicketsForever(argv[2], argv[3]);
    if (mode == "config" && argc == 2)
        return SaveConfigurationForever();
    if (mode == "log" && argc == 5)
        return WriteLogLines(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    std::fprintf(stderr, "usage: file_writer_child tickets FOLDER SERVER | config | log FILE COUNT LENGTH\n");
    return 2;
}

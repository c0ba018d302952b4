// Fuzzes ticket writing with the names a server might send. The first input
// byte picks virtual-printer or preset tickets, the server text and the form
// of the template folder; every following line is one name as the library
// hands it over (a C string, so without NUL), widened as the program widens
// it. The tickets go to a template folder inside a temporary tree that is
// listed after every run: nothing may appear outside the server's folder,
// nor in the working folder; inside it only "<VP_|Preset_><name>.jdf"
// tickets of the names given, each a JDF document that carries its name.
#include "FuzzSupport.h"
#include "Nexilo.h"
#include "ParseXML.h"
#include "WxFuzzSupport.h"

#include <wx/log.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// At most this many names per run, so that a long input stays quick.
constexpr std::size_t MAX_NAMES = 16;

// Server texts as the main dialog passes them on: an address, or a host
// name that resolved.
const char* const SERVERS[] = {"127.0.0.21", "localhost", "printserver", "10.1.2"};

fs::path s_root;
std::set<fs::path> s_workingFolder;

std::set<fs::path> Entries(const fs::path& folder)
{
    std::set<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        entries.insert(entry.path().filename());
    return entries;
}

void RemoveRoot()
{
    std::error_code ignored;
    fs::remove_all(s_root, ignored);
}

fs::path NativePath(const wxString& path)
{
    const wxCharBuffer native = path.fn_str();
    FUZZ_CHECK(native.data() != nullptr);
    return fs::path(native.data());
}

// A written ticket must be a JDF document whose names are the ticket's.
void CheckTicket(const fs::path& file, const wxString& name, const wxString& featurePrefix)
{
    wxXmlDocument ticket;
    {
        wxLogNull quiet;
        FUZZ_CHECK(ticket.Load(wxString(file.c_str(), *wxConvFileName), "UTF-8", 0));
    }
    FUZZ_CHECK(ticket.GetRoot()->GetName() == "JDF");
    FUZZ_CHECK(ticket.GetRoot()->GetAttribute("DescriptiveName") == name);
    FUZZ_CHECK(ticket.GetRoot()->GetAttribute("NamedFeatures") == featurePrefix + name);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The program's locale, as GTK sets it at start-up.
    std::setlocale(LC_ALL, "");
    StartWxForFuzzing();
    std::string pattern = (fs::temp_directory_path() / "orvane-ticket-fuzz.XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    s_root = pattern;
    std::atexit(RemoveRoot);
    s_workingFolder = Entries(fs::current_path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    const bool virtualPrinters = choice & 1;
    const wxString server = SERVERS[(choice >> 1) % std::size(SERVERS)];
    const fs::path templates = s_root / "program" / "JDF";
    fs::create_directories(templates);
    // The template folder as chosen, or as the default with its separator.
    const wxString folder = wxString(templates.c_str()) + ((choice & 8) ? "/" : "");

    std::vector<std::wstring> names;
    while (!input.Empty() && names.size() < MAX_NAMES)
    {
        std::string name = input.Until('\n');
        name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
        names.push_back(StringToWString(name));
    }

    const bool written = virtualPrinters
                             ? ParseXML::LoadSaveMasterXMLFileVP(names, folder, server)
                             : ParseXML::LoadSaveMasterXMLFilePreset(names, folder, server);

    // Nothing beside the template folder, nothing beside the server's folder.
    FUZZ_CHECK(Entries(s_root) == std::set<fs::path>{"program"});
    FUZZ_CHECK(Entries(s_root / "program") == std::set<fs::path>{"JDF"});
    FUZZ_CHECK(Entries(fs::current_path()) == s_workingFolder);
    const fs::path serverFolder = templates / NativePath(server);
    const std::set<fs::path> folders = Entries(templates);
    FUZZ_CHECK(folders.empty() || folders == std::set<fs::path>{NativePath(server)});

    const wxString filePrefix = virtualPrinters ? "VP_" : "Preset_";
    const wxString featurePrefix = virtualPrinters ? "CalvexVirtualPrinter " : "CalvexJobPresets ";
    std::map<fs::path, wxString> expected;
    for (const std::wstring& name : names)
    {
        const wxCharBuffer file = (filePrefix + wxString(name) + ".jdf").fn_str();
        if (file.data() != nullptr)
            expected.emplace(fs::path(file.data()), wxString(name));
    }
    std::size_t tickets = 0;
    if (!folders.empty())
    {
        for (const fs::path& file : Entries(serverFolder))
        {
            const auto found = expected.find(file);
            FUZZ_CHECK(found != expected.end());
            FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(serverFolder / file)));
            CheckTicket(serverFolder / file, found->second, featurePrefix);
            ++tickets;
        }
    }
    if (written)
        FUZZ_CHECK(tickets > 0);
    fs::remove_all(templates);
    return 0;
}

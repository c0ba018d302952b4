#include "TemplateCommand.h"

#include "Nexilo.h"
#include "NexiloFake.h"
#include "ParseXML.h"
#include "log.h"

#include "BuildPaths.h"
#include "ProgramFolder.h"
#include "WxText.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

TEST(TemplateCommandTest, ValidateServerAddressTellsAddressesFromHostNames)
{
    struct Case
    {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"127.0.0.1", 1},     {"255.255.255.255", 1}, {"1.0.0.0", 1},       {"192.168.1.300", 0},
        {"0.10.20.30", 0},    {"192.168.001.010", 0}, {"10.1.2.3x", 0},     {"1.2.3.4.5", 0},
        {"+1.2.3.4", 0},      {"1.2.3. 4", 0},        {"10.1.2", 3},        {"printserver", 3},
        {"", 3},              {"localhost", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidateServerAddress(c.text), c.expected) << c.text;
}

namespace
{

NexiloFake::Entry Printer(const char* name)
{
    return {name, NexiloFake::Attributes{{"hidden?", "no"}}};
}

NexiloFake::Entry Preset(const char* name, const char* isPublic)
{
    return {name, NexiloFake::Attributes{{"is public?", isPublic}}};
}

// CreateTemplates as the window and the command line run it, over the
// scripted library, with hooks that record when they are called.
class CreateTemplatesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fs::remove_all(m_root);
        fs::create_directories(m_templates);
        for (const char* master : {"MasterJDFVP.xml", "MasterJDFPreset.xml"})
            testfolder::CopyOver(fs::path(buildpaths::SourceDir()) / "Configuration" / master,
                                 testfolder::ProgramFolder() / "Configuration" / master);
        UseConfig("s3cret");
        InitLog(m_root / "test.log", LOG_DEBUG);
    }

    void TearDown() override
    {
        CloseLog();
        fs::remove_all(m_root);
    }

    static void UseConfig(const std::string& password)
    {
        testfolder::WriteConfig("", password);
        ASSERT_TRUE(ParseXML::LoadSaveConfigurationFile(true));
    }

    CreateResult Create(const wxString& entry, NexiloFake::Script script)
    {
        NexiloFake::Start(std::move(script));
        CreateHooks hooks;
        hooks.folder = [this] {
            m_events.push_back("folder");
            return wxString(m_templates.string());
        };
        hooks.reaching = [this](bool reaching) {
            m_events.push_back((reaching ? "reaching after " : "reached after ") +
                               std::to_string(NexiloFake::Operations().size()) + " calls");
        };
        if (m_markShown)
            hooks.shown = [](const wxString& text) { return "<" + text + ">"; };
        Nexilo nexilo;
        const CreateResult result = CreateTemplates(nexilo, entry, m_printers, m_presets, hooks);
        // As the window and the command line do once they are done with the server.
        nexilo.Disconnect();
        EXPECT_EQ(NexiloFake::OutstandingBlocks(), 0u);
        EXPECT_EQ(NexiloFake::OpenHandles(), 0u);
        return result;
    }

    // The words as the operator reads them, for the tables below.
    static wxString Saved(const wxString& what, const wxString& folder)
    {
        return what + " retrieval is successful. JDF template is successfully saved at \n \"" + folder + "\"";
    }

    static NexiloFake::Script Listing(std::vector<NexiloFake::Entry> printers,
                                      std::vector<NexiloFake::Entry> presets = {})
    {
        NexiloFake::Script script;
        script.logicalPrinters = std::move(printers);
        script.presets = std::move(presets);
        return script;
    }

    // Where the tickets for 127.0.0.2 go, as the words name it.
    wxString ServerFolder() const { return m_templates.string() + wxFILE_SEP_PATH + "127.0.0.2"; }

    // The tickets written for 127.0.0.2; none when its folder was not made.
    std::vector<std::string> TicketFiles() const
    {
        const fs::path folder = m_templates / "127.0.0.2";
        return fs::exists(folder) ? testfolder::FileNames(folder) : std::vector<std::string>{};
    }

    // The messages of the log's lines, from the level on.
    std::vector<std::string> LogMessages() const
    {
        std::vector<std::string> messages;
        std::ifstream log(m_root / "test.log");
        for (std::string line; std::getline(log, line);)
            messages.push_back(line.substr(line.find("] [", line.find("] [") + 1) + 2));
        return messages;
    }

    // Hands the hooks' texts through unmarked, as the window does.
    bool m_markShown = true;
    const fs::path m_root = testfolder::ProgramFolder() / "create-test";
    const fs::path m_templates = m_root / "templates";
    std::vector<std::wstring> m_printers{L"left over"};
    std::vector<std::wstring> m_presets{L"left over"};
    std::vector<std::string> m_events;
};

} // namespace

// An entry that ends the run before any ticket: what it asks of the
// library, when it calls the hooks, and the words, with the entry as shown.
TEST_F(CreateTemplatesTest, RunsThatReachNoServerWriteNothingAndSayWhy)
{
    NexiloFake::Script refusing;
    refusing.results["ZELM_connect3"] = {NEXILO_RESULT_CONNECTION_FAILED};
    const std::string unable = "The server name or IP address may be invalid.";
    struct Case
    {
        const char* entry;
        std::string password;
        CreateEnd end;
        wxString server;
        wxString text;
        std::vector<std::string> events;
        std::vector<std::string> operations;
    };
    const Case cases[] = {
        {"192.168.1.300", "s3cret", CreateEnd::Refused, "192.168.1.300",
         "Unable to connect to server \"<192.168.1.300>\". " + unable, {}, {}},
        {" \t ", "s3cret", CreateEnd::EmptyEntry, "",
         "Server IP/Name cannot be empty. Please provide a valid server IP/Name.",
         {"reaching after 0 calls", "reached after 0 calls"}, {}},
        {"  printserver ", "s3cret", CreateEnd::Unreachable, "printserver",
         "Unable to connect to server \"<printserver>\". " + unable,
         {"reaching after 0 calls", "reached after 1 calls"}, {"ZELM_connect3"}},
        // Without a password no login can work: the words say where it is missing.
        {"127.0.0.2", "", CreateEnd::Unreachable, "127.0.0.2",
         "Unable to connect to server \"<127.0.0.2>\". " + unable + "\nNo server password is configured in \"" +
             ParseXML::GetConfigurationPath() + "\".",
         {"reaching after 0 calls", "reached after 1 calls"}, {"ZELM_connect3"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entry);
        UseConfig(c.password);
        m_events.clear();
        const CreateResult result = Create(c.entry, refusing);
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.server, c.server);
        EXPECT_EQ(result.message.text, c.text);
        EXPECT_TRUE(result.message.failure);
        EXPECT_EQ(m_events, c.events);
        EXPECT_EQ(NexiloFake::Operations(), c.operations);
        EXPECT_EQ(result.folder, "");
        EXPECT_EQ(result.run.printerTickets + result.run.presetTickets, 0);
        EXPECT_TRUE(fs::is_empty(m_templates));
    }
}

TEST_F(CreateTemplatesTest, ReachedServerGetsOneTicketPerNameAndTheWordsNameItsFolder)
{
    NexiloFake::Script listing;
    listing.logicalPrinters = {Printer("Office"), Printer("Proof"), Printer("Office")};
    listing.presets = {Preset("Booklet", "yes"), Preset("Private", "no")};

    const CreateResult result = Create("127.0.0.2", listing);

    EXPECT_EQ(result.end, CreateEnd::Reached);
    EXPECT_EQ(result.run.printerTickets, 2);
    EXPECT_EQ(result.run.presetTickets, 1);
    EXPECT_EQ(testfolder::FileNames(m_templates / "127.0.0.2"),
              (std::vector<std::string>{"Preset_Booklet.jdf", "VP_Office.jdf", "VP_Proof.jdf"}));
    const wxString folder = m_templates.string() + wxFILE_SEP_PATH;
    EXPECT_EQ(result.folder, folder);
    EXPECT_EQ(result.message.text, "Virtual Printers & Presets retrieval is successful. JDF template is successfully "
                                   "saved at \n \"<" + folder + "><127.0.0.2>\"");
    EXPECT_FALSE(result.message.failure);
    // The folder is asked before each list is written and twice for the
    // words, as it lacks its separator; the names are not kept.
    EXPECT_EQ(m_events, (std::vector<std::string>{"reaching after 0 calls", "reached after 5 calls", "folder",
                                                  "folder", "folder", "folder"}));
    EXPECT_TRUE(m_printers.empty());
    EXPECT_TRUE(m_presets.empty());
}

// A preset listing that fails after the printers' tickets were written:
// those stay, and the words tell both.
TEST_F(CreateTemplatesTest, FailedPresetListingKeepsThePrintersTickets)
{
    NexiloFake::Script listing;
    listing.logicalPrinters = {Printer("Office")};
    listing.presets = {Preset("Booklet", "yes")};
    listing.results["RESMAN_openSession"] = {NEXILO_RESULT_SERVER_ERROR};

    const CreateResult result = Create("127.0.0.2", listing);

    EXPECT_EQ(result.end, CreateEnd::Reached);
    EXPECT_EQ(result.run.printerTickets, 1);
    EXPECT_EQ(result.run.presetTickets, 0);
    EXPECT_EQ(testfolder::FileNames(m_templates / "127.0.0.2"), std::vector<std::string>{"VP_Office.jdf"});
    EXPECT_TRUE(result.message.failure);
    EXPECT_EQ(result.message.text, "Virtual Printers retrieval is successful. JDF template is successfully saved at \n \"<" +
                                       result.folder + "><127.0.0.2>\"\nUnable to list the presets of server "
                                       "\"<127.0.0.2>\" (error " + std::to_string(NEXILO_RESULT_SERVER_ERROR) + ").");
}

// A folder at one ticket's name: the other tickets, of both kinds, are
// written, and the words name that ticket instead of blaming the folder.
TEST_F(CreateTemplatesTest, FolderInATicketsPlaceIsNamedAndTheRestWritten)
{
    NexiloFake::Script listing;
    listing.logicalPrinters = {Printer("Office"), Printer("Proof"), Printer("Studio")};
    listing.presets = {Preset("Booklet", "yes")};
    fs::create_directories(m_templates / "127.0.0.2" / "VP_Office.jdf");

    const CreateResult result = Create("127.0.0.2", listing);

    EXPECT_EQ(result.end, CreateEnd::Reached);
    EXPECT_EQ(result.run.printerTickets, 2);
    EXPECT_EQ(result.run.presetTickets, 1);
    EXPECT_EQ(testfolder::FileNames(m_templates / "127.0.0.2"),
              (std::vector<std::string>{"Preset_Booklet.jdf", "VP_Office.jdf", "VP_Proof.jdf", "VP_Studio.jdf"}));
    EXPECT_TRUE(fs::is_directory(m_templates / "127.0.0.2" / "VP_Office.jdf"));
    EXPECT_TRUE(result.message.failure);
    EXPECT_EQ(result.message.text, "Virtual Printers & Presets retrieval is successful. JDF template is successfully "
                                   "saved at \n \"<" + result.folder + "><127.0.0.2>\"\nUnable to save the JDF "
                                   "template \"VP_Office.jdf\": a folder of that name is in the way.");
}

// Which server an entry asks, if any, and what the operator is told: four
// dotted numbers that are no address and an empty entry ask none, the rest
// is trimmed and asked as it is.
TEST_F(CreateTemplatesTest, EntriesDecideWhichServerIsAsked)
{
    m_markShown = false;
    const auto unable = [](const wxString& entry) {
        return "Unable to connect to server \"" + entry + "\". The server name or IP address may be invalid.";
    };
    const auto nothingFound = [](const wxString& server) {
        return "No virtual Printers or Presets found for Calvex address \"" + server + "\".";
    };
    const wxString empty = "Server IP/Name cannot be empty. Please provide a valid server IP/Name.";
    struct Case
    {
        const char* entry;
        CreateEnd end;
        wxString text;
        bool failure;
        std::vector<std::string> connected;
    };
    const Case cases[] = {
        {"192.168.1.300", CreateEnd::Refused, unable("192.168.1.300"), true, {}},
        {"0.10.20.30", CreateEnd::Refused, unable("0.10.20.30"), true, {}},
        {"192.168.001.010", CreateEnd::Refused, unable("192.168.001.010"), true, {}},
        {"10.1.2.3x", CreateEnd::Refused, unable("10.1.2.3x"), true, {}},
        {"", CreateEnd::EmptyEntry, empty, true, {}},
        {"   ", CreateEnd::EmptyEntry, empty, true, {}},
        {"  127.0.0.2 \t", CreateEnd::Reached, nothingFound("127.0.0.2"), false, {"127.0.0.2"}},
        {"10.1.2", CreateEnd::Reached, nothingFound("10.1.2"), false, {"10.1.2"}},
        {"printserver", CreateEnd::Reached, nothingFound("printserver"), false, {"printserver"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entry);
        const CreateResult result = Create(c.entry, {});
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.message.text, c.text);
        EXPECT_EQ(result.message.failure, c.failure);
        std::vector<std::string> connected;
        for (const NexiloFake::Call& call : NexiloFake::Calls())
            if (call.operation == "ZELM_connect3")
                connected.push_back(call.arguments.at(0));
        EXPECT_EQ(connected, c.connected);
        if (c.connected.empty())
        {
            EXPECT_TRUE(NexiloFake::Calls().empty());
        }
    }
}

// A refused login without a password is logged with the configuration's path.
TEST_F(CreateTemplatesTest, MissingPasswordIsLogged)
{
    UseConfig("");
    NexiloFake::Script refusing;
    refusing.results["ZELM_connect3"] = {NEXILO_RESULT_CONNECTION_FAILED};
    EXPECT_EQ(Create("127.0.0.2", refusing).end, CreateEnd::Unreachable);
    const std::vector<std::string> log = LogMessages();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "[err] No server password is configured in \"" + testfolder::ConfigFile().string() + "\"."),
              log.end());
}

// The words and the files follow what the server listed: tickets for the
// visible printers and the public presets, names that cannot be file names
// skipped and named.
TEST_F(CreateTemplatesTest, WordsAndFilesFollowWhatWasListed)
{
    m_markShown = false;
    const wxString folder = ServerFolder();
    const auto skipped = [](const wxString& name) {
        return "Unable to save the JDF template for \"" + name + "\": the name cannot be used as a file name.";
    };
    struct Case
    {
        const char* what;
        std::vector<NexiloFake::Entry> printers;
        std::vector<NexiloFake::Entry> presets;
        wxString message;
        bool failure;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"both", {Printer("Office"), Printer("Office Hold")}, {Preset("Booklet", "yes")},
         Saved("Virtual Printers & Presets", folder), false, {"Preset_Booklet.jdf", "VP_Office.jdf"}},
        {"printers", {Printer("Proof")}, {Preset("Private", "no")}, Saved("Virtual Printers", folder), false,
         {"VP_Proof.jdf"}},
        {"presets", {Printer("Main Hold")}, {Preset("Booklet", "yes")}, Saved("Presets", folder), false,
         {"Preset_Booklet.jdf"}},
        {"nothing", {Printer("Office Print")}, {Preset("Booklet", "Yes")},
         "No virtual Printers or Presets found for Calvex address \"127.0.0.2\".", false, {}},
        {"unusable names",
         {Printer("Office"), Printer("A4/A3 Proof"), Printer("../Escape"), Printer("Proof")},
         {Preset("Booklet", "yes"), Preset("Half/Fold", "yes")},
         Saved("Virtual Printers & Presets", folder) + "\n" + skipped("A4/A3 Proof") + "\n" + skipped("../Escape") +
             "\n" + skipped("Half/Fold"),
         true, {"Preset_Booklet.jdf", "VP_Office.jdf", "VP_Proof.jdf"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_templates / "127.0.0.2");
        const CreateResult result = Create("127.0.0.2", Listing(c.printers, c.presets));
        EXPECT_EQ(result.end, CreateEnd::Reached);
        EXPECT_EQ(result.message.text, c.message);
        EXPECT_EQ(result.message.failure, c.failure);
        EXPECT_EQ(TicketFiles(), c.files);
    }
}

// A listing that fails is told with the library's code, beside what the
// other listing wrote, never as "nothing found".
TEST_F(CreateTemplatesTest, ListingFailuresAreNotToldAsNothingFound)
{
    m_markShown = false;
    const wxString printersFailed = "Unable to list the virtual printers of server \"127.0.0.2\" (error %d).";
    const wxString presetsFailed = "Unable to list the presets of server \"127.0.0.2\" (error %d).";
    const wxString printersSaved = Saved("Virtual Printers", ServerFolder());
    const wxString presetsSaved = Saved("Presets", ServerFolder());
    const auto failed = [](const wxString& text, int32_t code) { return wxString::Format(text, code); };
    NexiloFake::Script halfListing = Listing({}, {Preset("Booklet", "yes")});
    halfListing.presetSetsArray = false;
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, int32_t>> failing;
        wxString message;
        NexiloFake::Script script = Listing({Printer("Office")}, {Preset("Booklet", "yes")});
    };
    const Case cases[] = {
        {"LP_openSession", {{"LP_openSession", NEXILO_RESULT_ACCESS_DENIED}},
         presetsSaved + "\n" + failed(printersFailed, NEXILO_RESULT_ACCESS_DENIED)},
        {"LP_enableHiddenLogicalPrinters", {{"LP_enableHiddenLogicalPrinters", NEXILO_RESULT_NOT_SUPPORTED}},
         presetsSaved + "\n" + failed(printersFailed, NEXILO_RESULT_NOT_SUPPORTED)},
        {"LP_getLogicalPrinterAttributesList", {{"LP_getLogicalPrinterAttributesList", NEXILO_RESULT_PROTOCOL_ERROR}},
         presetsSaved + "\n" + failed(printersFailed, NEXILO_RESULT_PROTOCOL_ERROR)},
        {"LP_closeSession", {{"LP_closeSession", NEXILO_RESULT_TIMEOUT}},
         printersSaved + "\n" + failed(presetsFailed, NEXILO_RESULT_TIMEOUT)},
        {"RESMAN_openSession", {{"RESMAN_openSession", NEXILO_RESULT_SERVER_ERROR}},
         printersSaved + "\n" + failed(presetsFailed, NEXILO_RESULT_SERVER_ERROR)},
        {"RESMAN_getResourceWithSettingsInContainer",
         {{"RESMAN_getResourceWithSettingsInContainer", NEXILO_RESULT_CONNECTION_FAILED}},
         printersSaved + "\n" + failed(presetsFailed, NEXILO_RESULT_CONNECTION_FAILED)},
        // Both halves failing leave nothing to report but the two failures.
        {"both",
         {{"LP_getLogicalPrinterAttributesList", NEXILO_RESULT_PROTOCOL_ERROR},
          {"RESMAN_openSession", NEXILO_RESULT_SERVER_ERROR}},
         failed(printersFailed, NEXILO_RESULT_PROTOCOL_ERROR) + "\n" + failed(presetsFailed, NEXILO_RESULT_SERVER_ERROR)},
        // A listing that hands out only one of its arrays is a broken reply.
        {"half a listing", {}, failed(presetsFailed, NEXILO_RESULT_PROTOCOL_ERROR), halfListing},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_templates / "127.0.0.2");
        NexiloFake::Script script = c.script;
        for (const auto& [operation, code] : c.failing)
            script.results[operation] = {code};
        const CreateResult result = Create("127.0.0.2", script);
        EXPECT_EQ(result.message.text, c.message);
        EXPECT_TRUE(result.message.failure);
    }
}

// A master that cannot be read is told by its path, and its kind of ticket
// is not written; the writer's log keeps an End line for each Start line.
TEST_F(CreateTemplatesTest, MasterThatCannotBeReadIsAnError)
{
    m_markShown = false;
    enum class Broken
    {
        Missing,
        Folder, // unreadable as a file, also for root
        Malformed,
        NotJdf
    };
    const char* const vp = "MasterJDFVP.xml";
    const char* const preset = "MasterJDFPreset.xml";
    const auto unread = [](const char* master) {
        return "Unable to read the master JDF file \"" + Platform::ProgramFolders().masters + master + "\".";
    };
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, Broken>> masters;
        wxString message;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"printers' master missing", {{vp, Broken::Missing}},
         Saved("Presets", ServerFolder()) + "\n" + unread(vp), {"Preset_Booklet.jdf"}},
        {"printers' master unreadable", {{vp, Broken::Folder}},
         Saved("Presets", ServerFolder()) + "\n" + unread(vp), {"Preset_Booklet.jdf"}},
        {"presets' master malformed", {{preset, Broken::Malformed}},
         Saved("Virtual Printers", ServerFolder()) + "\n" + unread(preset), {"VP_Office.jdf"}},
        {"presets' master not JDF", {{preset, Broken::NotJdf}},
         Saved("Virtual Printers", ServerFolder()) + "\n" + unread(preset), {"VP_Office.jdf"}},
        {"both missing", {{vp, Broken::Missing}, {preset, Broken::Missing}}, unread(vp) + "\n" + unread(preset), {}},
    };
    const fs::path configuration = testfolder::ProgramFolder() / "Configuration";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_templates / "127.0.0.2");
        for (const auto& [master, broken] : c.masters)
        {
            const fs::path file = configuration / master;
            fs::remove(file);
            if (broken == Broken::Folder)
                fs::create_directory(file);
            else if (broken != Broken::Missing)
                testfolder::WriteFile(file, broken == Broken::Malformed ? "<JDF NamedFeatures=\"x\">"
                                                                        : "<Ticket NamedFeatures=\"x\"/>");
        }

        const CreateResult result = Create("127.0.0.2", Listing({Printer("Office")}, {Preset("Booklet", "yes")}));

        EXPECT_EQ(result.message.text, c.message);
        EXPECT_TRUE(result.message.failure);
        EXPECT_EQ(TicketFiles(), c.files);
        for (const auto& [master, broken] : c.masters)
        {
            fs::remove_all(configuration / master);
            testfolder::CopyOver(fs::path(buildpaths::SourceDir()) / "Configuration" / master, configuration / master);
        }
    }
    const std::vector<std::string> log = LogMessages();
    EXPECT_EQ(std::count(log.begin(), log.end(), "[debug] Start ParseXML::LoadSaveMasterXMLFileVP"), 5);
    EXPECT_EQ(std::count(log.begin(), log.end(), "[debug] End ParseXML::LoadSaveMasterXMLFileVP"), 5);
}

// A template folder that cannot hold the server's folder is told as the
// folder's fault; nothing is made, nothing in the way is touched, and the
// program's own words are the only ones: the toolkit says nothing.
TEST_F(CreateTemplatesTest, TicketsThatCannotBeWrittenAreReportedAsSuch)
{
    m_markShown = false;
    const fs::path missing = m_templates / "missing";
    const fs::path file = m_templates / "a-file";
    testfolder::WriteFile(file, "not a folder");
    for (const fs::path& location : {missing, file, m_templates / "missing" / "deeper"})
    {
        SCOPED_TRACE(location);
        NexiloFake::Start(Listing({Printer("Office")}, {Preset("Booklet", "yes")}));
        CreateHooks hooks;
        hooks.folder = [&location] { return wxString(location.string()); };
        Nexilo nexilo;
        RecordedLog log;
        const CreateResult result = CreateTemplates(nexilo, "127.0.0.2", m_printers, m_presets, hooks);
        nexilo.Disconnect();
        EXPECT_EQ(result.message.text, "Unable to save JDF templates at \n \"" + location.string() + wxFILE_SEP_PATH +
                                           "127.0.0.2\". Please check the JDF Ticket Template Location.");
        EXPECT_TRUE(result.message.failure);
        EXPECT_EQ(log.Messages(), std::vector<wxString>{});
        EXPECT_EQ(NexiloFake::OutstandingBlocks(), 0u);
    }
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(testfolder::ReadFile(file), "not a folder");
}

TEST_F(CreateTemplatesTest, FailedWriteIsToldBesideWhatWasWritten)
{
    // A master whose encoding cannot hold the second name fails that write,
    // as a full disk would, and ends the printer run. The name is UTF-8 as
    // the library hands it over on Linux; on Windows it comes in the code
    // page, all of whose characters the master's encoding may hold, and the
    // ticket tests try the failed write there.
#ifdef _WIN32
    GTEST_SKIP() << "no name from the library that ISO-8859-1 lacks in every code page";
#endif
    m_markShown = false;
    testfolder::WriteFile(testfolder::ProgramFolder() / "Configuration" / "MasterJDFVP.xml",
                          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                          "<JDF DescriptiveName=\"d\" NamedFeatures=\"n\"/>\n");
    const CreateResult result = Create(
        "127.0.0.2",
        Listing({Printer("First"), Printer("Second \xE4\xB8\xAD"), Printer("Third")}, {Preset("Booklet", "yes")}));
    EXPECT_EQ(result.message.text, Saved("Virtual Printers & Presets", ServerFolder()) +
                                       "\nUnable to save JDF templates at \n \"" + ServerFolder() +
                                       "\". Please check the JDF Ticket Template Location.");
    EXPECT_TRUE(result.message.failure);
    EXPECT_EQ(testfolder::FileNames(m_templates / "127.0.0.2"),
              (std::vector<std::string>{"Preset_Booklet.jdf", "VP_First.jdf"}));
}

#include "TemplateCommand.h"

#include "Nexilo.h"
#include "NexiloFake.h"
#include "ParseXML.h"
#include "log.h"

#include "BuildPaths.h"
#include "ProgramFolder.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>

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
        hooks.shown = [](const wxString& text) { return "<" + text + ">"; };
        Nexilo nexilo;
        const CreateResult result = CreateTemplates(nexilo, entry, m_printers, m_presets, hooks);
        // As the window and the command line do once they are done with the server.
        nexilo.Disconnect();
        EXPECT_EQ(NexiloFake::OutstandingBlocks(), 0u);
        EXPECT_EQ(NexiloFake::OpenHandles(), 0u);
        return result;
    }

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

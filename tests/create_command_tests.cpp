#include "OrvaneTicketsDlg.h"

#include "BuildPaths.h"
#include "GuiTest.h"
#include "MainDialogHarness.h"
#include "NexiloFake.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace
{

const char* const UNABLE_TO_CONNECT = "Unable to connect to server \"%s\". The server name or IP "
                                      "address may be invalid.";

NexiloFake::Entry Printer(const char* name)
{
    return {name, NexiloFake::Attributes{{"hidden?", "no"}}};
}

NexiloFake::Entry Preset(const char* name, const char* isPublic)
{
    return {name, NexiloFake::Attributes{{"is public?", isPublic}}};
}

NexiloFake::Script Listing(std::vector<NexiloFake::Entry> printers,
                           std::vector<NexiloFake::Entry> presets = {})
{
    NexiloFake::Script script;
    script.logicalPrinters = std::move(printers);
    script.presets = std::move(presets);
    return script;
}

class CreateCommandTest : public MainDialogHarness
{
protected:
    void SetUp() override
    {
        MainDialogHarness::SetUp();
        fs::create_directories(testfolder::ProgramFolder() / "Configuration");
        for (const char* master : {"MasterJDFVP.xml", "MasterJDFPreset.xml"})
            testfolder::CopyOver(fs::path(buildpaths::SourceDir()) / "Configuration" / master,
                                 testfolder::ProgramFolder() / "Configuration" / master);
        WriteConfig(m_tickets.string());
        NexiloFake::Start(m_script);
        Open();
    }

    void TearDown() override
    {
        MainDialogHarness::TearDown();
        // The dialog's release of the session must leave nothing behind.
        EXPECT_EQ(NexiloFake::OutstandingBlocks(), 0u);
        EXPECT_EQ(NexiloFake::OpenHandles(), 0u);
        EXPECT_TRUE(NexiloFake::ReleaseErrors().empty());
    }

    void Script(NexiloFake::Script script)
    {
        m_script = std::move(script);
        NexiloFake::Start(m_script);
    }

    // Types the entry and presses "Create Template", expecting one message.
    void Create(const wxString& entry, const wxString& message, const wxString& title, long icon)
    {
        Server()->ChangeValue(entry);
        wxTEST_DIALOG(Click(OrvaneTicketsDlg::ID_WXBUTTON_CREATE), ExpectMessage(message, title, icon));
    }

    static wxString Unable(const wxString& entry) { return wxString::Format(UNABLE_TO_CONNECT, entry); }

    static wxString Skipped(const wxString& name)
    {
        return "Unable to save the JDF template for \"" + name + "\": the name cannot be used as a file name.";
    }

    // Where the tickets for 127.0.0.2 go, as the messages name it.
    wxString ServerFolder() const { return m_tickets.string() + wxFILE_SEP_PATH + "127.0.0.2"; }

    static wxString Saved(const wxString& what, const wxString& folder)
    {
        return what + " retrieval is successful. JDF template is successfully saved at \n \"" + folder + "\"";
    }

    static std::vector<std::string> ConnectedServers()
    {
        std::vector<std::string> servers;
        for (const NexiloFake::Call& call : NexiloFake::Calls())
            if (call.operation == "ZELM_connect3")
                servers.push_back(call.arguments.at(0));
        return servers;
    }

    std::vector<std::string> TicketFiles(const std::string& server) const
    {
        std::vector<std::string> files;
        if (!fs::exists(m_tickets / server))
            return files;
        for (const auto& entry : fs::directory_iterator(m_tickets / server))
            files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        return files;
    }

    NexiloFake::Script m_script;
};

TEST_F(CreateCommandTest, MalformedAddressesAreRefusedBeforeAnyConnection)
{
    for (const char* entry : {"192.168.1.300", "0.10.20.30", "192.168.001.010", "10.1.2.3x"})
    {
        SCOPED_TRACE(entry);
        Create(entry, Unable(entry), "Error", wxICON_ERROR);
        long from = 0, to = 0;
        Server()->GetSelection(&from, &to);
        EXPECT_EQ(from, 0);
        EXPECT_EQ(to, static_cast<long>(strlen(entry)));
    }
    EXPECT_TRUE(NexiloFake::Calls().empty());
    const std::vector<std::string> log = LogMessages();
    EXPECT_EQ(std::count(log.begin(), log.end(), "[debug] Start OrvaneTicketsDlg::WxButton_CreateClick"), 4);
    EXPECT_EQ(std::count(log.begin(), log.end(), "[debug] End OrvaneTicketsDlg::WxButton_CreateClick"), 0);
}

TEST_F(CreateCommandTest, EmptyEntryIsRefusedWithoutConnecting)
{
    for (const char* entry : {"", "   "})
        Create(entry, "Server IP/Name cannot be empty. Please provide a valid server IP/Name.", "Error",
               wxICON_ERROR);
    EXPECT_TRUE(NexiloFake::Calls().empty());
    EXPECT_EQ(LogMessages().back(), "[debug] End OrvaneTicketsDlg::WxButton_CreateClick");
}

TEST_F(CreateCommandTest, UnreachableServerIsReported)
{
    NexiloFake::Script refusing;
    refusing.results["ZELM_connect3"] = {NEXILO_RESULT_CONNECTION_FAILED};
    Script(refusing);
    OpenButton()->Disable();
    Create("printserver", Unable("printserver"), "Information", wxICON_INFORMATION);
    EXPECT_EQ(NexiloFake::Operations(), std::vector<std::string>{"ZELM_connect3"});
    EXPECT_EQ(Location()->GetValue(), m_tickets.string());
    EXPECT_FALSE(OpenButton()->IsEnabled());
}

// Without a password no login can work: the operator is told where it is missing.
TEST_F(CreateCommandTest, UnreachableServerWithoutPasswordNamesTheConfiguration)
{
    m_dialog->Destroy();
    ProcessPendingEvents();
    WriteConfig(m_tickets.string(), "");
    NexiloFake::Script refusing;
    refusing.results["ZELM_connect3"] = {NEXILO_RESULT_CONNECTION_FAILED};
    Script(refusing);
    Open();
    Create("127.0.0.2",
           Unable("127.0.0.2") + "\nNo server password is configured in \"" + testfolder::ConfigFile().string() + "\".",
           "Information", wxICON_INFORMATION);
    const std::vector<std::string> log = LogMessages();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "[err] No server password is configured in \"" + testfolder::ConfigFile().string() + "\"."),
              log.end());
}

TEST_F(CreateCommandTest, EntryIsTrimmedAndHostNamesAreTried)
{
    for (const char* entry : {"  127.0.0.2 \t", "10.1.2", "printserver"})
    {
        NexiloFake::Start({});
        Create(entry, "No virtual Printers or Presets found for Calvex address \"" +
                          wxString(entry).Trim(true).Trim(false) + "\".",
               "Information", wxICON_INFORMATION);
        EXPECT_EQ(ConnectedServers(), std::vector<std::string>{wxString(entry).Trim(true).Trim(false).ToStdString()});
    }
}

TEST_F(CreateCommandTest, ResultTextFollowsWhatWasWritten)
{
    const wxString folder = ServerFolder();
    struct Case
    {
        const char* what;
        std::vector<NexiloFake::Entry> printers;
        std::vector<NexiloFake::Entry> presets;
        wxString message;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"both", {Printer("Office"), Printer("Office Hold")}, {Preset("Booklet", "yes")},
         Saved("Virtual Printers & Presets", folder), {"Preset_Booklet.jdf", "VP_Office.jdf"}},
        {"printers", {Printer("Proof")}, {Preset("Private", "no")},
         Saved("Virtual Printers", folder), {"VP_Proof.jdf"}},
        {"presets", {Printer("Main Hold")}, {Preset("Booklet", "yes")}, Saved("Presets", folder),
         {"Preset_Booklet.jdf"}},
        {"nothing", {Printer("Office Print")}, {Preset("Booklet", "Yes")},
         "No virtual Printers or Presets found for Calvex address \"127.0.0.2\".", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_tickets / "127.0.0.2");
        Script(Listing(c.printers, c.presets));
        OpenButton()->Disable();
        Location()->ChangeValue(m_tickets.string());

        Create("127.0.0.2", c.message, "Information", wxICON_INFORMATION);

        EXPECT_EQ(TicketFiles("127.0.0.2"), c.files);
        EXPECT_EQ(Location()->GetValue(), m_tickets.string() + wxFILE_SEP_PATH);
        EXPECT_TRUE(OpenButton()->IsEnabled());
    }
}

TEST_F(CreateCommandTest, TicketsThatCannotBeWrittenAreReportedAsSuch)
{
    const fs::path missing = m_tickets / "missing";
    const fs::path file = m_tickets / "a-file";
    testfolder::WriteFile(file, "not a folder");
    for (const fs::path& location : {missing, file, m_tickets / "missing" / "deeper"})
    {
        SCOPED_TRACE(location);
        Script(Listing({Printer("Office")}, {Preset("Booklet", "yes")}));
        OpenButton()->Disable();
        Location()->ChangeValue(location.string());
        // The program's own message is the only one: the toolkit says nothing.
        RecordedLog log;
        Create("127.0.0.2",
               "Unable to save JDF templates at \n \"" + location.string() + wxFILE_SEP_PATH +
                   "127.0.0.2\". Please check the JDF Ticket Template Location.",
               "Error", wxICON_ERROR);
        EXPECT_EQ(log.Messages(), std::vector<wxString>{});
        EXPECT_EQ(Location()->GetValue(), location.string() + wxFILE_SEP_PATH);
        EXPECT_TRUE(OpenButton()->IsEnabled());
    }
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(testfolder::ReadFile(file), "not a folder");
}

TEST_F(CreateCommandTest, NamesThatCannotBeFileNamesAreSkippedAndNamed)
{
    Script(Listing({Printer("Office"), Printer("A4/A3 Proof"), Printer("../Escape"), Printer("Proof")},
                   {Preset("Booklet", "yes"), Preset("Half/Fold", "yes")}));
    Create("127.0.0.2",
           Saved("Virtual Printers & Presets", ServerFolder()) + "\n" +
               Skipped("A4/A3 Proof") + "\n" + Skipped("../Escape") + "\n" + Skipped("Half/Fold"),
           "Error", wxICON_ERROR);
    EXPECT_EQ(TicketFiles("127.0.0.2"),
              (std::vector<std::string>{"Preset_Booklet.jdf", "VP_Office.jdf", "VP_Proof.jdf"}));
}

TEST_F(CreateCommandTest, FailedWriteIsToldBesideWhatWasWritten)
{
    // A master whose encoding cannot hold the second name fails that write,
    // as a full disk would, and ends the printer run. The name is UTF-8 as
    // the library hands it over on Linux; on Windows it comes in the code
    // page, all of whose characters the master's encoding may hold, and the
    // core's ticket tests try the failed write there.
#ifdef _WIN32
    GTEST_SKIP() << "no name from the library that ISO-8859-1 lacks in every code page";
#endif
    testfolder::WriteFile(testfolder::ProgramFolder() / "Configuration" / "MasterJDFVP.xml",
                          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                          "<JDF DescriptiveName=\"d\" NamedFeatures=\"n\"/>\n");
    Script(Listing({Printer("First"), Printer("Second \xE4\xB8\xAD"), Printer("Third")}, {Preset("Booklet", "yes")}));
    Create("127.0.0.2",
           Saved("Virtual Printers & Presets", ServerFolder()) +
               "\nUnable to save JDF templates at \n \"" + ServerFolder() +
               "\". Please check the JDF Ticket Template Location.",
           "Error", wxICON_ERROR);
    EXPECT_EQ(TicketFiles("127.0.0.2"), (std::vector<std::string>{"Preset_Booklet.jdf", "VP_First.jdf"}));
}

TEST_F(CreateCommandTest, ListingFailuresAreNotToldAsNothingFound)
{
    const wxString printersFailed = "Unable to list the virtual printers of server \"127.0.0.2\" (error %d).";
    const wxString presetsFailed = "Unable to list the presets of server \"127.0.0.2\" (error %d).";
    const wxString printersSaved = Saved("Virtual Printers", ServerFolder());
    const wxString presetsSaved = Saved("Presets", ServerFolder());
    struct Case
    {
        const char* operation;
        int32_t code;
        wxString message;
    };
    const Case cases[] = {
        {"LP_openSession", NEXILO_RESULT_ACCESS_DENIED,
         presetsSaved + "\n" + wxString::Format(printersFailed, NEXILO_RESULT_ACCESS_DENIED)},
        {"LP_enableHiddenLogicalPrinters", NEXILO_RESULT_NOT_SUPPORTED,
         presetsSaved + "\n" + wxString::Format(printersFailed, NEXILO_RESULT_NOT_SUPPORTED)},
        {"LP_getLogicalPrinterAttributesList", NEXILO_RESULT_PROTOCOL_ERROR,
         presetsSaved + "\n" + wxString::Format(printersFailed, NEXILO_RESULT_PROTOCOL_ERROR)},
        {"LP_closeSession", NEXILO_RESULT_TIMEOUT,
         printersSaved + "\n" + wxString::Format(presetsFailed, NEXILO_RESULT_TIMEOUT)},
        {"RESMAN_openSession", NEXILO_RESULT_SERVER_ERROR,
         printersSaved + "\n" + wxString::Format(presetsFailed, NEXILO_RESULT_SERVER_ERROR)},
        {"RESMAN_getResourceWithSettingsInContainer", NEXILO_RESULT_CONNECTION_FAILED,
         printersSaved + "\n" + wxString::Format(presetsFailed, NEXILO_RESULT_CONNECTION_FAILED)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.operation);
        fs::remove_all(m_tickets / "127.0.0.2");
        NexiloFake::Script script = Listing({Printer("Office")}, {Preset("Booklet", "yes")});
        script.results[c.operation] = {c.code};
        Script(script);
        Create("127.0.0.2", c.message, "Error", wxICON_ERROR);
    }

    // Both halves failing leave nothing to report but the two failures.
    NexiloFake::Script script = Listing({Printer("Office")}, {Preset("Booklet", "yes")});
    script.results["LP_getLogicalPrinterAttributesList"] = {NEXILO_RESULT_PROTOCOL_ERROR};
    script.results["RESMAN_openSession"] = {NEXILO_RESULT_SERVER_ERROR};
    Script(script);
    Create("127.0.0.2",
           wxString::Format(printersFailed, NEXILO_RESULT_PROTOCOL_ERROR) + "\n" +
               wxString::Format(presetsFailed, NEXILO_RESULT_SERVER_ERROR),
           "Error", wxICON_ERROR);
    // A listing that hands out only one of its arrays is a broken reply.
    NexiloFake::Script halfListing = Listing({}, {Preset("Booklet", "yes")});
    halfListing.presetSetsArray = false;
    Script(halfListing);
    Create("127.0.0.2", wxString::Format(presetsFailed, NEXILO_RESULT_PROTOCOL_ERROR), "Error", wxICON_ERROR);
}

// The message's folder gets its separator from a second lookup, which the
// log shows; a folder that has one is looked up once.
TEST_F(CreateCommandTest, FolderWithoutSeparatorIsLookedUpAgain)
{
    const struct
    {
        wxString location;
        long lookups;
    } cases[] = {{m_tickets.string(), 4}, {m_tickets.string() + wxFILE_SEP_PATH, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.location);
        Script(Listing({Printer("Office")}, {Preset("Booklet", "yes")}));
        Location()->ChangeValue(c.location);
        fs::remove(testfolder::LogFile());
        Create("127.0.0.2", Saved("Virtual Printers & Presets", ServerFolder()), "Information", wxICON_INFORMATION);
        const std::vector<std::string> log = LogMessages();
        EXPECT_EQ(std::count(log.begin(), log.end(), "[debug] Start OrvaneTicketsDlg::GetJDFSaveLocation"),
                  c.lookups);
    }
}

TEST_F(CreateCommandTest, MasterThatCannotBeReadIsAnError)
{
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
        fs::remove_all(m_tickets / "127.0.0.2");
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
        Script(Listing({Printer("Office")}, {Preset("Booklet", "yes")}));
        OpenButton()->Disable();

        Create("127.0.0.2", c.message, "Error", wxICON_ERROR);

        EXPECT_EQ(TicketFiles("127.0.0.2"), c.files);
        EXPECT_TRUE(OpenButton()->IsEnabled());
        for (const auto& [master, broken] : c.masters)
        {
            fs::remove_all(configuration / master);
            testfolder::CopyOver(fs::path(buildpaths::SourceDir()) / "Configuration" / master, configuration / master);
        }
    }
    // The writer's own lines stay as they were: an End line for each Start line.
    const std::vector<std::string> log = LogMessages();
    EXPECT_EQ(std::count(log.begin(), log.end(), "[debug] Start ParseXML::LoadSaveMasterXMLFileVP"), 5);
    EXPECT_EQ(std::count(log.begin(), log.end(), "[debug] End ParseXML::LoadSaveMasterXMLFileVP"), 5);
}

TEST_F(CreateCommandTest, ClearedLocationUsesTheDefaultFolder)
{
    Script(Listing({Printer("Office")}));
    Click(OrvaneTicketsDlg::ID_WXBUTTON_CLEAR);
    const wxString folder = DefaultFolder();
    fs::remove_all(Platform::FilePath(folder));
    fs::create_directories(Platform::FilePath(folder));

    Create("127.0.0.2", Saved("Virtual Printers", folder + "127.0.0.2"), "Information",
           wxICON_INFORMATION);

    EXPECT_TRUE(fs::exists(Platform::FilePath(folder) / "127.0.0.2" / "VP_Office.jdf"));
    EXPECT_EQ(Location()->GetValue(), folder);
    fs::remove_all(Platform::FilePath(folder));
}

TEST_F(CreateCommandTest, SecondRunReplacesTheFirstConnection)
{
    Script(Listing({Printer("Office")}, {Preset("Booklet", "yes")}));
    const wxString message = Saved("Virtual Printers & Presets", ServerFolder());
    Create("127.0.0.2", message, "Information", wxICON_INFORMATION);
    Create("127.0.0.2", message, "Information", wxICON_INFORMATION);

    EXPECT_EQ(TicketFiles("127.0.0.2"), (std::vector<std::string>{"Preset_Booklet.jdf", "VP_Office.jdf"}));
    const std::vector<std::string> operations = NexiloFake::Operations();
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "ZELM_connect3"), 2);
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "INIT_disconnect"), 1);
    EXPECT_EQ(NexiloFake::OpenHandles(), 1u);
}

} // namespace

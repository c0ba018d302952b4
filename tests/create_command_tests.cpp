#include "OrvaneTicketsDlg.h"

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
            fs::copy_file(fs::path(ORVANE_SOURCE_DIR) / "Configuration" / master,
                          testfolder::ProgramFolder() / "Configuration" / master,
                          fs::copy_options::overwrite_existing);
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

TEST_F(CreateCommandTest, ValidateIPAddressTellsAddressesFromHostNames)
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
        EXPECT_EQ(m_dialog->ValidateIPAddress(c.text), c.expected) << c.text;
}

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
    const wxString folder = m_tickets.string() + "/127.0.0.2";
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
        EXPECT_EQ(Location()->GetValue(), m_tickets.string() + "/");
        EXPECT_TRUE(OpenButton()->IsEnabled());
    }
}

TEST_F(CreateCommandTest, TicketsThatCannotBeWrittenAreReportedAsSuch)
{
    const fs::path missing = m_tickets / "missing";
    struct Case
    {
        const char* what;
        wxString location;
        std::vector<NexiloFake::Entry> printers;
        std::vector<NexiloFake::Entry> presets;
        wxString folder;
    };
    const Case cases[] = {
        {"missing template folder", missing.string(), {Printer("Office")}, {Preset("Booklet", "yes")},
         missing.string() + "/"},
        {"name that is no file name", m_tickets.string(), {Printer("../Office")}, {},
         m_tickets.string() + "/"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Script(Listing(c.printers, c.presets));
        OpenButton()->Disable();
        Location()->ChangeValue(c.location);
        Create("127.0.0.2",
               "Unable to save JDF templates at \n \"" + c.folder +
                   "127.0.0.2\". Please check the JDF Ticket Template Location.",
               "Error", wxICON_ERROR);
        EXPECT_EQ(Location()->GetValue(), c.folder);
        EXPECT_TRUE(OpenButton()->IsEnabled());
    }
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(m_tickets / "VP_Office.jdf"));
}

TEST_F(CreateCommandTest, ClearedLocationUsesTheDefaultFolder)
{
    Script(Listing({Printer("Office")}));
    Click(OrvaneTicketsDlg::ID_WXBUTTON_CLEAR);
    const wxString folder = DefaultFolder();
    fs::remove_all(static_cast<const char*>(folder.fn_str()));
    fs::create_directories(static_cast<const char*>(folder.fn_str()));

    Create("127.0.0.2", Saved("Virtual Printers", folder + "127.0.0.2"), "Information",
           wxICON_INFORMATION);

    EXPECT_TRUE(fs::exists(fs::path(static_cast<const char*>(folder.fn_str())) / "127.0.0.2" / "VP_Office.jdf"));
    EXPECT_EQ(Location()->GetValue(), folder);
    fs::remove_all(static_cast<const char*>(folder.fn_str()));
}

TEST_F(CreateCommandTest, SecondRunReplacesTheFirstConnection)
{
    Script(Listing({Printer("Office")}, {Preset("Booklet", "yes")}));
    const wxString message = Saved("Virtual Printers & Presets", m_tickets.string() + "/127.0.0.2");
    Create("127.0.0.2", message, "Information", wxICON_INFORMATION);
    Create("127.0.0.2", message, "Information", wxICON_INFORMATION);

    EXPECT_EQ(TicketFiles("127.0.0.2"), (std::vector<std::string>{"Preset_Booklet.jdf", "VP_Office.jdf"}));
    const std::vector<std::string> operations = NexiloFake::Operations();
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "ZELM_connect3"), 2);
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "INIT_disconnect"), 1);
    EXPECT_EQ(NexiloFake::OpenHandles(), 1u);
}

} // namespace

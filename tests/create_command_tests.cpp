/*
 * Drives the main dialog's Create Template button against the scripted access library and checks
 * the message box it shows, its log lines, the Location field and the Open button. Each test
 * starts with a program folder holding the two master files and a configuration that names the
 * test's ticket folder, and then opens the dialog. Script restarts the library with a new script
 * before the clicks that use it. After the dialog is closed, the teardown checks that the library
 * was left with no blocks, no open handles and no release errors.
 */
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

// %s takes the entry text, as Unable fills it in.
const char* const UNABLE_TO_CONNECT = "Unable to connect to server \"%s\". The server name or IP "
                                      "address may be invalid.";

NexiloFake::Entry Printer(const char* name)
{
    // A printer the library lists as not hidden.
    return {name, NexiloFake::Attributes{{"hidden?", "no"}}};
}

NexiloFake::Entry Preset(const char* name, const char* isPublic)
{
    // isPublic is passed on as the attribute's text.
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
        // The configured folder is m_tickets, so the Location field starts with that folder.
        WriteConfig(m_tickets.string());
        // Started before Open, so the dialog's startup calls go to a script; m_script is still
        // empty at this point.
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
        // ChangeValue sets the text without sending a text-change event.
        Server()->ChangeValue(entry);
        // wxTEST_DIALOG fails unless this exact message box, and nothing else, appears during the
        // click.
        wxTEST_DIALOG(Click(OrvaneTicketsDlg::ID_WXBUTTON_CREATE), ExpectMessage(message, title, icon));
    }

    static wxString Unable(const wxString& entry) { return wxString::Format(UNABLE_TO_CONNECT, entry); }

    // Where the tickets for 127.0.0.2 go, as the messages name it.
    wxString ServerFolder() const { return m_tickets.string() + wxFILE_SEP_PATH + "127.0.0.2"; }

    static wxString Saved(const wxString& what, const wxString& folder)
    {
        return what + " retrieval is successful. JDF template is successfully saved at \n \"" + folder + "\"";
    }

    // Empty when the server folder was never made; sorted so the comparison does not depend on
    // directory order.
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
    // An octet over 255, a first octet of 0, leading zeros, and trailing text after the address.
    for (const char* entry : {"192.168.1.300", "0.10.20.30", "192.168.001.010", "10.1.2.3x"})
    {
        SCOPED_TRACE(entry);
        Create(entry, Unable(entry), "Error", wxICON_ERROR);
        long from = 0, to = 0;
        Server()->GetSelection(&from, &to);
        EXPECT_EQ(from, 0);
        // The whole entry is left selected, ready to be corrected.
        EXPECT_EQ(to, static_cast<long>(strlen(entry)));
    }
    EXPECT_TRUE(NexiloFake::Calls().empty());
    const std::vector<std::string> log = LogMessages();
    // Start is logged for each of the four clicks but End never is, because the refusal returns
    // early.
    EXPECT_EQ(std::count(log.begin(), log.end(), "[debug] Start OrvaneTicketsDlg::WxButton_CreateClick"), 4);
    EXPECT_EQ(std::count(log.begin(), log.end(), "[debug] End OrvaneTicketsDlg::WxButton_CreateClick"), 0);
}

TEST_F(CreateCommandTest, EmptyEntryIsRefusedWithoutConnecting)
{
    for (const char* entry : {"", "   "})
        Create(entry, "Server IP/Name cannot be empty. Please provide a valid server IP/Name.", "Error",
               wxICON_ERROR);
    EXPECT_TRUE(NexiloFake::Calls().empty());
    // Empty and blank entries leave through the normal path, which logs End.
    EXPECT_EQ(LogMessages().back(), "[debug] End OrvaneTicketsDlg::WxButton_CreateClick");
}

TEST_F(CreateCommandTest, UnreachableServerIsReported)
{
    NexiloFake::Script refusing;
    refusing.results["ZELM_connect3"] = {NEXILO_RESULT_CONNECTION_FAILED};
    Script(refusing);
    // Disabled first, so the check shows that a failed connect leaves it disabled.
    OpenButton()->Disable();
    Create("printserver", Unable("printserver"), "Information", wxICON_INFORMATION);
    // Only the connect was tried, with nothing after it.
    EXPECT_EQ(NexiloFake::Operations(), std::vector<std::string>{"ZELM_connect3"});
    EXPECT_EQ(Location()->GetValue(), m_tickets.string());
    EXPECT_FALSE(OpenButton()->IsEnabled());
}

// A reached server fills the location with the folder the tickets went to
// and enables Open, whether or not anything was written; which tickets and
// which words the run gives is CreateTemplates' (template_command_tests).
TEST_F(CreateCommandTest, ReachedServerSetsTheLocationAndEnablesOpen)
{
    struct Case
    {
        const char* what;
        std::vector<NexiloFake::Entry> printers;
        wxString message;
    };
    const Case cases[] = {
        {"written", {Printer("Office")}, Saved("Virtual Printers", ServerFolder())},
        {"nothing", {Printer("Office Print")}, "No virtual Printers or Presets found for Calvex address \"127.0.0.2\"."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Script(Listing(c.printers));
        OpenButton()->Disable();
        Location()->ChangeValue(m_tickets.string());

        Create("127.0.0.2", c.message, "Information", wxICON_INFORMATION);

        // The location gains a trailing separator whether or not a file was written.
        EXPECT_EQ(Location()->GetValue(), m_tickets.string() + wxFILE_SEP_PATH);
        EXPECT_TRUE(OpenButton()->IsEnabled());
    }
}

// A run that failed is an error, and still fills the location and enables
// Open; the words and what is left on disk are CreateTemplates'.
TEST_F(CreateCommandTest, FailedRunIsAnErrorThatSetsTheLocation)
{
    // This folder is never created, so the save fails.
    const fs::path missing = m_tickets / "missing";
    Script(Listing({Printer("Office")}, {Preset("Booklet", "yes")}));
    OpenButton()->Disable();
    Location()->ChangeValue(missing.string());
    Create("127.0.0.2",
           "Unable to save JDF templates at \n \"" + missing.string() + wxFILE_SEP_PATH +
               "127.0.0.2\". Please check the JDF Ticket Template Location.",
           "Error", wxICON_ERROR);
    EXPECT_EQ(Location()->GetValue(), missing.string() + wxFILE_SEP_PATH);
    EXPECT_TRUE(OpenButton()->IsEnabled());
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
        // The log is removed so the count covers this click only.
        fs::remove(testfolder::LogFile());
        Create("127.0.0.2", Saved("Virtual Printers & Presets", ServerFolder()), "Information", wxICON_INFORMATION);
        const std::vector<std::string> log = LogMessages();
        EXPECT_EQ(std::count(log.begin(), log.end(), "[debug] Start OrvaneTicketsDlg::GetJDFSaveLocation"),
                  c.lookups);
    }
}

TEST_F(CreateCommandTest, ClearedLocationUsesTheDefaultFolder)
{
    Script(Listing({Printer("Office")}));
    Click(OrvaneTicketsDlg::ID_WXBUTTON_CLEAR);
    const wxString folder = DefaultFolder();
    fs::remove_all(Platform::FilePath(folder));
    // Emptied and made again so the file check sees only this run's output, and removed again at
    // the end.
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

    // The second run overwrote the same two files rather than adding more.
    EXPECT_EQ(TicketFiles("127.0.0.2"), (std::vector<std::string>{"Preset_Booklet.jdf", "VP_Office.jdf"}));
    const std::vector<std::string> operations = NexiloFake::Operations();
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "ZELM_connect3"), 2);
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "INIT_disconnect"), 1);
    // Two connects but one disconnect: the second run closed the first session, and the session
    // left open is released when the dialog closes, as the teardown checks.
    EXPECT_EQ(NexiloFake::OpenHandles(), 1u);
}

} // namespace

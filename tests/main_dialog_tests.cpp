/*
 * Drives the main tickets dialog through MainDialogHarness and checks its controls, captions,
 * icons, screen-reader names and button handlers. Each test calls Open() to build the dialog,
 * sometimes after WriteConfig stores a remembered template folder. Click runs a button's handler
 * at once, while Press goes through the accessibility interface and leaves the command for
 * RunDeferredCommand or ProcessPendingEvents. wxTEST_DIALOG pairs an action with the modal windows
 * it must raise. Side effects are checked through m_opened, the folders the dialog asked to show,
 * and NexiloFake::Operations, which must stay empty when nothing should reach the server.
 */
#include "CDlgAddServer.h"
#include "OrvaneTicketsDlg.h"
#include "ParseXML.h"
#include "Desktop.h"
#include "ProgramFolders.h"
#include "log.h"

#include "GuiTest.h"
#include "MainDialogHarness.h"
#include "NexiloFake.h"
#include "ProgramFolder.h"

#include <gtest/gtest.h>

#include <wx/dirdlg.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/valtext.h>

namespace fs = std::filesystem;
using testfolder::ConfigFile;
using testfolder::LogFile;
using testfolder::ProgramFolder;
using testfolder::ReadFile;
using testfolder::WriteFile;

namespace
{

// Expects the folder picker and cancels it. The native picker reports
// neither its start folder nor a choice until it has really been shown.
class ExpectCancelledFolderPicker
    : public wxExpectModalBase<wxDirDialog, ExpectCancelledFolderPicker>
{
protected:
    // Cancelling means no folder is chosen, so the tests can check that the location field keeps
    // what it held before.
    int OnInvoked(wxDirDialog* picker) const override
    {
        // The message tells this picker apart from any other directory dialog the handler might
        // raise.
        EXPECT_EQ(picker->GetMessage(), "Choose a location...");
        return wxID_CANCEL;
    }
};

// Empty on purpose: it only gives the tests a fixture name, and all setup and helpers come from
// MainDialogHarness.
class MainDialogTest : public MainDialogHarness
{
};

TEST_F(MainDialogTest, ControlsCarryTheirIdsAndLabels)
{
    Open();
    struct Button
    {
        int id;
        const char* label;
    };
    // Each id is paired with its label, so a failure names the button whose label changed.
    const Button buttons[] = {
        {10002, "Search"}, {10004, "Create Template"}, {10005, "Clear"}, {10006, "Open"}, {10011, "..."},
    };
    for (const Button& button : buttons)
        EXPECT_EQ(Control<wxButton>(button.id)->GetLabel(), button.label);

    // Captions are collected in child order, so the comparison below also checks their count and
    // order: a new or moved static text or box breaks it.
    std::vector<wxString> boldTexts;
    for (wxWindow* child : m_dialog->GetChildren())
    {
        if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxStaticBox*>(child))
        {
            EXPECT_EQ(child->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
            EXPECT_EQ(child->GetFont().GetPointSize(), 8);
            boldTexts.push_back(child->GetLabel());
        }
    }
    EXPECT_EQ(boldTexts, (std::vector<wxString>{"Calvex Virtual Printer Configuration",
                                                 "Server IP/Name", "JDF Ticket Template Location"}));
    // Without wxRESIZE_BORDER the dialog keeps a fixed size.
    EXPECT_FALSE(m_dialog->HasFlag(wxRESIZE_BORDER));
    EXPECT_EQ(m_dialog->GetTitle(), "Orvane Tickets");
}

// A screen reader names the fields by their captions and the "..." button by
// what it does.
TEST_F(MainDialogTest, ScreenReaderNamesFollowTheCaptions)
{
    Open();
    EXPECT_EQ(Platform::AccessibleName(*Server()), "Server IP/Name");
    EXPECT_EQ(Platform::AccessibleName(*Location()), "JDF Ticket Template Location");
    EXPECT_EQ(Platform::AccessibleName(*Control<wxButton>(OrvaneTicketsDlg::ID_WXBUTTON_BROWSE)), "Browse");
}

// Both windows carry the program's icon in the sizes it is drawn in.
TEST_F(MainDialogTest, WindowsCarryTheProgramsIcon)
{
    Open();
    // The search dialog gets the main dialog as parent, and NexiloFake is started with an empty
    // script before its controls are built.
    CDlgAddServer search(m_dialog, wxID_ANY, wxEmptyString);
    NexiloFake::Start({});
    search.CreateControls();
    for (const wxTopLevelWindow* window : {static_cast<const wxTopLevelWindow*>(m_dialog),
                                           static_cast<const wxTopLevelWindow*>(&search)})
    {
        const wxIconBundle& icons = window->GetIcons();
        // ASSERT stops this window's checks when the count differs, since the size loop below
        // would then only report the same fault again.
        ASSERT_EQ(icons.GetIconCount(), 7u);
        for (const int size : {16, 24, 32, 48, 64, 128, 256})
        {
            // GetIconOfExactSize gives an invalid icon when no image has exactly that size, so a
            // scaled icon does not pass; the size is streamed into the failure message.
            const wxIcon icon = icons.GetIconOfExactSize(wxSize(size, size));
            EXPECT_TRUE(icon.IsOk()) << size;
        }
    }
}

TEST_F(MainDialogTest, StartsWithEmptyServerAndGreyDefaultFolder)
{
    Open();
    EXPECT_EQ(Server()->GetValue(), "");
    EXPECT_EQ(Server()->GetToolTipText(), "Enter Server IP/Name");
    // With no remembered folder the field shows the harness's DefaultFolder, disabled, read-only
    // and in grey text.
    EXPECT_EQ(Location()->GetValue(), DefaultFolder());
    EXPECT_FALSE(Location()->IsEnabled());
    EXPECT_FALSE(Location()->IsEditable());
    EXPECT_EQ(Location()->GetForegroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    EXPECT_TRUE(OpenButton()->IsEnabled());

    // Typing outside ASCII is refused by the field's validator.
    auto* validator = dynamic_cast<wxTextValidator*>(Server()->GetValidator());
    ASSERT_NE(validator, nullptr);
    EXPECT_TRUE(validator->HasFlag(wxFILTER_ASCII));
    // IsValid returns an empty string for accepted text; "café" has a non-ASCII character, so a
    // non-empty error is expected.
    EXPECT_FALSE(validator->IsValid(wxString::FromUTF8("caf\xc3\xa9")).empty());
}

TEST_F(MainDialogTest, ShowsTheRememberedFolderUnchanged)
{
    WriteConfig(m_tickets.string());
    Open();
    // The remembered path appears exactly as stored, without the trailing separator that Open adds
    // when showing it.
    EXPECT_EQ(Location()->GetValue(), m_tickets.string());
}

TEST_F(MainDialogTest, ClearEmptiesBothFieldsAndDisablesOpen)
{
    Open();
    // ChangeValue sends no text event, so only the Clear handler acts on the fields.
    Server()->ChangeValue("127.0.0.1");
    Click(OrvaneTicketsDlg::ID_WXBUTTON_CLEAR);
    EXPECT_EQ(Server()->GetValue(), "");
    EXPECT_EQ(Location()->GetValue(), "");
    EXPECT_FALSE(OpenButton()->IsEnabled());
}

TEST_F(MainDialogTest, BrowseCancelledKeepsFolderAndEnablesOpen)
{
    WriteConfig(m_tickets.string());
    Open();
    // Disabling first shows that the cancelled browse itself re-enables Open, because the field
    // still holds a folder.
    OpenButton()->Disable();
    wxTEST_DIALOG(Click(OrvaneTicketsDlg::ID_WXBUTTON_BROWSE),
                  ExpectCancelledFolderPicker());
    EXPECT_EQ(Location()->GetValue(), m_tickets.string());
    EXPECT_TRUE(OpenButton()->IsEnabled());
}

TEST_F(MainDialogTest, BrowseCancelledWithEmptyFieldLeavesOpenDisabled)
{
    Open();
    // Clear leaves the location empty, so after the cancel Open has no folder to enable it for.
    Click(OrvaneTicketsDlg::ID_WXBUTTON_CLEAR);
    wxTEST_DIALOG(Click(OrvaneTicketsDlg::ID_WXBUTTON_BROWSE), ExpectCancelledFolderPicker());
    EXPECT_EQ(Location()->GetValue(), "");
    EXPECT_FALSE(OpenButton()->IsEnabled());
}

TEST_F(MainDialogTest, OpenShowsTheServerFolderOrTheTemplateFolder)
{
    fs::create_directories(m_tickets / "127.0.0.2");
    WriteConfig(m_tickets.string());
    Open();
    const wxString folder = m_tickets.string();

    Click(OrvaneTicketsDlg::ID_WXBUTTON_OPEN);
    Server()->ChangeValue("127.0.0.2");
    Click(OrvaneTicketsDlg::ID_WXBUTTON_OPEN);

    // The template folder comes with a trailing separator, the server subfolder without one.
    EXPECT_EQ(m_opened, (std::vector<wxString>{folder + wxFILE_SEP_PATH, folder + wxFILE_SEP_PATH + "127.0.0.2"}));
}

TEST_F(MainDialogTest, OpenOnMissingFolderNamesTheServer)
{
    WriteConfig(m_tickets.string());
    Open();
    Server()->ChangeValue("127.0.0.9");
    wxTEST_DIALOG(Click(OrvaneTicketsDlg::ID_WXBUTTON_OPEN),
                  ExpectMessage("Error opening folder \"127.0.0.9\". Please first create JDF templates.",
                                "Error", wxICON_ERROR));

    Server()->ChangeValue("");
    // With an empty server and a missing location, the message quotes the empty server name.
    Location()->ChangeValue((m_tickets / "missing").string());
    wxTEST_DIALOG(Click(OrvaneTicketsDlg::ID_WXBUTTON_OPEN),
                  ExpectMessage("Error opening folder \"\". Please first create JDF templates.", "Error",
                                wxICON_ERROR));
    // Neither failing Open reached the folder view.
    EXPECT_TRUE(m_opened.empty());
}

// A press through the accessibility interface waits for the button's
// event: the modal windows open once it has returned, and a modal window
// inside the press fails the test (the test program refuses it).
TEST_F(MainDialogTest, ModalWindowsOpenOnceThePressHasReturned)
{
    WriteConfig(m_tickets.string());
    Open();
    Server()->ChangeValue("");
    // Press returns before the handler's modal window appears; RunDeferredCommand then runs the
    // command inside wxTEST_DIALOG.
    Press(OrvaneTicketsDlg::ID_WXBUTTON_CREATE);
    wxTEST_DIALOG(RunDeferredCommand(),
                  ExpectMessage("Server IP/Name cannot be empty. Please provide a valid server IP/Name.", "Error",
                                wxICON_ERROR));

    Press(OrvaneTicketsDlg::ID_WXBUTTON_BROWSE);
    wxTEST_DIALOG(RunDeferredCommand(), ExpectCancelledFolderPicker());

    Server()->ChangeValue("127.0.0.9");
    Press(OrvaneTicketsDlg::ID_WXBUTTON_OPEN);
    wxTEST_DIALOG(RunDeferredCommand(),
                  ExpectMessage("Error opening folder \"127.0.0.9\". Please first create JDF templates.",
                                "Error", wxICON_ERROR));
}

// A press through the accessibility interface and the window's close
// arrive together, in either order: the press's command is dropped. It would
// open its window over the closing dialog (the test program refuses every
// window) or act on it: Create asks the server, Open shows the folder.
TEST_F(MainDialogTest, PressesMeetingACloseAreDropped)
{
    // Four buttons in two orders give eight runs, each on a fresh dialog from Open.
    const int buttons[] = {OrvaneTicketsDlg::ID_WXBUTTON_CREATE, OrvaneTicketsDlg::ID_WXBUTTON_BROWSE,
                           OrvaneTicketsDlg::ID_WXBUTTON_SEARCH, OrvaneTicketsDlg::ID_WXBUTTON_OPEN};
    WriteConfig(m_tickets.string());
    for (const bool pressFirst : {true, false})
    {
        for (const int button : buttons)
        {
            SCOPED_TRACE(testing::Message() << "button " << button << (pressFirst ? ", press first" : ", close first"));
            Open();
            NexiloFake::Start({});
            // Create would connect to this server; Open would show the template folder.
            Server()->ChangeValue(button == OrvaneTicketsDlg::ID_WXBUTTON_CREATE ? "127.0.0.2" : "");
            if (pressFirst)
                Press(button);
            m_dialog->Close();
            if (!pressFirst)
                Press(button);
            // The pointer is dropped before pending events run, since processing them may destroy
            // the closing dialog.
            m_dialog = nullptr;
            ProcessPendingEvents();
            // Both lists staying empty shows the dropped command did nothing.
            EXPECT_EQ(NexiloFake::Operations(), std::vector<std::string>{});
            EXPECT_EQ(m_opened, std::vector<wxString>{});
        }
    }
}

TEST_F(MainDialogTest, CloseSavesTheFolderAndClosesTheLog)
{
    Open();
    Location()->ChangeValue(m_tickets.string());
    CloseDialog();

    // Reloading the file from disk proves the folder was written out, not just held in memory.
    ASSERT_TRUE(ParseXML::LoadSaveConfigurationFile(true));
    EXPECT_EQ(GetJDFTemplatePath(), m_tickets.string());
    const std::string log = ReadFile(LogFile());
    // rfind from size()-2 skips the log's final newline, so the substring is the last line; its
    // first "Start" must be the one that begins the OnClose entry.
    EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1).find("Start OrvaneTicketsDlg::OnClose"),
              log.substr(log.rfind('\n', log.size() - 2) + 1).find("Start"));
    EXPECT_EQ(log.find("CleanApp"), std::string::npos);

    // Once the dialog is closed the log is closed too, so this write must leave the file
    // unchanged.
    WriteLog("test", __LINE__, LOG_EMERG, "after the close");
    EXPECT_EQ(ReadFile(LogFile()), log);
}

TEST_F(MainDialogTest, ClearedFolderIsRememberedAsDefault)
{
    WriteConfig(m_tickets.string());
    Open();
    Click(OrvaneTicketsDlg::ID_WXBUTTON_CLEAR);
    CloseDialog();

    Open();
    // A cleared location is saved as the literal "Location", and on reopening the field shows
    // DefaultFolder again.
    EXPECT_EQ(GetJDFTemplatePath(), "Location");
    EXPECT_EQ(Location()->GetValue(), DefaultFolder());
}

TEST_F(MainDialogTest, HandlersWriteStartAndEndLines)
{
    Open();
    Click(OrvaneTicketsDlg::ID_WXBUTTON_CLEAR);
    const std::string log = ReadFile(LogFile());
    // Appending LOG_LINE_END makes each entry match as a whole line, not as a prefix of a longer
    // one.
    for (const std::string line : {"[debug] End InitLogging", "[debug] End OrvaneTicketsDlg::OrvaneTicketsDlg",
                                   "[debug] Start OrvaneTicketsDlg::WxButton_CancelClick",
                                   "[debug] End OrvaneTicketsDlg::WxButton_CancelClick"})
        EXPECT_NE(log.find(line + testfolder::LOG_LINE_END), std::string::npos) << line;
    // Only the end of InitLogging is written to the log, never its start.
    EXPECT_EQ(log.find("Start InitLogging"), std::string::npos);
}

} // namespace

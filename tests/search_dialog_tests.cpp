/*
 * Drives the Search Servers dialog through its controls, with a scripted fake discovery library
 * behind it. The tests cover the automatic search on opening, subnet and range searches, progress
 * and failure status, sorting and filtering the result list, CSV export and copying an address.
 * SearchDialogView finds controls by id and sends them the events a user's actions would, handling
 * pending events where a handler posts more. SearchDialogTest starts the fake, opens the dialog
 * and waits for its first search. Its TearDown destroys the dialog and then requires the fake to
 * report no outstanding blocks, open handles or release errors. SearchCommandTest opens the dialog
 * from the real main dialog, and SearchExportTest writes into a scratch folder.
 */
#include "CDlgAddServer.h"
#include "CDlgAddServerTestHelper.h"
#include "IPControl.h"
#include "OrvaneTicketsDlg.h"
#include "Desktop.h"
#include "ProgramFolders.h"
#include "SearchResultExport.h"

#include "GuiTest.h"
#include "MainDialogHarness.h"
#include "NexiloFake.h"
#include "ProgramFolder.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace
{

NexiloFake::DiscoveredServer Server(const char* ip, const char* name, const char* device)
{
    // The device name becomes the only entry in the server's device list.
    return {ip, name, {device}};
}

// Three servers, found at the second poll.
NexiloFake::Script ThreeServers()
{
    // progress lists the percentage reported at each poll, and resultAtPoll names the poll at
    // which the servers are returned.
    NexiloFake::Script script;
    script.discovery.progress = {45.0f, 100.0f};
    script.discovery.resultAtPoll = 2;
    script.discovery.servers = {Server("127.0.0.10", "beta", "Halden 9100"),
                                Server("127.0.0.9", "Alpha", "Orla 40"),
                                Server("127.0.0.100", "Gamma", "Halden 7200")};
    return script;
}

// Reads the Search Servers dialog's controls the way an operator sees them.
class SearchDialogView
{
public:
    explicit SearchDialogView(CDlgAddServer& dialog) : m_dialog(dialog) {}

    template <class T> T* Control(int id) const
    {
        // EXPECT is used rather than ASSERT, because ASSERT cannot be used in a function that
        // returns a value. A missing or wrongly typed control is reported and comes back as null.
        T* control = dynamic_cast<T*>(m_dialog.FindWindow(id));
        EXPECT_NE(control, nullptr) << "no control " << id;
        return control;
    }
    wxListCtrl* List() const { return Control<wxListCtrl>(CDlgAddServer::ID_RESULTS); }
    wxButton* Go() const { return Control<wxButton>(CDlgAddServer::ID_GO); }
    wxButton* Add() const { return Control<wxButton>(wxID_OK); }
    wxStaticText* Status() const { return Control<wxStaticText>(CDlgAddServer::ID_STATUS); }
    IPControl* First() const { return Control<IPControl>(CDlgAddServer::ID_FIRST_ADDRESS); }
    IPControl* Second() const { return Control<IPControl>(CDlgAddServer::ID_SECOND_ADDRESS); }
    wxTextCtrl* Filter() const { return Control<wxTextCtrl>(CDlgAddServer::ID_FILTER); }

    // The texts of one column, top to bottom.
    std::vector<wxString> Column(int column) const
    {
        std::vector<wxString> texts;
        for (long item = 0; item < List()->GetItemCount(); ++item)
            texts.push_back(List()->GetItemText(item, column));
        return texts;
    }

    // Returns -1 when no row is selected, and the first selected row otherwise.
    long Selected() const { return List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

    void Select(long item) const
    {
        List()->SetItemState(item, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        ProcessPendingEvents();
    }

    // "Done" means the status is hidden and reads "Search done". A failed or running search leaves
    // the status shown.
    bool SearchDone() const
    {
        return !Status()->IsShown() && Status()->GetLabel() == "Search done";
    }

    // SetSelection sends no choice event, so the event the toolkit would send is built and
    // delivered by hand, with the mode's index as its integer.
    void ChooseMode(SearchMode mode) const
    {
        wxChoice* choice = Control<wxChoice>(CDlgAddServer::ID_MODE);
        choice->SetSelection(ModeIndex(mode));
        wxCommandEvent event(wxEVT_CHOICE, CDlgAddServer::ID_MODE);
        event.SetInt(ModeIndex(mode));
        event.SetEventObject(choice);
        choice->ProcessWindowEvent(event);
        ProcessPendingEvents();
    }

    // Pending events are not processed here, so anything the click handler posts waits for the
    // caller.
    void Click(int id) const
    {
        wxButton* button = Control<wxButton>(id);
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
    }

    void ClickHeader(SearchResultColumn column) const
    {
        wxListEvent event(wxEVT_LIST_COL_CLICK, CDlgAddServer::ID_RESULTS);
        event.m_col = ColumnIndex(column);
        event.SetEventObject(List());
        List()->ProcessWindowEvent(event);
    }

    // Sends a list's context menu command as the menu does.
    void MenuCommand(int id) const
    {
        wxCommandEvent command(wxEVT_MENU, id);
        command.SetEventObject(List());
        List()->ProcessWindowEvent(command);
    }

    // Only the control and shift flags are set. The event's other modifiers keep their defaults.
    void PressKey(int key, int modifiers) const
    {
        wxKeyEvent press(wxEVT_KEY_DOWN);
        press.m_keyCode = key;
        press.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
        press.m_shiftDown = (modifiers & wxMOD_SHIFT) != 0;
        press.SetEventObject(List());
        List()->ProcessWindowEvent(press);
    }

    // Pending events are processed so that Go's state reflects the new text before the test reads
    // it.
    void Type(IPControl* field, const wxString& address) const
    {
        field->SetValue(address);
        ProcessPendingEvents();
    }

private:
    CDlgAddServer& m_dialog;
};

} // namespace

// Outside the unnamed namespace: the helper's thread creator is its friend's alone.
class SearchDialogTest : public testing::Test
{
protected:
    // The dialog is destroyed and its queued events handled first, so its workers are finished
    // before the fake's counts are read.
    void TearDown() override
    {
        m_dialog.reset();
        ProcessPendingEvents();
        EXPECT_EQ(NexiloFake::OutstandingBlocks(), 0u);
        EXPECT_EQ(NexiloFake::OpenHandles(), 0u);
        EXPECT_TRUE(NexiloFake::ReleaseErrors().empty());
    }

    // Opens the dialog as the main dialog does, without its modal loop, and
    // waits for the automatic search to end.
    SearchDialogView Open(const NexiloFake::Script& script = ThreeServers())
    {
        // The fake starts before the dialog exists, and the thread creator is set before
        // CreateControls. The wait also ends on "Search failed", so scripts that refuse the search
        // still return.
        NexiloFake::Start(script);
        m_dialog = std::make_unique<CDlgAddServer>(nullptr, wxID_ANY, wxEmptyString);
        CDlgAddServerTestHelper::SetThreadCreator(*m_dialog, m_createThread);
        m_dialog->CreateControls();
        m_dialog->Show();
        SearchDialogView view(*m_dialog);
        EXPECT_TRUE(WaitUntil([&] {
            return view.SearchDone() || view.Status()->GetLabel() == "Search failed";
        }));
        return view;
    }

    static std::vector<std::string> Requests()
    {
        std::vector<std::string> ranges;
        // A discovery call's third and fourth arguments are the range's start and end. Null
        // arguments appear as "null", so the automatic search shows as "null-null".
        for (const NexiloFake::Call& call : NexiloFake::Calls())
            if (call.operation == "DISCOV_getCalvexList")
                ranges.push_back(call.arguments.at(2) + "-" + call.arguments.at(3));
        return ranges;
    }

    std::unique_ptr<CDlgAddServer> m_dialog;
    // How Open's dialog creates its worker threads; their own Create() when empty.
    CDlgAddServerTestHelper::ThreadCreator m_createThread;
};

namespace
{

TEST_F(SearchDialogTest, OpeningSearchesAutomatically)
{
    // Opened without Open so the state before Show can be checked: the status reads "Starting
    // Search..." while Go, Add and the address fields are disabled.
    NexiloFake::Start(ThreeServers());
    m_dialog = std::make_unique<CDlgAddServer>(nullptr, wxID_ANY, wxEmptyString);
    m_dialog->CreateControls();
    SearchDialogView view(*m_dialog);
    EXPECT_EQ(m_dialog->GetTitle(), "Search");
    EXPECT_EQ(view.Status()->GetLabel(), "Starting Search...");
    EXPECT_FALSE(view.Go()->IsEnabled());
    EXPECT_FALSE(view.Add()->IsEnabled());
    EXPECT_FALSE(view.First()->IsEnabled());

    // Rows are shown by name in character-code order, so "beta" follows "Gamma". In Auto mode the
    // address fields stay disabled after the search.
    m_dialog->Show();
    ASSERT_TRUE(WaitUntil([&] { return view.SearchDone(); }));
    EXPECT_EQ(Requests(), std::vector<std::string>{"null-null"});
    EXPECT_EQ(view.Column(0), (std::vector<wxString>{"Alpha", "Gamma", "beta"}));
    EXPECT_EQ(view.Column(1), (std::vector<wxString>{"Orla 40", "Halden 7200", "Halden 9100"}));
    EXPECT_TRUE(view.Go()->IsEnabled());
    EXPECT_FALSE(view.First()->IsEnabled());
}

// A server chooses its own name and device names: characters that would steer
// the text are shown written out, as in the messages; the filter finds them
// as before.
TEST_F(SearchDialogTest, NamesFromTheNetworkAreShownWithoutHiddenCharacters)
{
    // A single progress of 100 ends the search at the first poll. The literal is split after \x08
    // because a hex escape takes every following hex digit, and "04" would otherwise join it.
    NexiloFake::Script script;
    script.discovery.progress = {100.0f};
    // Control characters only: the names reach the dialog in the system's
    // code page, where a direction override cannot be written on Windows.
    script.discovery.servers = {Server("127.0.0.5", "Press\x1B[2J", "Orla\r\x08" "04"),
                                Server("127.0.0.6", "Plain", "Halden")};
    SearchDialogView view = Open(script);

    // Control characters are shown as \x and two upper-case hex digits. The list sorts the escaped
    // names, and the filter still finds the escaped device name.
    EXPECT_EQ(view.Column(0), (std::vector<wxString>{"Plain", "Press\\x1B[2J"}));
    EXPECT_EQ(view.Column(1), (std::vector<wxString>{"Halden", "Orla\\x0D\\x0804"}));
    view.Filter()->SetValue("orla");
    EXPECT_EQ(view.Column(2), std::vector<wxString>{"127.0.0.5"});
}

TEST_F(SearchDialogTest, ProgressShowsInTheStatusText)
{
    SearchDialogView view = Open();
    // SetInt carries the percentage or DISCOVERY_STOPPED. SetExtraLong carries the number of the
    // search the event belongs to.
    wxCommandEvent progress(EVT_DISCOVERY_PROGRESS);
    progress.SetInt(45);
    // Events of an earlier search are ignored; the automatic search is the first.
    progress.SetExtraLong(0);
    m_dialog->ProcessWindowEvent(progress);
    EXPECT_EQ(view.Status()->GetLabel(), "Search done");
    progress.SetExtraLong(1);
    m_dialog->ProcessWindowEvent(progress);
    EXPECT_EQ(view.Status()->GetLabel(), "Searching Servers... 45 %");
    EXPECT_TRUE(view.Status()->IsShown());

    progress.SetInt(DISCOVERY_STOPPED);
    m_dialog->ProcessWindowEvent(progress);
    EXPECT_EQ(view.Status()->GetLabel(), "Search stopped");
    EXPECT_FALSE(view.Status()->IsShown());
}

TEST_F(SearchDialogTest, ModesRelabelAndGoNeedsBothAddresses)
{
    SearchDialogView view = Open();
    const wxStaticText* firstLabel = nullptr;
    // The caption found by its Subnet text is the same control that later reads "From", so a mode
    // change relabels it rather than swapping controls.
    view.ChooseMode(SearchMode::Subnet);
    for (wxWindow* child : m_dialog->GetChildren())
        if (child->GetLabel() == "Subnet Address:")
            firstLabel = dynamic_cast<wxStaticText*>(child);
    ASSERT_NE(firstLabel, nullptr);
    // A screen reader names the address fields by their captions of the mode.
    EXPECT_EQ(Platform::AccessibleName(*view.First()), "Subnet Address:");
    EXPECT_EQ(Platform::AccessibleName(*view.Second()), "Subnet Mask:");
    EXPECT_TRUE(view.First()->IsEnabled());
    EXPECT_FALSE(view.Go()->IsEnabled());
    EXPECT_EQ(view.Column(0).size(), 3u) << "a mode change keeps the list";

    // Go needs both addresses: it stays off with one, turns on with both and turns off again once
    // the mask is cleared.
    view.Type(view.First(), "127.0.0.1");
    EXPECT_FALSE(view.Go()->IsEnabled());
    view.Type(view.Second(), "255.255.255.0");
    EXPECT_TRUE(view.Go()->IsEnabled());
    view.Type(view.Second(), "");
    EXPECT_FALSE(view.Go()->IsEnabled());

    view.ChooseMode(SearchMode::Range);
    EXPECT_EQ(firstLabel->GetLabel(), "From");
    EXPECT_EQ(Platform::AccessibleName(*view.First()), "From");
    EXPECT_EQ(Platform::AccessibleName(*view.Second()), "To");
    // Switching from Subnet to Range empties the first field.
    EXPECT_EQ(view.First()->GetAddress(), "");

    const size_t requests = Requests().size();
    view.ChooseMode(SearchMode::Range);
    EXPECT_EQ(Requests().size(), requests) << "choosing the same mode does nothing";

    view.ChooseMode(SearchMode::Auto);
    EXPECT_TRUE(view.Go()->IsEnabled());
    EXPECT_FALSE(view.First()->IsEnabled());
}

TEST_F(SearchDialogTest, GoSearchesTheSubnetOrRange)
{
    SearchDialogView view = Open();
    view.ChooseMode(SearchMode::Subnet);
    view.Type(view.First(), "127.0.0.77");
    view.Type(view.Second(), "255.255.255.0");
    view.Click(CDlgAddServer::ID_GO);
    ASSERT_TRUE(WaitUntil([&] { return view.SearchDone(); }));

    view.ChooseMode(SearchMode::Range);
    view.Type(view.First(), "127.0.0.2");
    view.Type(view.Second(), "127.0.0.40");
    view.Click(CDlgAddServer::ID_GO);
    ASSERT_TRUE(WaitUntil([&] { return view.SearchDone(); }));

    EXPECT_EQ(Requests(), (std::vector<std::string>{"null-null", "127.0.0.0-127.0.0.255", "127.0.0.2-127.0.0.40"}));
    // Each search starts from an empty list: nothing of the earlier ones is kept.
    EXPECT_EQ(view.Column(2), (std::vector<wxString>{"127.0.0.9", "127.0.0.100", "127.0.0.10"}));
    EXPECT_TRUE(view.Go()->IsEnabled());
}

// Go may be pressed while the last search's "done" is still queued; that
// search's servers must not be added to the next one's.
TEST_F(SearchDialogTest, QueuedResultsNeverReachTheNextSearch)
{
    // The servers come at the first poll, so each search ends right after it starts.
    NexiloFake::Script immediate = ThreeServers();
    immediate.discovery.progress = {100.0f};
    immediate.discovery.resultAtPoll = 1;
    SearchDialogView view = Open(immediate);
    view.ChooseMode(SearchMode::Range);
    view.Type(view.First(), "127.0.0.2");
    view.Type(view.Second(), "127.0.0.40");
    // The test takes the number of NB_zero operations the fake has recorded as the number of
    // finished searches.
    const auto finishedSearches = [] {
        const std::vector<std::string> operations = NexiloFake::Operations();
        return std::count(operations.begin(), operations.end(), "NB_zero");
    };
    // Each worker finishes while nothing it posts is handled yet.
    const auto awaitFinished = [&](long searches) {
        // Waits up to 1000 × 10 ms, ten seconds, without processing events, so every result the
        // workers post stays queued.
        for (int i = 0; i < 1000 && finishedSearches() < searches; ++i)
            wxMilliSleep(10);
        return finishedSearches() == searches;
    };
    view.Click(CDlgAddServer::ID_GO);
    ASSERT_TRUE(awaitFinished(2));
    // Go is still disabled because the last search's done event is unhandled. Enabling it by hand
    // makes this a press made while that event waits.
    view.Go()->Enable();
    view.Click(CDlgAddServer::ID_GO);
    ASSERT_TRUE(awaitFinished(3));

    // Three searches' events are queued now. The list must end with three rows, not six or nine.
    ProcessPendingEvents();
    EXPECT_TRUE(view.SearchDone());
    EXPECT_EQ(view.Column(0), (std::vector<wxString>{"Alpha", "Gamma", "beta"}));
}

// A window open over the dialog (a message box, the Export List chooser)
// disables it. A search that ends meanwhile shows its servers once that
// window has closed; its progress is dropped while the window is open.
TEST_F(SearchDialogTest, SearchEndedUnderAnotherWindowShowsItsServersAfterwards)
{
    // The result comes at the eighth poll, 700 ms after the search began.
    NexiloFake::Script slow = ThreeServers();
    // With eight polls, the search is still running when the cover window opens.
    slow.discovery.progress = {10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 60.0f, 70.0f, 100.0f};
    slow.discovery.resultAtPoll = 8;
    NexiloFake::Start(slow);
    m_dialog = std::make_unique<CDlgAddServer>(nullptr, wxID_ANY, wxEmptyString);
    m_dialog->CreateControls();
    m_dialog->Show();
    SearchDialogView view(*m_dialog);
    const auto searchEnded = [] {
        const std::vector<std::string> operations = NexiloFake::Operations();
        return std::count(operations.begin(), operations.end(), "NB_zero") == 1;
    };

    wxDialog cover(m_dialog.get(), wxID_ANY, "Cover");
    // Only the cover dialog runs a real modal loop. The function given to DriveModal runs while
    // cover is shown.
    const RealModalDialogs allowCover([&cover](wxDialog* dialog) { return dialog == &cover; });
    DriveModal<wxDialog>([&](wxDialog&) {
        // While the dialog is covered, the finished search's events are handled but change neither
        // the status nor the list.
        const wxString status = view.Status()->GetLabel();
        ASSERT_TRUE(WaitUntil(searchEnded));
        ProcessPendingEvents();
        EXPECT_EQ(view.Status()->GetLabel(), status);
        EXPECT_EQ(view.List()->GetItemCount(), 0);
    });
    {
        // Disabled as wxMSW's modal windows disable every other window (on
        // GTK the toolkit keeps the input from them without disabling).
        const wxWindowDisabler covered(&cover);
        ASSERT_FALSE(m_dialog->IsEnabled());
        ASSERT_FALSE(searchEnded()) << "the search ended before the window opened";
        cover.ShowModal();
    }
    // The disabler re-enabled the dialog when it left its scope. Handling events now shows the
    // held servers.
    ProcessPendingEvents();

    EXPECT_TRUE(view.SearchDone()) << view.Status()->GetLabel();
    EXPECT_EQ(view.Column(0), (std::vector<wxString>{"Alpha", "Gamma", "beta"}));
    EXPECT_TRUE(view.Go()->IsEnabled());
}

TEST_F(SearchDialogTest, InvalidInputShowsOneMessageAndKeepsTheList)
{
    // A reversed range gives exactly one RangeOrder message box. The list and the request count
    // stay as they were after the automatic search.
    SearchDialogView view = Open();
    view.ChooseMode(SearchMode::Range);
    view.Type(view.First(), "127.0.0.40");
    view.Type(view.Second(), "127.0.0.2");
    wxTEST_DIALOG(view.Click(CDlgAddServer::ID_GO),
                  ExpectMessage("The \"From\" address must preceed the \"To\" address.", "Invalid Range",
                                wxICON_ERROR));
    EXPECT_EQ(view.Column(0).size(), 3u);
    EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(SearchDialogTest, HeaderClicksSortAndSelectionFollowsTheRow)
{
    // Clicking another column keeps the sort direction, and clicking the same column reverses it.
    // Name, ascending after opening, turns descending. IP then sorts descending (100, 10, 9), and
    // a second IP click makes it ascending.
    SearchDialogView view = Open();
    view.ClickHeader(SearchResultColumn::Name);
    EXPECT_EQ(view.Column(0), (std::vector<wxString>{"beta", "Gamma", "Alpha"}));
    view.ClickHeader(SearchResultColumn::IpAddress);
    EXPECT_EQ(view.Column(2), (std::vector<wxString>{"127.0.0.100", "127.0.0.10", "127.0.0.9"}));
    view.ClickHeader(SearchResultColumn::IpAddress);
    EXPECT_EQ(view.Column(2), (std::vector<wxString>{"127.0.0.9", "127.0.0.10", "127.0.0.100"}));

    // Row 1 is 127.0.0.10. The selection follows that server through the Name sort and a
    // device-name filter. A filter that drops it clears the selection and disables Add.
    view.Select(1);
    EXPECT_TRUE(view.Add()->IsEnabled());
    view.ClickHeader(SearchResultColumn::Name);
    ASSERT_GE(view.Selected(), 0);
    EXPECT_EQ(view.List()->GetItemText(view.Selected(), 2), "127.0.0.10");
    EXPECT_TRUE(view.Add()->IsEnabled());

    view.Filter()->SetValue("HALDEN");
    ProcessPendingEvents();
    EXPECT_EQ(view.Column(0), (std::vector<wxString>{"Gamma", "beta"}));
    EXPECT_EQ(view.List()->GetItemText(view.Selected(), 2), "127.0.0.10");
    view.Filter()->SetValue("orla");
    ProcessPendingEvents();
    EXPECT_EQ(view.Column(0), std::vector<wxString>{"Alpha"});
    EXPECT_EQ(view.Selected(), -1);
    EXPECT_FALSE(view.Add()->IsEnabled());
}

// With more rows than the list shows, the selected server stays in sight
// when a sort moves it to the other end of the list.
TEST_F(SearchDialogTest, SortKeepsTheSelectedRowInSight)
{
    NexiloFake::Script script = ThreeServers();
    script.discovery.servers.clear();
    for (int host = 1; host <= 200; ++host)
    {
        const wxString name = wxString::Format("Server %03d", host);
        const wxString ip = wxString::Format("127.0.1.%d", host);
        script.discovery.servers.push_back(Server(ip.c_str(), name.c_str(), "Halden 9100"));
    }
    SearchDialogView view = Open(script);
    ASSERT_EQ(view.List()->GetItemCount(), 200);
    view.Select(0);
    ASSERT_LT(view.List()->GetCountPerPage(), 200);

    view.ClickHeader(SearchResultColumn::Name);
    ProcessPendingEvents();
    ASSERT_EQ(view.Selected(), 199);
    EXPECT_EQ(view.List()->GetItemText(199, 0), "Server 001");
    const long top = view.List()->GetTopItem();
    EXPECT_LE(top, 199);
    // The row is visible when it lies from top up to, but not including, top plus the rows per
    // page.
    EXPECT_GT(top + view.List()->GetCountPerPage(), 199) << "top row " << top;
    EXPECT_TRUE(view.Add()->IsEnabled());
}

TEST_F(SearchDialogTest, ColumnsShareTheWidthAfterAResize)
{
    SearchDialogView view = Open();
    m_dialog->SetSize(700, 420);
    ProcessPendingEvents();
    // Each column must get the list's client width divided by three, rounded down.
    const int third = view.List()->GetClientSize().GetWidth() / 3;
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(view.List()->GetColumnWidth(column), third);
}

// Each address field shows the widest address whole once the dialog is
// shown, in a mode that fills them.
TEST_F(SearchDialogTest, AddressFieldsShowTheWidestAddressWhole)
{
    SearchDialogView view = Open();
    view.ChooseMode(SearchMode::Range);
    for (IPControl* field : {view.First(), view.Second()})
    {
        view.Type(field, "255.255.255.255");
        // The field is wide enough when its width reaches the control size needed for the text's
        // pixel extent.
        const int needed = field->GetSizeFromTextSize(field->GetTextExtent(field->GetValue()).x).x;
        EXPECT_GE(field->GetSize().x, needed) << "shown: \"" << field->GetValue() << "\"";
    }
}

// A range the library refuses is one too large for it, and the status says
// so; a refused automatic search has no range to blame.
TEST_F(SearchDialogTest, RefusedSearchSaysSoAndFreesGo)
{
    NexiloFake::Script refusing = ThreeServers();
    // Both discovery calls are refused, one result per call in order: first the automatic search,
    // then the range.
    refusing.results["DISCOV_getCalvexList"] = {NEXILO_RESULT_INVALID_ARGUMENT, NEXILO_RESULT_INVALID_ARGUMENT};
    SearchDialogView view = Open(refusing);
    ASSERT_TRUE(WaitUntil([&] { return view.Status()->GetLabel() == "Search failed"; }));
    EXPECT_TRUE(view.Status()->IsShown());
    EXPECT_TRUE(view.Go()->IsEnabled());

    view.ChooseMode(SearchMode::Range);
    view.Type(view.First(), "127.0.0.2");
    view.Type(view.Second(), "127.0.0.3");
    view.Click(CDlgAddServer::ID_GO);
    const wxString tooLarge = "Search failed: more addresses than the access library searches at once";
    ASSERT_TRUE(WaitUntil([&] { return view.Status()->GetLabel() == tooLarge; })) << view.Status()->GetLabel();
    EXPECT_TRUE(view.Status()->IsShown());
    EXPECT_TRUE(view.Go()->IsEnabled());
}

// The system may have no thread left for a search: the dialog says so and
// frees Go. Going again, cancelling and closing must then stop nothing that
// never ran: joining one fails (the toolkit's error message) or crashes.
TEST_F(SearchDialogTest, WorkerThatCannotBeCreatedFailsTheSearch)
{
    const RecordedLog log;
    int creations = 0;
    // Every worker creation fails for lack of resources. The count shows that the opening and Go
    // each tried once, with no discovery request and no log message.
    m_createThread = [&creations](DiscoveryServerThread&) {
        ++creations;
        return wxTHREAD_NO_RESOURCE;
    };
    SearchDialogView view = Open();
    EXPECT_EQ(view.Status()->GetLabel(), "Search failed");
    EXPECT_TRUE(view.Status()->IsShown());
    ASSERT_TRUE(view.Go()->IsEnabled());

    view.Click(CDlgAddServer::ID_GO);
    EXPECT_EQ(view.Status()->GetLabel(), "Search failed");
    EXPECT_TRUE(view.Go()->IsEnabled());
    view.Click(wxID_CANCEL);
    // Cancelling and destroying the dialog must not stop or join the workers that never started.
    m_dialog.reset();
    EXPECT_EQ(creations, 2);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(log.Messages(), std::vector<wxString>{});
}

// The real main dialog opens the real Search dialog modally.
class SearchCommandTest : public MainDialogHarness
{
protected:
    void SetUp() override
    {
        MainDialogHarness::SetUp();
        NexiloFake::Start(ThreeServers());
        Open();
    }
    // In these tests only the Search dialog runs a real modal loop.
    RealModalDialogs m_allowSearch{[](wxDialog* d) { return dynamic_cast<CDlgAddServer*>(d) != nullptr; }};
};

TEST_F(SearchCommandTest, ChosenAddressReachesTheServerField)
{
    Server()->ChangeValue("old entry");
    // After the name sort, row 1 is Gamma at 127.0.0.100. OK replaces the old field text with its
    // address.
    DriveModal<CDlgAddServer>([](CDlgAddServer& dialog) {
        SearchDialogView view(dialog);
        ASSERT_TRUE(WaitUntil([&] { return view.SearchDone(); }));
        view.Select(1);
        view.Click(wxID_OK);
    });
    Click(OrvaneTicketsDlg::ID_WXBUTTON_SEARCH);
    EXPECT_EQ(Server()->GetValue(), "127.0.0.100");
    const std::vector<std::string> log = LogMessages();
    EXPECT_EQ(log.back(), "[debug] End OrvaneTicketsDlg::WxButton_SearchClick");
}

// The Search dialog opens once the button's event has returned, so that a
// screen reader which pressed Search through the accessibility interface
// is answered and can read the dialog.
TEST_F(SearchCommandTest, SearchOpensOnceThePressHasReturned)
{
    bool shown = false;
    // After Press the dialog must not have been shown yet. It appears only when RunDeferredCommand
    // runs the deferred work.
    DriveModal<CDlgAddServer>([&shown](CDlgAddServer& dialog) {
        shown = true;
        SearchDialogView(dialog).Click(wxID_CANCEL);
    });
    Press(OrvaneTicketsDlg::ID_WXBUTTON_SEARCH);
    EXPECT_FALSE(shown) << "the Search dialog ran inside the button's event";

    RunDeferredCommand();
    EXPECT_TRUE(shown);
}

TEST_F(SearchCommandTest, LeavingWithoutAChoiceKeepsTheServerField)
{
    // OK without a selection, sent while Add is disabled, and Cancel both keep the field's text.
    Server()->ChangeValue("old entry");
    DriveModal<CDlgAddServer>([](CDlgAddServer& dialog) {
        SearchDialogView view(dialog);
        ASSERT_TRUE(WaitUntil([&] { return view.SearchDone(); }));
        EXPECT_FALSE(view.Add()->IsEnabled());
        view.Click(wxID_OK);
    });
    Click(OrvaneTicketsDlg::ID_WXBUTTON_SEARCH);
    EXPECT_EQ(Server()->GetValue(), "old entry");

    DriveModal<CDlgAddServer>([](CDlgAddServer& dialog) { SearchDialogView(dialog).Click(wxID_CANCEL); });
    Click(OrvaneTicketsDlg::ID_WXBUTTON_SEARCH);
    EXPECT_EQ(Server()->GetValue(), "old entry");
}

} // namespace

namespace
{

namespace fs = std::filesystem;

// Reads CSV (RFC 4180) back into records of UTF-8 fields; every record must
// end in CR LF.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text)
{
    // A quote starts quoting only at the start of a field. Inside quotes, a doubled quote gives
    // one quote and a single quote ends quoting. Outside quotes, a comma ends a field and CR LF
    // ends a record, while a lone CR or LF stays in the field. For example, "\"a\"\"b\",c\r\n"
    // gives the one record {a"b, c}.
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (quoted && c == '"' && next == '"')
        {
            field += '"';
            ++i;
        }
        else if (c == '"' && (quoted || field.empty()))
            quoted = !quoted;
        else if (quoted)
            field += c;
        else if (c == ',')
            record.push_back(std::exchange(field, {}));
        else if (c == '\r' && next == '\n')
        {
            record.push_back(std::exchange(field, {}));
            records.push_back(std::exchange(record, {}));
            ++i;
        }
        else
            field += c;
    }
    // Text cut off inside quotes, or missing its final CR LF, fails the test instead of being read
    // as a partial record.
    EXPECT_FALSE(quoted) << "a quoted field is not closed";
    EXPECT_TRUE(field.empty() && record.empty()) << "the last record does not end in CR LF";
    return records;
}

wxString ClipboardText()
{
    wxClipboardLocker clipboard;
    wxTextDataObject text;
    // The sentinel text is returned when the clipboard cannot be opened or holds no Unicode text,
    // so a comparison fails with a readable value.
    if (!clipboard || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || !wxTheClipboard->GetData(text))
        return "<no text on the clipboard>";
    return text.GetText();
}

// The three servers and one whose name needs quoting in CSV.
NexiloFake::Script FourServers()
{
    NexiloFake::Script script = ThreeServers();
    // This name holds quotes and a comma, so the export must quote the field and double its inner
    // quotes.
    script.discovery.servers.push_back(Server("127.0.0.2", "Annex \"North\", 2F", "Orla 60"));
    return script;
}

const std::vector<std::string> CSV_HEADER = {"Name", "Device Name", "IP Address"};

class SearchExportTest : public SearchDialogTest
{
protected:
    void SetUp() override
    {
        // The folder is recreated empty before each test, so FileNames can show that an export
        // leaves no extra files.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override
    {
        // The base TearDown runs first, so the dialog is gone before its folder is removed.
        SearchDialogTest::TearDown();
        fs::remove_all(m_folder);
    }

    // Chooses Export List and answers the save dialog with path.
    static void Export(const SearchDialogView& view, const fs::path& path)
    {
        // Sends the menu's Export List command. The save dialog is expected modally and answered
        // with the path.
        wxTEST_DIALOG(view.MenuCommand(CDlgAddServer::ID_EXPORT_LIST),
                      wxExpectModal<wxFileDialog>(wxString(path.string())));
    }

    // The list's rows as CSV records, top to bottom, header first.
    static std::vector<std::vector<std::string>> ListedRecords(const SearchDialogView& view)
    {
        std::vector<std::vector<std::string>> records = {CSV_HEADER};
        for (long item = 0; item < view.List()->GetItemCount(); ++item)
            records.push_back({view.List()->GetItemText(item, 0).utf8_string(),
                               view.List()->GetItemText(item, 1).utf8_string(),
                               view.List()->GetItemText(item, 2).utf8_string()});
        return records;
    }

    // The exported file's CSV after the UTF-8 byte-order mark it must start with.
    std::string ExportedCsv() const
    {
        const std::string text = testfolder::ReadFile(m_file);
        // rfind from position 0 only tests whether the text begins with the three mark bytes.
        const bool marked = text.rfind("\xEF\xBB\xBF", 0) == 0;
        EXPECT_TRUE(marked) << "no byte-order mark";
        return marked ? text.substr(3) : text;
    }

    const fs::path m_folder = testfolder::ProgramFolder() / "search-export-test";
    const fs::path m_file = m_folder / "servers.csv";
};

// The file holds the rows as the list shows them: filtered, in the order shown.
TEST_F(SearchExportTest, ExportWritesTheShownRowsInTheirOrder)
{
    struct Case
    {
        const char* keyword;
        std::vector<SearchResultColumn> headerClicks;
        std::vector<std::vector<std::string>> rows;
    };
    const std::vector<Case> cases = {
        {"", {}, {{"Alpha", "Orla 40", "127.0.0.9"}, {"Annex \"North\", 2F", "Orla 60", "127.0.0.2"},
                  {"Gamma", "Halden 7200", "127.0.0.100"}, {"beta", "Halden 9100", "127.0.0.10"}}},
        {"orla", {SearchResultColumn::IpAddress, SearchResultColumn::IpAddress},
         {{"Alpha", "Orla 40", "127.0.0.9"}, {"Annex \"North\", 2F", "Orla 60", "127.0.0.2"}}},
        {"HALDEN", {SearchResultColumn::IpAddress}, {{"beta", "Halden 9100", "127.0.0.10"}, {"Gamma", "Halden 7200", "127.0.0.100"}}},
        {"nothing like it", {}, {}},
    };
    SearchDialogView view = Open(FourServers());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.keyword);
        view.Filter()->SetValue(c.keyword);
        for (const SearchResultColumn column : c.headerClicks)
            view.ClickHeader(column);
        ProcessPendingEvents();
        Export(view, m_file);

        std::vector<std::vector<std::string>> expected = {CSV_HEADER};
        expected.insert(expected.end(), c.rows.begin(), c.rows.end());
        const std::vector<std::vector<std::string>> written = ParseCsv(ExportedCsv());
        EXPECT_EQ(written, expected);
        EXPECT_EQ(written, ListedRecords(view));
    }
    // Repeated exports to one path leave only that file in the folder.
    EXPECT_EQ(testfolder::FileNames(m_folder), std::vector<std::string>{"servers.csv"});
}

// Names that a spreadsheet would run as formulas are written as text: an
// apostrophe before them in the quoted cell; the list shows them as found.
TEST_F(SearchExportTest, ExportWritesFormulasAsText)
{
    NexiloFake::Script script = ThreeServers();
    script.discovery.servers = {Server("127.0.0.3", "=1+2", "@SUM(A1)"), Server("127.0.0.4", "-Proof", "+49")};
    SearchDialogView view = Open(script);
    Export(view, m_file);
    // Names sort by code, '-' before '='. The apostrophe goes inside the quoted cell, and the
    // addresses are written bare.
    EXPECT_EQ(ExportedCsv(), "Name,Device Name,IP Address\r\n"
                             "\"'-Proof\",\"'+49\",127.0.0.4\r\n"
                             "\"'=1+2\",\"'@SUM(A1)\",127.0.0.3\r\n");
    EXPECT_EQ(view.List()->GetItemText(0, 0), "-Proof");
    EXPECT_EQ(view.List()->GetItemText(1, 1), "@SUM(A1)");
}

// Hidden characters reach the file as the list shows them, escaped: a
// spreadsheet opens it, and no override turns a cell's text around.
TEST_F(SearchExportTest, ExportWritesTheNamesAsTheListShowsThem)
{
#ifdef _WIN32
    // The library hands out names in the code page, which holds no direction
    // override or zero-width space; Windows-1252's soft hyphen is hidden too.
    if (GetACP() != 1252)
        GTEST_SKIP() << "the names are written in Windows-1252";
    const char *hidden = "abc\xADtxt", *shownHidden = "abc\\xADtxt";
    const char *invisible = "Studio\xAD", *shownInvisible = "Studio\\xAD";
#else
    const char *hidden = "abc\u202Etxt", *shownHidden = "abc\\u202Etxt";
    const char *invisible = "Studio\u200B", *shownInvisible = "Studio\\u200B";
#endif
    // The rows sort by the escaped names, which begin with an upper-case 'S' and a lower-case 'a',
    // so the Studio row comes first.
    NexiloFake::Script script = ThreeServers();
    script.discovery.servers = {Server("127.0.0.3", hidden, "Orla\x07 40"),
                                Server("127.0.0.4", invisible, "Room\r\nforged")};
    SearchDialogView view = Open(script);
    Export(view, m_file);
    // The CR LF in a device name is written as \x0D\x0A, so each record stays on one line and the
    // file parses back to the listed rows.
    EXPECT_EQ(ExportedCsv(), std::string("Name,Device Name,IP Address\r\n") + shownInvisible +
                                 ",Room\\x0D\\x0Aforged,127.0.0.4\r\n" + shownHidden + ",Orla\\x07 40,127.0.0.3\r\n");
    EXPECT_EQ(ParseCsv(ExportedCsv()), ListedRecords(view));
}

TEST_F(SearchExportTest, ExportReplacesAnExistingFileWhole)
{
    // The old file is longer than any export. The new file must start with the header right after
    // the mark and parse as the listed rows, so none of the old bytes remain.
    testfolder::WriteFile(m_file, std::string(4096, 'x'));
    SearchDialogView view = Open();
    Export(view, m_file);
    const std::string written = ExportedCsv();
    EXPECT_EQ(written.rfind("Name,Device Name,IP Address\r\n", 0), 0u) << written;
    EXPECT_EQ(ParseCsv(written), ListedRecords(view));
    EXPECT_EQ(testfolder::FileNames(m_folder), std::vector<std::string>{"servers.csv"});
}

TEST_F(SearchExportTest, FailedExportNamesTheFileAndTheReason)
{
#ifdef _WIN32
    // These are the platform error codes for a folder standing where the file should be and for a
    // missing parent folder. The message quotes the path and the system's text for the code.
    const unsigned long folderInPlace = ERROR_ACCESS_DENIED, missingFolder = ERROR_PATH_NOT_FOUND;
#else
    const unsigned long folderInPlace = EISDIR, missingFolder = ENOENT;
#endif
    fs::create_directories(m_folder / "taken.csv");
    const std::vector<std::pair<fs::path, unsigned long>> cases = {
        {m_folder / "taken.csv", folderInPlace},
        {m_folder / "missing" / "servers.csv", missingFolder},
    };
    SearchDialogView view = Open();
    for (const auto& [path, error] : cases)
    {
        SCOPED_TRACE(path.string());
        const wxString file(path.string());
        wxTEST_DIALOG(view.MenuCommand(CDlgAddServer::ID_EXPORT_LIST), wxExpectModal<wxFileDialog>(file),
                      ExpectMessage("Unable to export the server list to \"" + file + "\": " +
                                        wxSysErrorMsgStr(error),
                                    "Error", wxICON_ERROR));
    }
    // The failed export leaves the blocking folder empty and creates nothing else.
    EXPECT_TRUE(fs::is_directory(m_folder / "taken.csv"));
    EXPECT_TRUE(fs::is_empty(m_folder / "taken.csv"));
    EXPECT_EQ(testfolder::FileNames(m_folder), std::vector<std::string>{"taken.csv"});
}

TEST_F(SearchExportTest, CancelledExportWritesNothing)
{
    testfolder::WriteFile(m_file, "old");
    SearchDialogView view = Open();
    // The save dialog is answered with Cancel, so servers.csv keeps its text and other.csv is
    // never created.
    wxTEST_DIALOG(view.MenuCommand(CDlgAddServer::ID_EXPORT_LIST),
                  wxExpectModal<wxFileDialog>(wxString((m_folder / "other.csv").string()), wxID_CANCEL));
    EXPECT_EQ(testfolder::ReadFile(m_file), "old");
    EXPECT_EQ(testfolder::FileNames(m_folder), std::vector<std::string>{"servers.csv"});
}

class SearchCopyTest : public SearchDialogTest
{
protected:
    static void SetClipboardText(const wxString& text)
    {
        // Sets a known text and checks that it reads back, so an unchanged clipboard later shows
        // that a copy did nothing.
        CopyToClipboard(text);
        ASSERT_EQ(ClipboardText(), text);
    }
};

// Ctrl+C and the menu's Copy IP Address copy the selected row's address;
// without a selection, or with another key, the clipboard keeps its text.
TEST_F(SearchCopyTest, CopyingPutsTheSelectedAddressOnTheClipboard)
{
    SearchDialogView view = Open();
    view.ClickHeader(SearchResultColumn::IpAddress);
    const std::vector<std::pair<const char*, std::function<void()>>> copyCommands = {
        {"Ctrl+C", [&] { view.PressKey('C', wxMOD_CONTROL); }},
        {"Copy IP Address", [&] { view.MenuCommand(CDlgAddServer::ID_COPY_IP_ADDRESS); }},
    };
    for (const auto& [name, copy] : copyCommands)
    {
        SCOPED_TRACE(name);
        for (const long item : {2L, 0L})
        {
            SetClipboardText("untouched");
            view.Select(item);
            copy();
            EXPECT_EQ(ClipboardText(), view.List()->GetItemText(item, ColumnIndex(SearchResultColumn::IpAddress)));
        }
        EXPECT_EQ(ClipboardText(), "127.0.0.9");

        // Row 0 was the only selected row. Clearing its state leaves no selection, and copying
        // must then keep the clipboard as it is.
        view.List()->SetItemState(0, 0, wxLIST_STATE_SELECTED);
        ProcessPendingEvents();
        ASSERT_EQ(view.Selected(), -1);
        SetClipboardText("untouched");
        copy();
        EXPECT_EQ(ClipboardText(), "untouched");
    }

    view.Select(1);
    // Plain C and Ctrl+Shift+C are not the copy key, so they leave the clipboard alone.
    for (const int modifiers : {int(wxMOD_NONE), int(wxMOD_CONTROL | wxMOD_SHIFT)})
    {
        SetClipboardText("untouched");
        view.PressKey('C', modifiers);
        EXPECT_EQ(ClipboardText(), "untouched") << "modifiers " << modifiers;
    }
}

TEST(SearchResultsMenuTest, CopyNeedsASelectedRowAndExportIsAlwaysOffered)
{
    for (const bool selected : {false, true})
    {
        // The menu always has the two items. Copy is enabled only with a selected row, and Export
        // is always enabled.
        const std::unique_ptr<wxMenu> menu = CDlgAddServer::CreateResultsMenu(selected);
        ASSERT_EQ(menu->GetMenuItemCount(), 2u);
        EXPECT_EQ(menu->GetLabelText(CDlgAddServer::ID_COPY_IP_ADDRESS), "Copy IP Address");
        EXPECT_EQ(menu->IsEnabled(CDlgAddServer::ID_COPY_IP_ADDRESS), selected);
        EXPECT_EQ(menu->GetLabelText(CDlgAddServer::ID_EXPORT_LIST), "Export List...");
        EXPECT_TRUE(menu->IsEnabled(CDlgAddServer::ID_EXPORT_LIST));
    }
}

} // namespace

#include "CDlgAddServer.h"

#include "CDlgAddServerTestHelper.h"
#include "IPControl.h"
#include "Desktop.h"
#include "ProgramFolders.h"
#include "SearchRangeMessage.h"
#include "SearchResultExport.h"
#include "SearchResultList.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace
{

constexpr int NO_IMAGE = -1;
constexpr int IMAGE_DESCENDING = 0;
constexpr int IMAGE_ASCENDING = 1;

// A small arrow for the sorted column's header, pointing up or down.
wxBitmap SortArrow(bool up)
{
    const int size = 16;
    wxBitmap bitmap(size, size, 32);
    bitmap.UseAlpha();
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxTRANSPARENT_BRUSH);
        dc.Clear();
        dc.SetPen(*wxGREY_PEN);
        dc.SetBrush(*wxGREY_BRUSH);
        const wxPoint upward[] = {{4, 10}, {12, 10}, {8, 5}};
        const wxPoint downward[] = {{4, 6}, {12, 6}, {8, 11}};
        dc.DrawPolygon(3, up ? upward : downward);
    }
    return bitmap;
}

// The file chosen in a save dialog. wxGTK asks GTK's chooser for the path,
// which has none while the chooser was never shown (a dialog answered by a
// testing hook); wx keeps the folder and the name itself.
wxString ChosenPath(const wxFileDialog& chooser)
{
    const wxString path = chooser.GetPath();
    return path.empty() ? wxFileName(chooser.GetDirectory(), chooser.GetFilename()).GetFullPath() : path;
}

// The status of a failed search, with its reason where one is known.
wxString FailedSearchText(const wxString& reason)
{
    return reason.empty() ? _("Search failed") : wxString::Format(_("Search failed: %s"), reason);
}

} // namespace

void CDlgAddServerTestHelper::SetThreadCreator(CDlgAddServer& dialog, ThreadCreator create)
{
    dialog.m_createThread = std::move(create);
}

// clang-format off
wxBEGIN_EVENT_TABLE(CDlgAddServer, wxDialog)
    EVT_BUTTON(wxID_OK, CDlgAddServer::OnAdd)
    EVT_BUTTON(CDlgAddServer::ID_GO, CDlgAddServer::OnGo)
    EVT_BUTTON(wxID_CANCEL, CDlgAddServer::OnCancel)
    EVT_LIST_COL_CLICK(CDlgAddServer::ID_RESULTS, CDlgAddServer::OnColumnClick)
    EVT_LIST_ITEM_SELECTED(CDlgAddServer::ID_RESULTS, CDlgAddServer::OnItemSelected)
    EVT_LIST_ITEM_DESELECTED(CDlgAddServer::ID_RESULTS, CDlgAddServer::OnItemDeselected)
    EVT_LIST_ITEM_ACTIVATED(CDlgAddServer::ID_RESULTS, CDlgAddServer::OnItemActivated)
    EVT_CHOICE(CDlgAddServer::ID_MODE, CDlgAddServer::OnModeSelected)
    EVT_SET_FOCUS(CDlgAddServer::OnSetFocus)
    EVT_COMMAND(wxID_ANY, EVT_DISCOVERY_PROGRESS, CDlgAddServer::OnDiscoveryProgress)
    EVT_DISCOVERY_DONE_EVENT(CDlgAddServer::OnDiscoveryDone)
    EVT_SIZE(CDlgAddServer::OnSize)
    EVT_SHOW(CDlgAddServer::OnShow)
    EVT_TEXT(CDlgAddServer::ID_FILTER, CDlgAddServer::OnFilterText)
    EVT_TEXT(CDlgAddServer::ID_FIRST_ADDRESS, CDlgAddServer::OnFirstAddressText)
    EVT_TEXT(CDlgAddServer::ID_SECOND_ADDRESS, CDlgAddServer::OnSecondAddressText)
    EVT_MENU(CDlgAddServer::ID_COPY_IP_ADDRESS, CDlgAddServer::OnCopyIpAddress)
    EVT_MENU(CDlgAddServer::ID_EXPORT_LIST, CDlgAddServer::OnExportList)
wxEND_EVENT_TABLE()
// clang-format on

CDlgAddServer::CDlgAddServer(wxWindow* parent, wxWindowID id, const wxString& title)
    : wxDialog(parent, id, title, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER),
      m_columnHeaders{_("Name"), _("Device Name"), _("IP Address")},
      m_statusBaseText(_("Searching Servers..."))
{
}

CDlgAddServer::~CDlgAddServer()
{
    StopSearch();
    // What the worker queued must not reach a half-destroyed window.
    DeletePendingEvents();
}

void CDlgAddServer::CreateControls()
{
    m_sortColumn = ColumnIndex(SearchResultColumn::Name);
    m_descending = false;

    auto* main = new wxBoxSizer(wxVERTICAL);
    main->AddSpacer(10);

    auto* modeRow = new wxFlexGridSizer(2, 4, 0, 0);
    modeRow->AddGrowableCol(1);
    modeRow->AddGrowableCol(2);
    m_firstLabel = new wxStaticText(this, wxID_ANY, _("From"));
    m_secondLabel = new wxStaticText(this, wxID_ANY, _("To"));
    auto* modeCaption = new wxStaticText(this, wxID_ANY, _("Search:"));
    modeRow->Add(modeCaption, 0, wxRIGHT | wxBOTTOM, 5);
    modeRow->Add(m_firstLabel, 1, wxEXPAND | wxLEFT | wxBOTTOM, 5);
    modeRow->Add(m_secondLabel, 1, wxEXPAND | wxLEFT | wxBOTTOM, 5);
    modeRow->Add(new wxStaticText(this, wxID_ANY, wxEmptyString), 0, wxLEFT | wxBOTTOM, 5);
    const wxString modes[] = {_("Auto Search"), _("Subnet"), _("IP Range")};
    m_modeChoice = new wxChoice(this, ID_MODE, wxDefaultPosition, wxDefaultSize, 3, modes);
    m_modeChoice->SetSelection(ModeIndex(SearchMode::Auto));
    m_firstAddress = new IPControl(this, ID_FIRST_ADDRESS);
    m_secondAddress = new IPControl(this, ID_SECOND_ADDRESS);
    m_goButton = new wxButton(this, ID_GO, _("Go"));
    modeRow->Add(m_modeChoice, 0, wxRIGHT, 5);
    modeRow->Add(m_firstAddress, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
    modeRow->Add(m_secondAddress, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
    modeRow->Add(m_goButton, 0, wxLEFT, 5);
    main->Add(modeRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    main->AddSpacer(10);

    // Within a row only vertical alignment applies; the status text aligns
    // its own text to the right.
    auto* statusRow = new wxBoxSizer(wxHORIZONTAL);
    m_status = new wxStaticText(this, ID_STATUS, m_statusBaseText, wxDefaultPosition,
                                wxDefaultSize, wxALIGN_RIGHT);
    auto* resultsCaption = new wxStaticText(this, wxID_ANY, _("Search Results:"));
    statusRow->Add(resultsCaption);
    statusRow->AddStretchSpacer(1);
    statusRow->Add(m_status, 1, wxRIGHT, 0);
    main->Add(statusRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    main->AddSpacer(5);

    auto* filterColumn = new wxBoxSizer(wxVERTICAL);
    auto* filterRow = new wxBoxSizer(wxHORIZONTAL);
    m_filter = new wxTextCtrl(this, ID_FILTER);
    auto* filterCaption = new wxStaticText(this, wxID_ANY, _("Filter by keyword:"), wxDefaultPosition,
                                           wxDefaultSize, wxALIGN_RIGHT);
    filterRow->Add(filterCaption, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
    filterRow->Add(m_filter, 0, wxLEFT, 5);
    filterColumn->AddSpacer(5);
    filterColumn->Add(filterRow, 0, wxEXPAND | wxALL, 0);
    filterColumn->AddSpacer(5);
    main->Add(filterColumn, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

    m_results = new SearchResultList(this, ID_RESULTS, wxLC_REPORT | wxLC_SINGLE_SEL, m_resultTable);
    auto* arrows = new wxImageList(16, 16, true, 2);
    arrows->Add(SortArrow(false));
    arrows->Add(SortArrow(true));
    m_results->AssignImageList(arrows, wxIMAGE_LIST_SMALL);
    // Key presses and context menu requests stay with the list; its menu's
    // commands reach the dialog's event table.
    m_results->Bind(wxEVT_KEY_DOWN, &CDlgAddServer::OnResultsKeyDown, this);
    m_results->Bind(wxEVT_CONTEXT_MENU, &CDlgAddServer::OnResultsContextMenu, this);
    main->Add(m_results, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
    main->AddSpacer(10);
    main->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 2), wxLI_HORIZONTAL),
              0, wxEXPAND, 0);

    auto* buttonColumn = new wxBoxSizer(wxVERTICAL);
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    m_addButton = new wxButton(this, wxID_OK, _("Add"));
    buttonRow->Add(m_addButton, 0, wxLEFT | wxRIGHT, 5);
    buttonRow->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxLEFT, 5);
    buttonColumn->AddSpacer(10);
    buttonColumn->Add(buttonRow, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT, 10);
    buttonColumn->AddSpacer(10);
    main->Add(buttonColumn, 0, wxEXPAND, 0);
    m_status->Show();

    const int width = m_results->GetSize().GetWidth() / 3 - 1;
    for (size_t i = 0; i < m_columnHeaders.size(); ++i)
    {
        m_results->InsertColumn(i, m_columnHeaders[i], wxLIST_FORMAT_LEFT, -1);
        wxListItem column;
        column.SetMask(wxLIST_MASK_IMAGE | wxLIST_MASK_WIDTH);
        column.SetImage(static_cast<int>(i) == m_sortColumn
                            ? (m_descending ? IMAGE_DESCENDING : IMAGE_ASCENDING)
                            : NO_IMAGE);
        column.SetWidth(width);
        m_results->SetColumn(i, column);
    }

    m_results->DeleteAllItems();
    // What a screen reader speaks for the fields and the list: the captions
    // beside them (the address fields' change with the mode).
    Platform::NameByCaption(*m_modeChoice, *modeCaption);
    Platform::NameByCaption(*m_firstAddress, *m_firstLabel);
    Platform::NameByCaption(*m_secondAddress, *m_secondLabel);
    Platform::NameByCaption(*m_filter, *filterCaption);
    Platform::NameByCaption(*m_results, *resultsCaption);
    SetTitle(_("Search"));
    SetAffirmativeId(wxID_OK);
    SetEscapeId(wxID_CANCEL);
    SetSizer(main);
    main->SetSizeHints(this);
    SetIcons(Platform::ProgramIcons());
    SetSize(450, 300);
    Layout();

    m_firstAddress->Disable();
    m_secondAddress->Disable();
    m_addButton->Disable();
    m_goButton->Disable();
    StartSearch();
    m_ready = true;
}

void CDlgAddServer::StartSearch()
{
    ShowStatus(_("Starting Search..."), true);
    m_results->DeleteAllItems();
    m_resultTable.Clear();
    m_addButton->Disable();
    StopSearch();
    // Events of earlier searches may still be queued; from now on they are ignored.
    ++m_searchNumber;

    SearchRangeTexts range =
        SearchRangeForMode(SearchModeAt(m_searchMode), m_firstAddress->GetAddress(), m_secondAddress->GetAddress());
    m_startAddress = std::move(range.start);
    m_endAddress = std::move(range.end);

    m_thread = new DiscoveryServerThread(this, m_startAddress.get(), m_endAddress.get(), wxTHREAD_JOINABLE,
                                         m_searchNumber, m_enabled);
    if ((m_createThread ? m_createThread(*m_thread) : m_thread->Create()) == wxTHREAD_NO_ERROR)
    {
        m_goButton->Disable();
        m_thread->Run();
        return;
    }
    // No search runs, so "Starting Search..." would stay for good: the
    // operator is told and may press Go again. A thread that never ran has
    // nothing to join, and stopping it would wait on it: it goes at once.
    delete m_thread;
    m_thread = nullptr;
    ShowStatus(FailedSearchText(wxString()), true);
    EnableGoAfterSearch();
}

bool CDlgAddServer::Enable(bool enable)
{
    const bool changed = wxDialog::Enable(enable);
    m_enabled = IsEnabled();
    if (m_enabled && m_heldDone)
        QueueEvent(m_heldDone.release());
    return changed;
}

void CDlgAddServer::StopSearch()
{
    if (!m_thread)
        return;
    // Asked to stop, the thread is joined by Wait whether it still runs or
    // has finished: Delete would join only a running one on Linux and, on
    // Windows, close the thread's handle so that no Wait could follow. It
    // waits without dispatching events, so no handler runs halfway through.
    m_thread->RequestStop();
    m_thread->Wait(wxTHREAD_WAIT_BLOCK);
    delete m_thread;
    m_thread = nullptr;
}

void CDlgAddServer::ShowStatus(const wxString& text, bool visible)
{
    m_status->SetLabel(text);
    m_status->Show(visible);
    Layout();
}

void CDlgAddServer::EnableGoAfterSearch()
{
    ApplyMode(false);
    if (SearchModeAt(m_searchMode) != SearchMode::Auto)
    {
        m_goButton->Enable(!m_firstAddress->GetAddress().empty() &&
                           !m_secondAddress->GetAddress().empty());
    }
}

void CDlgAddServer::ApplyMode(bool clear)
{
    if (SearchModeAt(m_searchMode) == SearchMode::Auto)
    {
        m_firstAddress->SetValue("");
        m_firstAddress->Disable();
        m_secondAddress->SetValue("");
        m_secondAddress->Disable();
        m_goButton->SetFocus();
        m_goButton->Enable();
        return;
    }
    const bool subnet = SearchModeAt(m_searchMode) == SearchMode::Subnet;
    m_firstLabel->SetLabel(subnet ? _("Subnet Address:") : _("From"));
    m_secondLabel->SetLabel(subnet ? _("Subnet Mask:") : _("To"));
    Platform::NameByCaption(*m_firstAddress, *m_firstLabel);
    Platform::NameByCaption(*m_secondAddress, *m_secondLabel);
    m_firstAddress->Enable();
    m_secondAddress->Enable();
    if (clear)
    {
        m_firstAddress->SetValue("");
        m_secondAddress->SetValue("");
        m_firstAddress->SetFocus();
    }
}

void CDlgAddServer::RefreshList()
{
    m_addButton->Disable();
    // The list's selection is kept by row; the selected server is found
    // again by its source index once the view has changed.
    const long selected = SelectedItem();
    const int selectedSource = m_resultTable.SourceAt(selected);
    if (selected >= 0)
        m_results->SetItemState(selected, 0, wxLIST_STATE_SELECTED);

    m_resultTable.ApplyFilterAndSort(m_sortColumn, m_descending);
    m_results->ShowView();

    const long row = m_resultTable.RowOfSource(selectedSource);
    if (row >= 0)
    {
        m_results->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        m_results->EnsureVisible(row);
        m_addButton->Enable();
    }
}

void CDlgAddServer::SetSortImage(int column, int image)
{
    wxListItem header;
    header.SetMask(wxLIST_MASK_IMAGE);
    header.SetImage(image);
    m_results->SetColumn(column, header);
}

void CDlgAddServer::ChooseSelectedServer()
{
    const long selected = SelectedItem();
    if (selected >= 0)
    {
        m_serverDeviceName = m_resultTable.ViewText(selected, ColumnIndex(SearchResultColumn::DeviceName));
        m_serverIpAddress = m_resultTable.ViewText(selected, ColumnIndex(SearchResultColumn::IpAddress));
        m_serverName = m_resultTable.ViewText(selected, ColumnIndex(SearchResultColumn::Name));
    }
    EndModal(wxID_OK);
}

long CDlgAddServer::SelectedItem() const
{
    return m_results->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

void CDlgAddServer::CopySelectedIpAddress()
{
    const long selected = SelectedItem();
    if (selected >= 0)
        CopyToClipboard(m_resultTable.ViewText(selected, ColumnIndex(SearchResultColumn::IpAddress)));
}

std::unique_ptr<wxMenu> CDlgAddServer::CreateResultsMenu(bool rowSelected)
{
    auto menu = std::make_unique<wxMenu>();
    menu->Append(ID_COPY_IP_ADDRESS, _("Copy IP Address"));
    menu->Enable(ID_COPY_IP_ADDRESS, rowSelected);
    menu->Append(ID_EXPORT_LIST, _("Export List..."));
    return menu;
}

void CDlgAddServer::UpdateFilledField(unsigned char bit, const IPControl* field)
{
    if (!m_ready)
        return;
    if (field->GetAddress().empty())
        m_filledFields &= ~bit;
    else
        m_filledFields |= bit;
    m_goButton->Enable(m_filledFields == 3);
}

void CDlgAddServer::OnAdd(wxCommandEvent&)
{
    ChooseSelectedServer();
}

void CDlgAddServer::OnGo(wxCommandEvent&)
{
    if (!ValidateSearchInputs(this, m_modeChoice->GetSelection(), m_firstAddress->GetAddress(),
                              m_secondAddress->GetAddress()))
        return;
    m_results->DeleteAllItems();
    StartSearch();
    m_filter->SetFocus();
}

void CDlgAddServer::OnCancel(wxCommandEvent& event)
{
    StopSearch();
    event.Skip();
}

void CDlgAddServer::OnColumnClick(wxListEvent& event)
{
    const int column = event.GetColumn();
    if (column < 0 || column >= static_cast<int>(m_columnHeaders.size()))
        return;
    if (column == m_sortColumn)
        m_descending = !m_descending;
    SetSortImage(m_sortColumn, NO_IMAGE);
    m_sortColumn = column;
    SetSortImage(m_sortColumn, m_descending ? IMAGE_DESCENDING : IMAGE_ASCENDING);
    RefreshList();
}

void CDlgAddServer::OnItemSelected(wxListEvent&)
{
    m_addButton->Enable();
}

void CDlgAddServer::OnItemDeselected(wxListEvent&)
{
    m_addButton->Disable();
}

void CDlgAddServer::OnItemActivated(wxListEvent&)
{
    ChooseSelectedServer();
}

void CDlgAddServer::OnModeSelected(wxCommandEvent& event)
{
    if (event.GetSelection() == m_searchMode)
        return;
    m_searchMode = event.GetSelection();
    StopSearch();
    ApplyMode(true);
}

void CDlgAddServer::OnSetFocus(wxFocusEvent& event)
{
    const wxWindow* other = event.GetWindow();
    if (other && other->GetId() == ID_SECOND_ADDRESS && m_secondAddress->GetAddress().empty())
        m_secondAddress->SetValue(m_firstAddress->GetAddress());
}

void CDlgAddServer::OnDiscoveryProgress(wxCommandEvent& event)
{
    if (!IsShown() || event.GetExtraLong() != m_searchNumber)
        return;
    if (event.GetInt() == DISCOVERY_STOPPED)
        ShowStatus(_("Search stopped"), false);
    else
        ShowStatus(wxString::Format("%s %d %%", m_statusBaseText, event.GetInt()), true);
}

void CDlgAddServer::OnDiscoveryDone(DiscoveryDoneEvent& event)
{
    // A stale "done" brings an earlier search's servers.
    if (event.GetExtraLong() != m_searchNumber)
        return;
    // A window open over the dialog (a message box, the Export List
    // chooser) has disabled it: the list changes once that window is gone.
    if (!IsEnabled())
    {
        m_heldDone.reset(static_cast<DiscoveryDoneEvent*>(event.Clone()));
        return;
    }
    for (const DiscoveredServer& server : event.Servers())
        m_resultTable.AddRow({{server.name, server.deviceName, server.ipAddress}});
    RefreshList();
    if (event.GetInt() == DISCOVERY_FAILED)
    {
        const wxString failed = FailedSearchText(DiscoveryEndReason(event.End()));
        ShowStatus(failed, true);
        Platform::Announce(*this, failed);
    }
    else
    {
        ShowStatus(_("Search done"), false);
        // The hidden status says nothing to a screen reader: it hears the end.
        const int found = int(event.Servers().size());
        Platform::Announce(*this, wxString::Format(wxPLURAL("Search done: %d server found",
                                                            "Search done: %d servers found", found),
                                                   found));
    }
    EnableGoAfterSearch();
    m_filter->SetFocus();
}

// Shown, the controls know their real sizes (GTK's text fields learn their
// frames only then): the dialog grows where they need more room.
void CDlgAddServer::OnShow(wxShowEvent& event)
{
    event.Skip();
    if (!event.IsShown() || !GetSizer())
        return;
    const wxSize minimum = GetSizer()->ComputeFittingWindowSize(this);
    SetMinSize(minimum);
    wxSize size = GetSize();
    size.IncTo(minimum);
    SetSize(size);
}

void CDlgAddServer::OnSize(wxSizeEvent&)
{
    // Sizes arrive while the window is still being made.
    if (!m_results)
        return;
    Layout();
    Refresh();
    const int width = m_results->GetClientSize().GetWidth() / 3;
    for (size_t column = 0; column < m_columnHeaders.size(); ++column)
        m_results->SetColumnWidth(column, width);
}

void CDlgAddServer::OnFilterText(wxCommandEvent&)
{
    m_resultTable.SetKeyword(m_filter->GetValue());
    RefreshList();
}

void CDlgAddServer::OnFirstAddressText(wxCommandEvent&)
{
    UpdateFilledField(1, m_firstAddress);
}

void CDlgAddServer::OnSecondAddressText(wxCommandEvent&)
{
    UpdateFilledField(2, m_secondAddress);
}

void CDlgAddServer::OnResultsKeyDown(wxKeyEvent& event)
{
    if (event.GetModifiers() == wxMOD_CONTROL && event.GetKeyCode() == 'C')
        CopySelectedIpAddress();
    else
        event.Skip();
}

void CDlgAddServer::OnResultsContextMenu(wxContextMenuEvent& event)
{
    const std::unique_ptr<wxMenu> menu = CreateResultsMenu(SelectedItem() >= 0);
    // A menu asked for from the keyboard has no position: it opens at the pointer.
    const wxPoint position = event.GetPosition();
    m_results->PopupMenu(menu.get(), position == wxDefaultPosition ? position
                                                                   : m_results->ScreenToClient(position));
}

void CDlgAddServer::OnCopyIpAddress(wxCommandEvent&)
{
    CopySelectedIpAddress();
}

void CDlgAddServer::OnExportList(wxCommandEvent&)
{
    wxFileDialog chooser(this, _("Export List"), wxEmptyString, "servers.csv",
                         _("CSV files (*.csv)|*.csv"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (chooser.ShowModal() != wxID_OK)
        return;
    // The rows as the list shows them now: a search may have ended meanwhile.
    if (const std::optional<wxString> failure = ExportRows(ChosenPath(chooser), m_resultTable.GetView()))
        wxMessageBox(*failure, _("Error"), wxOK | wxICON_ERROR, this);
}

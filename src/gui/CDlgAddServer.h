// The Search Servers dialog: finds print servers automatically, in a subnet
// or in an address range on a worker thread, lists them with a keyword
// filter and a column sort, and returns the chosen server's address.
#pragma once

#include "DiscoveryServerThread.h"
#include "SearchRange.h"
#include "SearchResultTable.h"

#include <wx/dialog.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class IPControl;
class SearchResultList;
class wxButton;
class wxChoice;
class wxListEvent;
class wxMenu;
class wxStaticText;
class wxTextCtrl;

class CDlgAddServer : public wxDialog
{
public:
    enum
    {
        ID_GO = 100,
        ID_STATUS = 20051,
        ID_RESULTS = 20054,
        ID_FIRST_ADDRESS = 20070,
        ID_SECOND_ADDRESS = 20071,
        ID_MODE = 20090,
        ID_FILTER = 20091,
        // Commands of the result list's context menu.
        ID_COPY_IP_ADDRESS = 20100,
        ID_EXPORT_LIST = 20101,
    };

    CDlgAddServer(wxWindow* parent, wxWindowID id, const wxString& title);
    ~CDlgAddServer() override;

    // Builds the window and starts the automatic search.
    void CreateControls();

    // Keeps the state that the search's worker reads current, whoever
    // enables or disables the dialog (a modal message box does), and hands
    // on the end of a search that arrived while it was disabled.
    bool Enable(bool enable = true) override;

    // The result list's context menu; copying needs a selected row.
    static std::unique_ptr<wxMenu> CreateResultsMenu(bool rowSelected);

    // The chosen row's address; empty when no row was chosen.
    const wxString& GetServerIpAddress() const { return m_serverIpAddress; }

private:
    friend class CDlgAddServerTestHelper;

    void StartSearch();
    void StopSearch();
    void ApplyMode(bool clear);
    void RefreshList();
    void SetSortImage(int column, int image);
    void ShowStatus(const wxString& text, bool visible);
    // Go is usable again as after a finished search.
    void EnableGoAfterSearch();
    void ChooseSelectedServer();
    // The selected item of the list, -1 when none.
    long SelectedItem() const;
    void CopySelectedIpAddress();
    void UpdateFilledField(unsigned char bit, const IPControl* field);

    void OnAdd(wxCommandEvent& event);
    void OnGo(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnColumnClick(wxListEvent& event);
    void OnItemSelected(wxListEvent& event);
    void OnItemDeselected(wxListEvent& event);
    void OnItemActivated(wxListEvent& event);
    void OnModeSelected(wxCommandEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnDiscoveryProgress(wxCommandEvent& event);
    void OnDiscoveryDone(DiscoveryDoneEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnShow(wxShowEvent& event);
    void OnFilterText(wxCommandEvent& event);
    void OnFirstAddressText(wxCommandEvent& event);
    void OnSecondAddressText(wxCommandEvent& event);
    void OnResultsKeyDown(wxKeyEvent& event);
    void OnResultsContextMenu(wxContextMenuEvent& event);
    void OnCopyIpAddress(wxCommandEvent& event);
    void OnExportList(wxCommandEvent& event);

    // The chosen row's texts.
    wxString m_serverName;
    wxString m_serverIpAddress;
    wxString m_serverDeviceName;
    const std::vector<wxString> m_columnHeaders;
    const wxString m_statusBaseText;
    int m_sortColumn = 0;
    bool m_descending = false;
    int m_searchMode = ModeIndex(SearchMode::Auto);
    unsigned char m_filledFields = 0;
    wxButton* m_addButton = nullptr;
    wxButton* m_goButton = nullptr;
    wxStaticText* m_firstLabel = nullptr;
    wxStaticText* m_secondLabel = nullptr;
    wxStaticText* m_status = nullptr;
    IPControl* m_firstAddress = nullptr;
    IPControl* m_secondAddress = nullptr;
    wxTextCtrl* m_filter = nullptr;
    SearchResultList* m_results = nullptr;
    wxChoice* m_modeChoice = nullptr;
    SearchResultTable m_resultTable;
    bool m_ready = false;
    NarrowText m_startAddress;
    NarrowText m_endAddress;
    DiscoveryServerThread* m_thread = nullptr;
    // Empty but in tests, where it stands in for the thread's Create().
    std::function<wxThreadError(DiscoveryServerThread&)> m_createThread;
    std::atomic<bool> m_enabled{true};
    // Counts the searches; a worker's events carry the number of its search.
    long m_searchNumber = 0;
    // The end of a search that arrived while a window was open over the
    // dialog; handled once the dialog is enabled again.
    std::unique_ptr<DiscoveryDoneEvent> m_heldDone;

    wxDECLARE_EVENT_TABLE();
};

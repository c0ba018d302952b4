// The Search dialog's result list: a virtual report list that shows the view
// of a SearchResultTable and asks the table for the text of each row it
// draws, so that a new filter or sort costs the table's work and the drawing
// of the visible rows, whatever the number of results.
#pragma once

#include "SearchResultTable.h"

#include <wx/listctrl.h>

class SearchResultList : public wxListCtrl
{
public:
    // The table must outlive the list's use; the dialog owns both.
    SearchResultList(wxWindow* parent, wxWindowID id, long style, const SearchResultTable& table);

    // Takes the table's current view: its row count, and its texts when drawn.
    void ShowView();

private:
    wxString OnGetItemText(long item, long column) const override;
    // The image list holds the headers' sort arrows; rows show no image.
    int OnGetItemImage(long item) const override;

    const SearchResultTable& m_table;
};

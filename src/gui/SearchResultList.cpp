#include "SearchResultList.h"

#include "Desktop.h"
#include "ShownName.h"

SearchResultList::SearchResultList(wxWindow* parent, wxWindowID id, long style, const SearchResultTable& table)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, style | wxLC_VIRTUAL), m_table(table)
{
    Platform::ExposeListRows(*this);
}

void SearchResultList::ShowView()
{
    SetItemCount(long(m_table.GetView().size()));
    // The count may be the same as before while every row's text changed.
    Refresh();
}

// Names come from the network: characters that would steer the text are
// shown written out, as the messages show them.
wxString SearchResultList::OnGetItemText(long item, long column) const
{
    return EscapeHidden(m_table.ViewText(item, int(column)));
}

int SearchResultList::OnGetItemImage(long) const
{
    return -1;
}

/*
 * Shows the core's refusal of a search range in a modal error dialog, with its title and message
 * translated only when the dialog is built.
 */
#include "SearchRangeMessage.h"

#include "SearchRange.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

bool ValidateSearchInputs(wxWindow* parent, int mode, const wxString& first, const wxString& second)
{
    // SearchModeAt turns the int mode into the core's search mode before the check.
    const SearchInputCheck check = CheckSearchInputs(SearchModeAt(mode), first, second);
    if (check == SearchInputCheck::Accepted)
        return true;

    const SearchInputMessage text = MessageForCheck(check);
    wxMessageDialog dialog(parent, wxGetTranslation(text.message), wxGetTranslation(text.title),
                           wxOK | wxICON_ERROR, wxDefaultPosition);
    dialog.ShowModal();
    return false;
}

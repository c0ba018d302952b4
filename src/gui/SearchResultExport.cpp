#include "SearchResultExport.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

void CopyToClipboard(const wxString& text)
{
    // A clipboard that cannot be opened is reported by wxWidgets itself.
    wxClipboardLocker clipboard;
    if (!clipboard)
        return;
    wxTheClipboard->SetData(new wxTextDataObject(text));
}

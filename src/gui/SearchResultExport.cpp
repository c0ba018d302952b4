#include "SearchResultExport.h"

#include "SafeSave.h"
#include "ServerListExport.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/intl.h>
#include <wx/log.h>

std::vector<DiscoveredServer> ServersOfRows(const std::vector<SearchResultRow>& rows)
{
    std::vector<DiscoveredServer> servers;
    for (const SearchResultRow& row : rows)
    {
        if (row.columns.empty())
            continue;
        const auto column = [&row](size_t index) {
            return index < row.columns.size() ? row.columns[index] : wxString();
        };
        servers.push_back({column(RESULT_COLUMN_NAME), column(RESULT_COLUMN_DEVICE_NAME),
                           column(RESULT_COLUMN_IP_ADDRESS)});
    }
    return servers;
}

std::optional<wxString> ExportRows(const wxString& path, const std::vector<SearchResultRow>& rows)
{
    unsigned long systemError = 0;
    if (SaveReplacing(path, ServersCsvFile(ServersOfRows(rows)), Durability::Normal, &systemError))
        return std::nullopt;
    return ExportFailedText(path, systemError);
}

wxString ExportFailedText(const wxString& path, unsigned long systemError)
{
    return wxString::Format(_("Unable to export the server list to \"%s\": %s"), path,
                            wxSysErrorMsgStr(systemError));
}

void CopyToClipboard(const wxString& text)
{
    // A clipboard that cannot be opened is reported by wxWidgets itself.
    wxClipboardLocker clipboard;
    if (!clipboard)
        return;
    wxTheClipboard->SetData(new wxTextDataObject(text));
}

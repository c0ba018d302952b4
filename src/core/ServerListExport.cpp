/*
 * Turns discovered servers into CSV or JSON text in UTF-8 and writes Search dialog rows to a CSV
 * file. ExportRows feeds the rows through ServersOfRows, then ServersCsvFile, which escapes hidden
 * characters and prefixes a byte-order mark, and then ServersCsv. The result goes to
 * SaveReplacing, and a failed save is put into words by ExportFailedText.
 */
#include "ServerListExport.h"

#include "SafeSave.h"
#include "SearchRange.h"
#include "ShownName.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <string_view>

namespace
{

// A spreadsheet takes a cell that begins with one of these for a formula.
bool StartsLikeAFormula(const std::string& text)
{
    // An empty text is never taken for a formula; only the first byte is checked.
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

std::string CsvField(const wxString& text)
{
    const std::string utf8 = text.utf8_string();
    const bool formula = StartsLikeAFormula(utf8);
    // Fields with no special byte and no formula start pass unquoted; a formula start forces
    // quoting even without one.
    if (!formula && utf8.find_first_of(",\"\r\n") == std::string::npos)
        return utf8;
    // The apostrophe makes a spreadsheet show the cell as text.
    std::string quoted = formula ? "\"'" : "\"";
    // Each quote is doubled inside the quotes: a"b becomes "a""b", and =1+1 becomes "'=1+1".
    for (const char c : utf8)
    {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string JsonString(const wxString& text)
{
    wxString out = "\"";
    for (const wxUniChar c : text)
    {
        if (c == '"' || c == '\\')
            out << '\\' << c;
        else if (IsHiddenCharacter(c))
            out << wxString::Format("\\u%04x", static_cast<unsigned>(c.GetValue()));
        else
            out << c;
    }
    return (out + '"').utf8_string();
}

} // namespace

std::string ServersCsv(const std::vector<DiscoveredServer>& servers, const char* lineEnd)
{
    // Each record, the last one too, ends in lineEnd; an empty list gives the header line alone.
    std::string csv = std::string("Name,Device Name,IP Address") + lineEnd;
    for (const DiscoveredServer& server : servers)
        csv += CsvField(server.name) + ',' + CsvField(server.deviceName) + ',' +
               CsvField(server.ipAddress) + lineEnd;
    return csv;
}

// Taken by value, so escaping the texts leaves the caller's servers as they were.
std::string ServersCsvFile(std::vector<DiscoveredServer> servers)
{
    for (DiscoveredServer& server : servers)
        for (wxString* text : {&server.name, &server.deviceName, &server.ipAddress})
            *text = EscapeHidden(*text);
    return "\xEF\xBB\xBF" + ServersCsv(servers);
}

std::string ServersJson(const std::vector<DiscoveredServer>& servers)
{
    std::string json = "[";
    for (size_t i = 0; i < servers.size(); ++i)
    {
        json += i == 0 ? "\n" : ",\n";
        json += "  {\"name\": " + JsonString(servers[i].name) + ", \"deviceName\": " +
                JsonString(servers[i].deviceName) + ", \"ipAddress\": " + JsonString(servers[i].ipAddress) +
                "}";
    }
    // An empty list gives "[]" and a line break; otherwise the closing bracket gets its own line.
    return json + (servers.empty() ? "]\n" : "\n]\n");
}

void SortByAddress(std::vector<DiscoveredServer>& servers)
{
    // The padded key orders dotted quads numerically; a text that is not one sorts last.
    const auto key = [](const DiscoveredServer& server) {
        unsigned char octets[4];
        // "~" sorts after every padded key, whose characters are all digits and dots; stable_sort
        // keeps such servers in their order.
        return ParseDottedQuad(server.ipAddress, octets) ? PaddedAddressKey(octets) : wxString("~");
    };
    std::stable_sort(servers.begin(), servers.end(),
                     [&key](const DiscoveredServer& a, const DiscoveredServer& b) { return key(a) < key(b); });
}

std::vector<DiscoveredServer> ServersOfRows(const std::vector<SearchResultRow>& rows)
{
    std::vector<DiscoveredServer> servers;
    for (const SearchResultRow& row : rows)
    {
        if (row.columns.empty())
            continue;
        const auto column = [&row](SearchResultColumn column) {
            const size_t index = ColumnIndex(column);
            return index < row.columns.size() ? row.columns[index] : wxString();
        };
        // The fields are filled in the order name, device name, IP address, as in ServersCsv.
        servers.push_back({column(SearchResultColumn::Name), column(SearchResultColumn::DeviceName),
                           column(SearchResultColumn::IpAddress)});
    }
    return servers;
}

std::optional<wxString> ExportRows(const wxString& path, const std::vector<SearchResultRow>& rows)
{
    unsigned long systemError = 0;
    // A nonzero systemError from the save reaches the message text.
    if (SaveReplacing(path, ServersCsvFile(ServersOfRows(rows)), Durability::Normal, &systemError))
        return std::nullopt;
    return ExportFailedText(path, systemError);
}

wxString ExportFailedText(const wxString& path, unsigned long systemError)
{
    // wxSysErrorMsgStr turns the system's code into its own text, after the translated wording.
    return wxString::Format(_("Unable to export the server list to \"%s\": %s"), path,
                            wxSysErrorMsgStr(systemError));
}

// Found print servers as text for other tools: CSV (RFC 4180) for
// spreadsheets and JSON for scripts, both in UTF-8, in the order given; and
// the Search dialog's rows written to a CSV file.
#pragma once

#include "DiscoveryRun.h"
#include "SearchResultTable.h"

#include <wx/string.h>

#include <optional>
#include <string>
#include <vector>

// The header "Name,Device Name,IP Address", then one record per server;
// records end in lineEnd (CR LF in a file), and a field with a comma, a quote, CR or LF is
// quoted with its quotes doubled. A field that begins with "=", "+", "-",
// "@", a tab or CR, which a spreadsheet would run as a formula, is quoted
// with an apostrophe before its text.
std::string ServersCsv(const std::vector<DiscoveredServer>& servers, const char* lineEnd = "\r\n");

// The CSV file that Export List writes, for spreadsheets to open: a UTF-8
// byte-order mark, without which they read the file in a legacy code page,
// then ServersCsv of the servers with their texts as the list shows them
// (EscapeHidden), since a spreadsheet refuses a file with control or
// invisible format characters, or lets a direction override reach the cell.
std::string ServersCsvFile(std::vector<DiscoveredServer> servers);

// An array of objects with "name", "deviceName" and "ipAddress", one per
// line, ending in a line break. Control characters, direction marks and the
// other hidden characters (IsHiddenCharacter) are written as \u escapes, so that the text is safe
// on a terminal too.
std::string ServersJson(const std::vector<DiscoveredServer>& servers);

// The servers ordered by IP address, numerically octet by octet; servers
// whose address is not a dotted quad come last, in their order.
void SortByAddress(std::vector<DiscoveredServer>& servers);

// The servers of the rows, in their order. Rows without columns are left
// out, as the list leaves them out; a missing column is empty.
std::vector<DiscoveredServer> ServersOfRows(const std::vector<SearchResultRow>& rows);

// Writes the rows to path as a CSV file (see ServersCsvFile); an existing file is
// replaced only by a completely written one. None when written, else the
// message for the operator: the file and the system's reason.
std::optional<wxString> ExportRows(const wxString& path, const std::vector<SearchResultRow>& rows);

// The message when the list could not be written to path; systemError is
// the system's code (errno, or GetLastError on Windows).
wxString ExportFailedText(const wxString& path, unsigned long systemError);

/*
 * Turns a list of discovered servers into CSV or JSON export text, and can sort that list by
 * address in place. Each field goes through CsvField or JsonString so that any name survives the
 * format.
 */
#include "ServerListExport.h"

#include "SearchRange.h"

#include <algorithm>
#include <cstdio>

namespace
{

std::string CsvField(const wxString& text)
{
    const std::string utf8 = text.utf8_string();
    // Only a field holding a comma, quote, CR or LF is quoted, with each inner quote doubled: a"b
    // becomes "a""b".
    if (utf8.find_first_of(",\"\r\n") == std::string::npos)
        return utf8;
    std::string quoted = "\"";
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
    std::string out = "\"";
    for (const char c : text.utf8_string())
    {
        // The unsigned byte is compared with 0x20 because a signed char from a multibyte UTF-8
        // sequence would be negative and wrongly escaped; such bytes are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if (byte < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        }
        else
        {
            out += c;
        }
    }
    return out + '"';
}

} // namespace

std::string ServersCsv(const std::vector<DiscoveredServer>& servers)
{
    std::string csv = "Name,Device Name,IP Address\r\n";
    for (const DiscoveredServer& server : servers)
        csv += CsvField(server.name) + ',' + CsvField(server.deviceName) + ',' +
               CsvField(server.ipAddress) + "\r\n";
    return csv;
}

std::string ServersJson(const std::vector<DiscoveredServer>& servers)
{
    std::string json = "[";
    for (size_t i = 0; i < servers.size(); ++i)
    {
        // A separator goes before every entry but the first, so no comma trails; an empty list
        // gives "[]" on one line.
        json += i == 0 ? "\n" : ",\n";
        json += "  {\"name\": " + JsonString(servers[i].name) + ", \"deviceName\": " +
                JsonString(servers[i].deviceName) + ", \"ipAddress\": " + JsonString(servers[i].ipAddress) +
                "}";
    }
    return json + (servers.empty() ? "]\n" : "\n]\n");
}

void SortByAddress(std::vector<DiscoveredServer>& servers)
{
    // The padded key orders dotted quads numerically; a text that is not one sorts last.
    const auto key = [](const DiscoveredServer& server) {
        unsigned char octets[4];
        return ParseDottedQuad(server.ipAddress, octets) ? PaddedAddressKey(octets) : wxString("~");
    };
    // stable_sort keeps the incoming order among entries with equal keys, such as several that are
    // not addresses.
    std::stable_sort(servers.begin(), servers.end(),
                     [&key](const DiscoveredServer& a, const DiscoveredServer& b) { return key(a) < key(b); });
}

#include "ServerListExport.h"

#include "ProgramFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <wx/log.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>

namespace
{

const std::vector<DiscoveredServer> SERVERS = {
    {"Press Room", "Halden 9100", "127.0.0.21"},
    {"Proof, \"North\"", "", "127.0.0.3"},
    {wxString::FromUTF8("Caf\xC3\xA9\r\nFlyer"), "Orla\t40", "127.0.0.200"},
};

TEST(ServerListExportTest, CsvQuotesOnlyWhatNeedsIt)
{
    EXPECT_EQ(ServersCsv(SERVERS), "Name,Device Name,IP Address\r\n"
                                   "Press Room,Halden 9100,127.0.0.21\r\n"
                                   "\"Proof, \"\"North\"\"\",,127.0.0.3\r\n"
                                   "\"Caf\xC3\xA9\r\nFlyer\",Orla\t40,127.0.0.200\r\n");
    EXPECT_EQ(ServersCsv({}), "Name,Device Name,IP Address\r\n");
}

// The records end as asked (a terminal's LF); a line break inside a field
// stays as it is, quoted.
TEST(ServerListExportTest, CsvRecordsEndInTheLineEndGiven)
{
    EXPECT_EQ(ServersCsv(SERVERS, "\n"), "Name,Device Name,IP Address\n"
                                       "Press Room,Halden 9100,127.0.0.21\n"
                                       "\"Proof, \"\"North\"\"\",,127.0.0.3\n"
                                       "\"Caf\xC3\xA9\r\nFlyer\",Orla\t40,127.0.0.200\n");
}

// A cell that a spreadsheet would run as a formula is quoted with an
// apostrophe before its text; the same signs later in a cell are data.
TEST(ServerListExportTest, CsvCellsThatWouldBeFormulasAreText)
{
    const std::vector<std::pair<wxString, std::string>> cases = {
        {"=1+2", "\"'=1+2\""},
        {"+49 Press", "\"'+49 Press\""},
        {"-Proof", "\"'-Proof\""},
        {"@SUM(A1:A9)", "\"'@SUM(A1:A9)\""},
        {"\tTab", "\"'\tTab\""},
        {"\rCR", "\"'\rCR\""},
        {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
        {"Room = 1+2 - @x", "Room = 1+2 - @x"},
        {"'quoted", "'quoted"},
        {" =1", " =1"},
    };
    for (const auto& [name, cell] : cases)
    {
        SCOPED_TRACE(name.utf8_string());
        EXPECT_EQ(ServersCsv({{name, name, "127.0.0.5"}}),
                  "Name,Device Name,IP Address\r\n" + cell + "," + cell + ",127.0.0.5\r\n");
    }
}

// The file that Export List writes starts with UTF-8's byte-order mark, so
// that a spreadsheet does not read it in a legacy code page, and carries the
// names as the list shows them: a control or invisible character, which
// makes a spreadsheet refuse the whole file, or a direction override, which
// would turn the cell's text around, is written escaped. The CSV for
// standard output has no mark and keeps the data.
TEST(ServerListExportTest, CsvFileHasAByteOrderMarkAndTheNamesAsTheListShowsThem)
{
    const std::string BOM = "\xEF\xBB\xBF";
    struct Case
    {
        wxString name;
        std::string cell;
    };
    const Case cases[] = {
        {"Press Room", "Press Room"},
        {wxString(L"Caf\u00E9 Ost"), "Caf\xC3\xA9 Ost"},
        {wxString(L"override LTR\u202E"), "override LTR\\u202E"},
        {wxString(L"abc\u202Etxt"), "abc\\u202Etxt"},
        {wxString(L"Studio\u200B"), "Studio\\u200B"},
        {"Bell\x07", "Bell\\x07"},
        {"Room\r\nforged", "Room\\x0D\\x0Aforged"},
        {"\tTab", "\\x09Tab"},
        {wxString(L"-\u200BProof"), "\"'-\\u200BProof\""},
        {"\"North\", 2F", "\"\"\"North\"\", 2F\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cell);
        const std::vector<DiscoveredServer> servers = {{c.name, c.name, "127.0.0.5"}};
        EXPECT_EQ(ServersCsvFile(servers), BOM + "Name,Device Name,IP Address\r\n" + c.cell + "," + c.cell +
                                               ",127.0.0.5\r\n");
        // What standard output gets: no mark, the names as they are.
        EXPECT_EQ(ServersCsv(servers).rfind("Name,", 0), 0u);
    }
    EXPECT_EQ(ServersCsvFile({}), BOM + "Name,Device Name,IP Address\r\n");
}

// Control characters and direction marks are \u escapes, in the JSON text
// and never raw; a JSON reader gets the names back whole.
TEST(ServerListExportTest, JsonEscapesEveryHiddenCharacter)
{
    const std::vector<DiscoveredServer> hostile = {
        {wxString(L"\x1B]0;owned\x07 \x7F\u0085\u009B\u00A0"), wxString(L"abc\u202Etxt\u2066\u2069"), "127.0.0.7"}};
    const std::string json = ServersJson(hostile);
    EXPECT_EQ(json, "[\n  {\"name\": \"\\u001b]0;owned\\u0007 \\u007f\\u0085\\u009b\xC2\xA0\", "
                    "\"deviceName\": \"abc\\u202etxt\\u2066\\u2069\", \"ipAddress\": \"127.0.0.7\"}\n]\n");
    const nlohmann::json parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed[0].at("name").get<std::string>(), hostile[0].name.utf8_string());
    EXPECT_EQ(parsed[0].at("deviceName").get<std::string>(), hostile[0].deviceName.utf8_string());
}

TEST(ServerListExportTest, JsonReadsBackAsTheServers)
{
    const nlohmann::json parsed = nlohmann::json::parse(ServersJson(SERVERS));
    ASSERT_EQ(parsed.size(), SERVERS.size());
    for (size_t i = 0; i < SERVERS.size(); ++i)
    {
        EXPECT_EQ(parsed[i].at("name").get<std::string>(), SERVERS[i].name.utf8_string());
        EXPECT_EQ(parsed[i].at("deviceName").get<std::string>(), SERVERS[i].deviceName.utf8_string());
        EXPECT_EQ(parsed[i].at("ipAddress").get<std::string>(), SERVERS[i].ipAddress.utf8_string());
    }
    EXPECT_EQ(nlohmann::json::parse(ServersJson({})), nlohmann::json::array());
}

TEST(ServerListExportTest, AddressesSortNumericallyAndOddOnesLast)
{
    std::vector<DiscoveredServer> servers = {
        {"a", "", "127.0.0.200"}, {"b", "", "not an address"}, {"c", "", "127.0.0.3"},
        {"d", "", "10.1.0.0"},    {"e", "", ""},               {"f", "", "127.0.0.21"}};
    SortByAddress(servers);
    std::string order;
    for (const DiscoveredServer& server : servers)
        order += server.name.utf8_string();
    EXPECT_EQ(order, "dcfabe");
}

// The list's rows become servers in their order; rows without columns are
// left out as the list leaves them out, missing columns are empty.
TEST(ServerListExportTest, ResultRowsBecomeServersInTheirOrder)
{
    const std::vector<SearchResultRow> rows = {
        {{"Studio", "Orla 40", "127.0.0.9"}, 4},
        {{}, 1},
        {{"Night"}, 0},
        {{"Press, \"Room\"", "Halden 9100", "127.0.0.10"}, 2},
    };
    const std::vector<DiscoveredServer> servers = ServersOfRows(rows);
    ASSERT_EQ(servers.size(), 3u);
    const std::vector<std::vector<wxString>> expected = {
        {"Studio", "Orla 40", "127.0.0.9"}, {"Night", "", ""}, {"Press, \"Room\"", "Halden 9100", "127.0.0.10"}};
    for (size_t i = 0; i < servers.size(); ++i)
        EXPECT_EQ((std::vector<wxString>{servers[i].name, servers[i].deviceName, servers[i].ipAddress}), expected[i]);
    EXPECT_EQ(ServersCsv(servers), "Name,Device Name,IP Address\r\nStudio,Orla 40,127.0.0.9\r\nNight,,\r\n"
                                   "\"Press, \"\"Room\"\"\",Halden 9100,127.0.0.10\r\n");
}

// The rows are written as the file that Export List writes; an existing file
// is replaced.
TEST(ServerListExportTest, ExportedRowsAreTheCsvFile)
{
    const std::filesystem::path folder = testfolder::ProgramFolder() / "export-rows-test";
    std::filesystem::remove_all(folder);
    const std::filesystem::path file = folder / "servers.csv";
    testfolder::WriteFile(file, "old");
    const std::vector<SearchResultRow> rows = {{{"Studio", "Orla 40", "127.0.0.9"}, 0}, {{"=1+2"}, 1}};
    EXPECT_EQ(ExportRows(wxString(file.string()), rows), std::nullopt);
    EXPECT_EQ(testfolder::ReadFile(file), ServersCsvFile(ServersOfRows(rows)));
    EXPECT_EQ(testfolder::FileNames(folder), std::vector<std::string>{"servers.csv"});
    std::filesystem::remove_all(folder);
}

// A file that cannot be written is told with its name and the system's reason.
TEST(ServerListExportTest, FailedExportNamesTheFileAndTheReason)
{
#ifdef _WIN32
    const unsigned long folderInPlace = ERROR_ACCESS_DENIED, missingFolder = ERROR_PATH_NOT_FOUND;
#else
    const unsigned long folderInPlace = EISDIR, missingFolder = ENOENT;
#endif
    const std::filesystem::path folder = testfolder::ProgramFolder() / "export-rows-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "taken.csv");
    const std::vector<std::pair<std::filesystem::path, unsigned long>> cases = {
        {folder / "taken.csv", folderInPlace},
        {folder / "missing" / "servers.csv", missingFolder},
    };
    for (const auto& [path, error] : cases)
    {
        SCOPED_TRACE(path.string());
        const wxString file(path.string());
        const wxString expected = "Unable to export the server list to \"" + file + "\": " + wxSysErrorMsgStr(error);
        EXPECT_EQ(ExportRows(file, {{{"Studio", "Orla 40", "127.0.0.9"}, 0}}), std::optional<wxString>(expected));
        EXPECT_EQ(ExportFailedText(file, error), expected);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder / "taken.csv"));
    EXPECT_EQ(testfolder::FileNames(folder), std::vector<std::string>{"taken.csv"});
    std::filesystem::remove_all(folder);
}

} // namespace

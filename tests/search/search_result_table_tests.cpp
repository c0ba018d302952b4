/*
 * Tests SearchResultTable, which keeps every added row in a full list and builds a separate view
 * when ApplyFilterAndSort is called. The view holds the rows that contain the keyword in any
 * column, ignoring case, ordered by one column with CompareRows. A keyword or a new row reaches
 * the view only at the next ApplyFilterAndSort, so the view is a snapshot. Each view row carries
 * its sourceIndex in the full list. SourceAt, RowOfSource and ViewText map between list rows and
 * sources, giving -1 or empty text outside the view.
 */
#include "SearchResultTable.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace
{

// Column numbers come from the enum, so these constants follow the table's column order.
constexpr int kName = ColumnIndex(SearchResultColumn::Name);
constexpr int kDeviceName = ColumnIndex(SearchResultColumn::DeviceName);
constexpr int kIpAddress = ColumnIndex(SearchResultColumn::IpAddress);

// Builds a row from its texts only. The index that view rows carry in sourceIndex is the table's,
// not this one's.
SearchResultRow Row(std::vector<wxString> columns)
{
    SearchResultRow row;
    row.columns = std::move(columns);
    return row;
}

// These are sources 0 to 4, in this order. Mixed upper- and lower-case initials make
// character-code order differ from alphabetical order, and the last row's "address" is not an
// address.
const std::vector<std::vector<wxString>> kRows = {
    {"Alpha Press", "CX-100", "10.0.0.10"},
    {"beta", "ZX-9", "10.0.0.9"},
    {"Zeta", "ax-1", "10.0.1.1"},
    {"printHUB main", "CX-200", "192.168.5.77"},
    {"annex", "Bx-7", "printer-7"},
};

class SearchResultTableTest : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto& columns : kRows)
            m_table.AddRow(Row(columns));
    }

    // The source indices of the view, in view order.
    std::vector<int> ViewSources() const
    {
        std::vector<int> sources;
        for (const SearchResultRow& row : m_table.GetView())
            sources.push_back(row.sourceIndex);
        return sources;
    }

    // columns is indexed without a bounds check, so the caller must pass a column that every view
    // row has.
    std::vector<wxString> ViewColumn(int column) const
    {
        std::vector<wxString> texts;
        for (const SearchResultRow& row : m_table.GetView())
            texts.push_back(row.columns[column]);
        return texts;
    }

    SearchResultTable m_table;
};

TEST_F(SearchResultTableTest, AddRowGivesPositionsInTheFullList)
{
    // AddRow returns the row's position in the full list: 5 here, after the five fixture rows.
    // Clear empties the view as well, and numbering starts again at 0.
    EXPECT_EQ(m_table.AddRow(Row({"x"})), int(kRows.size()));
    m_table.Clear();
    EXPECT_TRUE(m_table.GetView().empty());
    EXPECT_EQ(m_table.AddRow(Row({"y"})), 0);
    m_table.ApplyFilterAndSort(kName, false);
    EXPECT_EQ(ViewSources(), std::vector<int>{0});
}

struct FilterCase
{
    const char* keyword;
    std::vector<int> sources; // in full-list order; the view is sorted by source below
};

TEST_F(SearchResultTableTest, FilterFindsTheKeywordInAnyColumnInAnyCase)
{
    // Sources are sorted before comparing because column -1 gives the view no order to check. "x-"
    // occurs in every device name in one case or the other. "print" occurs in one name and in one
    // address column.
    const FilterCase cases[] = {
        {"", {0, 1, 2, 3, 4}},
        {"hub", {3}},
        {"HUB", {3}},
        {"hUb", {3}},
        {"168.5", {3}},          // only in "IP Address"
        {"zx", {1}},             // only in "Device Name"
        {"cx-", {0, 3}},
        {"x-", {0, 1, 2, 3, 4}},
        {"ETA", {1, 2}},
        {"print", {3, 4}},       // "Name" of one, "IP Address" of the other
        {"no such server", {}},
    };
    for (const FilterCase& c : cases)
    {
        SCOPED_TRACE(c.keyword);
        m_table.SetKeyword(c.keyword);
        m_table.ApplyFilterAndSort(-1, false);
        std::vector<int> sources = ViewSources();
        std::sort(sources.begin(), sources.end());
        EXPECT_EQ(sources, c.sources);
    }
}

// Letters beyond ASCII match in any case under the C locale too (a session
// without a locale), whose own case mapping knows ASCII only.
TEST(SearchResultTable, FilterIgnoresTheCaseOfEveryLetterUnderTheCLocale)
{
    // The locale name is copied, because the pointer setlocale returns may be overwritten by the
    // next call. It is restored at the end.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    SearchResultTable table;
    // The row texts are wide literals. The keywords below are UTF-8 bytes read by FromUTF8, so
    // their bytes do not depend on how the compiler reads this file.
    table.AddRow(Row({wxString(L"Kopierraum S\u00FCd"), wxString(L"Halden Caf\u00E9"), "127.0.0.5"}));
    table.AddRow(Row({wxString(L"\u0394\u03A9 Studio"), "Orla 40", "127.0.0.6"}));
    table.AddRow(Row({"Plain", "Orla 40", "127.0.0.7"}));
    const FilterCase cases[] = {
        {"S\xC3\x9C\x44", {0}},
        {"s\xC3\xBC\x64", {0}},
        {"CAF\xC3\x89", {0}},
        {"\xCF\x89 stud", {1}}, // ω
        {"plain", {2}},
    };
    for (const FilterCase& c : cases)
    {
        SCOPED_TRACE(c.keyword);
        table.SetKeyword(wxString::FromUTF8(c.keyword));
        table.ApplyFilterAndSort(-1, false);
        std::vector<int> sources;
        for (const SearchResultRow& row : table.GetView())
            sources.push_back(row.sourceIndex);
        EXPECT_EQ(sources, c.sources);
    }
    std::setlocale(LC_ALL, previous.c_str());
}

TEST_F(SearchResultTableTest, RowWithoutColumnsIsNeverInTheView)
{
    // Even with no keyword set, a row without texts is left out, so the view holds only the five
    // fixture rows.
    const int empty = m_table.AddRow(SearchResultRow());
    m_table.ApplyFilterAndSort(kName, false);
    EXPECT_EQ(m_table.GetView().size(), kRows.size());
    for (const SearchResultRow& row : m_table.GetView())
        EXPECT_NE(row.sourceIndex, empty);
}

struct SortCase
{
    int column;
    bool descending;
    std::vector<int> sources;
};

TEST_F(SearchResultTableTest, SortsByTheColumnInTheDirection)
{
    const SortCase cases[] = {
        // Upper case before lower case: character codes decide.
        {kName, false, {0, 2, 4, 1, 3}},
        {kName, true, {3, 1, 4, 2, 0}},
        {kDeviceName, false, {4, 0, 3, 1, 2}},
        {kDeviceName, true, {2, 1, 3, 0, 4}},
        // Addresses octet by octet; a text that is no address compares as text.
        {kIpAddress, false, {1, 0, 2, 3, 4}},
        {kIpAddress, true, {4, 3, 2, 0, 1}},
    };
    for (const SortCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "column " << c.column << (c.descending ? " down" : " up"));
        m_table.ApplyFilterAndSort(c.column, c.descending);
        EXPECT_EQ(ViewSources(), c.sources);
    }
}

TEST_F(SearchResultTableTest, AddressesOrderNumerically)
{
    m_table.ApplyFilterAndSort(kIpAddress, false);
    const std::vector<wxString> addresses = ViewColumn(kIpAddress);
    const std::vector<wxString> expected = {"10.0.0.9", "10.0.0.10", "10.0.1.1", "192.168.5.77", "printer-7"};
    EXPECT_EQ(addresses, expected);
}

// Addresses are ordered as their padded keys ("010.000.000.009") are, so a
// text that is no address falls between them by its characters.
TEST(SearchResultTable, AddressesAndOtherTextsKeepOneOrder)
{
    const std::vector<wxString> ascending = {"",       "0.0.0.0",     "009.999",     "010.000",
                                             "10.0.0.9", "10.0.0.10", "1",           "100.1",
                                             "192.168.0.1", "2001:db8::1", "255.255.255.255", "host-1"};
    SearchResultTable table;
    for (size_t i = 0; i < ascending.size(); ++i)
        table.AddRow(Row({"n", "d", ascending[(i * 5) % ascending.size()]}));
    for (const bool descending : {false, true})
    {
        SCOPED_TRACE(descending ? "down" : "up");
        table.ApplyFilterAndSort(kIpAddress, descending);
        std::vector<wxString> shown;
        for (const SearchResultRow& row : table.GetView())
            shown.push_back(row.columns[kIpAddress]);
        EXPECT_EQ(shown, descending ? std::vector<wxString>(ascending.rbegin(), ascending.rend()) : ascending);
    }
}

TEST_F(SearchResultTableTest, ViewRowsCarryTheirSourceIndex)
{
    // Sorting in descending order by address moves rows away from their source positions. Each
    // view row's texts must still be those of the fixture row its sourceIndex names.
    m_table.SetKeyword("a");
    m_table.ApplyFilterAndSort(kIpAddress, true);
    ASSERT_FALSE(m_table.GetView().empty());
    for (const SearchResultRow& row : m_table.GetView())
    {
        ASSERT_GE(row.sourceIndex, 0);
        ASSERT_LT(size_t(row.sourceIndex), kRows.size());
        EXPECT_EQ(row.columns, kRows[row.sourceIndex]);
    }
}

TEST_F(SearchResultTableTest, ViewIsASnapshot)
{
    // AddRow and SetKeyword leave the view as it was. Only the next ApplyFilterAndSort takes in
    // the new row and the keyword "zeta", which matches source 2 alone.
    m_table.ApplyFilterAndSort(kName, false);
    const std::vector<int> before = ViewSources();
    m_table.AddRow(Row({"AAA first by name", "d", "1.1.1.1"}));
    m_table.SetKeyword("zeta");
    EXPECT_EQ(ViewSources(), before);
    m_table.ApplyFilterAndSort(kName, false);
    EXPECT_EQ(ViewSources(), std::vector<int>{2});
}

TEST_F(SearchResultTableTest, ViewAgreesWithCompareRows)
{
    for (int column = 0; column < 3; ++column)
    {
        for (const bool descending : {false, true})
        {
            m_table.ApplyFilterAndSort(column, descending);
            // The comparator is true when its first row belongs before its second. If the view is
            // sorted by the same comparator, no row belongs before the row above it.
            const CompareRows before(column, descending);
            const std::vector<SearchResultRow>& view = m_table.GetView();
            for (size_t i = 1; i < view.size(); ++i)
                EXPECT_FALSE(before(view[i], view[i - 1])) << "column " << column << " at " << i;
        }
    }
}

// What a list asks of the table, row by row, agrees with the view; rows and
// columns outside it give nothing.
TEST_F(SearchResultTableTest, ListRowsMapToTheView)
{
    // Every device name contains "x-" in some case, so all five rows are in the view and every
    // list row has a source.
    m_table.SetKeyword("x-");
    m_table.ApplyFilterAndSort(kDeviceName, true);
    const std::vector<SearchResultRow>& view = m_table.GetView();
    ASSERT_EQ(view.size(), kRows.size());
    for (long row = 0; row < long(view.size()); ++row)
    {
        SCOPED_TRACE(row);
        EXPECT_EQ(m_table.SourceAt(row), view[row].sourceIndex);
        EXPECT_EQ(m_table.RowOfSource(view[row].sourceIndex), row);
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(m_table.ViewText(row, column), kRows[view[row].sourceIndex][column]);
    }

    struct Outside
    {
        long row;
        int column;
    };
    // The cases are a row above the view, a row below it, a column before the first and a column
    // after the third.
    const Outside outside[] = {{-1, 0}, {long(view.size()), 0}, {0, -1}, {0, 3}};
    for (const Outside& o : outside)
    {
        SCOPED_TRACE(testing::Message() << "row " << o.row << " column " << o.column);
        EXPECT_EQ(m_table.ViewText(o.row, o.column), "");
    }
    EXPECT_EQ(m_table.SourceAt(-1), -1);
    EXPECT_EQ(m_table.SourceAt(long(view.size())), -1);
    EXPECT_EQ(m_table.RowOfSource(-1), -1);
}

// A source row that the filter leaves out, or that was added after the last
// filter and sort, has no row in the view.
TEST_F(SearchResultTableTest, SourceOutsideTheViewHasNoRow)
{
    // Only source 3 contains "hub". The added row is missing until the next apply. After it,
    // "another hub" sorts before "printHUB main" because 'a' precedes 'p', so it takes row 0 and
    // source 3 moves to row 1.
    m_table.SetKeyword("hub");
    m_table.ApplyFilterAndSort(kName, false);
    EXPECT_EQ(m_table.RowOfSource(3), 0);
    for (const int source : {0, 1, 2, 4})
        EXPECT_EQ(m_table.RowOfSource(source), -1) << source;
    const int added = m_table.AddRow(Row({"another hub", "d", "10.0.0.1"}));
    EXPECT_EQ(m_table.RowOfSource(added), -1);
    m_table.ApplyFilterAndSort(kName, false);
    EXPECT_EQ(m_table.RowOfSource(added), 0);
    EXPECT_EQ(m_table.RowOfSource(3), 1);
}

// A row with fewer texts than the list has columns shows the missing ones empty.
TEST(SearchResultTable, ShortRowShowsItsMissingColumnsEmpty)
{
    SearchResultTable table;
    // ViewText gives empty text for a column beyond the row's texts, while the row itself stays in
    // the view.
    table.AddRow(Row({"only a name"}));
    table.ApplyFilterAndSort(kName, false);
    EXPECT_EQ(table.ViewText(0, kName), "only a name");
    EXPECT_EQ(table.ViewText(0, kIpAddress), "");
}

TEST(CompareRows, RowsWithoutTheColumnAreOrderedAgainstNoOther)
{
    const SearchResultRow full = Row({"b", "dev", "10.0.0.1"});
    const SearchResultRow shortRow = Row({"a"});
    // Columns -1 and 3 are outside every row, and kIpAddress is beyond shortRow's single text. In
    // each case neither row comes before the other, so the comparator treats them as equivalent.
    for (const int column : {-1, 3, kIpAddress})
    {
        const CompareRows compare(column, false);
        EXPECT_FALSE(compare(full, shortRow)) << column;
        EXPECT_FALSE(compare(shortRow, full)) << column;
    }
    // On the name column "a" precedes "b" in ascending order. In descending order the full row,
    // "b", comes first.
    EXPECT_TRUE(CompareRows(kName, false)(shortRow, full));
    EXPECT_TRUE(CompareRows(kName, true)(full, shortRow));
}

TEST(CompareRows, LeavesTheRowsUnchanged)
{
    const SearchResultRow a = Row({"n", "d", "10.0.0.010"});
    const SearchResultRow b = Row({"n", "d", "10.0.0.9"});
    EXPECT_FALSE(CompareRows(kIpAddress, false)(a, b));
    EXPECT_TRUE(CompareRows(kIpAddress, false)(b, a));
    EXPECT_EQ(a.columns[kIpAddress], "10.0.0.010");
}

TEST(SearchResultTable, RowsWithoutTheSortColumnFollowInListOrder)
{
    SearchResultTable table;
    // The expected order {2, 0, 1, 3} is the full rows by address, then the rows without an
    // address column in the order they were added.
    table.AddRow(Row({"c", "d", "10.0.0.3"}));
    table.AddRow(Row({"short two"}));
    table.AddRow(Row({"a", "d", "10.0.0.1"}));
    table.AddRow(Row({"short one"}));
    table.ApplyFilterAndSort(kIpAddress, false);
    std::vector<int> sources;
    for (const SearchResultRow& row : table.GetView())
        sources.push_back(row.sourceIndex);
    EXPECT_EQ(sources, (std::vector<int>{2, 0, 1, 3}));
}

} // namespace

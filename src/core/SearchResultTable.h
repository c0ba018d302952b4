// The rows behind the search dialog's result list: every discovered server in
// the order found, and a view filtered by a keyword and sorted by one column.
#pragma once

#include <wx/string.h>

#include <vector>

// The columns of a result row, in the order of the dialog's list.
enum class SearchResultColumn
{
    Name = 0,
    DeviceName = 1,
    IpAddress = 2
};

// The column's position in a row and in the list, which wxWidgets numbers as
// int; the sort takes any int, a column that is not there too.
constexpr int ColumnIndex(SearchResultColumn column)
{
    return static_cast<int>(column);
}

struct SearchResultRow
{
    std::vector<wxString> columns;
    // Position in the table's full list; set on the rows of the view.
    int sourceIndex = -1;
};

// What a row is ordered by: nothing when the row lacks the column; in "IP
// Address" an address as its number, as the padded keys of two addresses
// ("010.000.000.009") compare as their numbers do; else the column's text.
struct RowKey
{
    enum class Kind
    {
        None,
        Address,
        Text
    };
    Kind kind = Kind::None;
    unsigned long address = 0;
    wxString text;
};

// The order of the view: by the text of one column ("IP Address" numerically,
// octet by octet), compared with wxString::Cmp, ascending or descending.
class CompareRows
{
public:
    CompareRows(int column, bool descending);

    bool operator()(const SearchResultRow& a, const SearchResultRow& b) const;

    RowKey SortKey(const SearchResultRow& row) const;

    // Whether a row with key a comes before one with key b; a row without a
    // key is ordered against no other.
    bool KeyBefore(const RowKey& a, const RowKey& b) const;

private:
    int m_column;
    bool m_descending;
};

class SearchResultTable
{
public:
    // The keyword is kept upper-cased; the view is not touched.
    void SetKeyword(const wxString& keyword);

    // Appends a copy of the row and returns its position in the full list.
    int AddRow(const SearchResultRow& row);

    void Clear();

    // Rebuilds the view: the rows with a column that contains the keyword
    // (any case), each with its source index, sorted by CompareRows.
    void ApplyFilterAndSort(int column, bool descending);

    const std::vector<SearchResultRow>& GetView() const { return m_view; }

    // The view as a list shows it, row by row: a row's text in a column
    // (empty for a row or column that is not there), a row's source index
    // (-1 for a row that is not there) and the row that shows a source row
    // (-1 when the view does not hold it).
    wxString ViewText(long row, int column) const;
    int SourceAt(long row) const;
    long RowOfSource(int source) const;

private:
    bool Matches(size_t row) const;
    bool InView(long row) const { return row >= 0 && size_t(row) < m_view.size(); }

    std::vector<SearchResultRow> m_rows;
    // The rows' texts upper-cased once when added, for the keyword filter.
    std::vector<std::vector<wxString>> m_upperColumns;
    std::vector<SearchResultRow> m_view;
    wxString m_keyword;
};

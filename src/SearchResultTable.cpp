#include "SearchResultTable.h"

#include "SearchRange.h"

#include <algorithm>

CompareRows::CompareRows(int column, bool descending) : m_column(column), m_descending(descending)
{
}

bool CompareRows::operator()(const SearchResultRow& a, const SearchResultRow& b) const
{
    return KeyBefore(SortKey(a), SortKey(b));
}

std::optional<wxString> CompareRows::SortKey(const SearchResultRow& row) const
{
    if (m_column < 0 || size_t(m_column) >= row.columns.size())
        return std::nullopt;

    const wxString& text = row.columns[m_column];
    unsigned char octets[4];
    if (m_column == RESULT_COLUMN_IP_ADDRESS && ParseDottedQuad(text, octets))
        return PaddedAddressKey(octets);
    return text;
}

bool CompareRows::KeyBefore(const std::optional<wxString>& a, const std::optional<wxString>& b) const
{
    if (!a || !b)
        return false;
    const int order = a->Cmp(*b);
    return m_descending ? order > 0 : order < 0;
}

void SearchResultTable::SetKeyword(const wxString& keyword)
{
    m_keyword = keyword.Upper();
}

int SearchResultTable::AddRow(const SearchResultRow& row)
{
    m_rows.push_back(row);
    std::vector<wxString> upper;
    upper.reserve(row.columns.size());
    for (const wxString& text : row.columns)
        upper.push_back(text.Upper());
    m_upperColumns.push_back(std::move(upper));
    return int(m_rows.size()) - 1;
}

void SearchResultTable::Clear()
{
    m_rows.clear();
    m_upperColumns.clear();
    m_view.clear();
}

bool SearchResultTable::Matches(size_t row) const
{
    const std::vector<wxString>& columns = m_upperColumns[row];
    if (m_keyword.empty())
        return !columns.empty();
    return std::any_of(columns.begin(), columns.end(),
                       [this](const wxString& text) { return text.Find(m_keyword) != wxNOT_FOUND; });
}

void SearchResultTable::ApplyFilterAndSort(int column, bool descending)
{
    const CompareRows compare(column, descending);

    // Each row's key is worked out once, not in every comparison, and the
    // sort moves only indices. Rows without a key are ordered against no
    // other row; they are kept apart, behind the others, so that the sort sees
    // a consistent order.
    std::vector<std::optional<wxString>> keys(m_rows.size());
    std::vector<int> keyed, unkeyed;
    for (size_t i = 0; i < m_rows.size(); ++i)
    {
        if (!Matches(i))
            continue;
        keys[i] = compare.SortKey(m_rows[i]);
        (keys[i] ? keyed : unkeyed).push_back(int(i));
    }
    std::sort(keyed.begin(), keyed.end(),
              [&](int a, int b) { return compare.KeyBefore(keys[a], keys[b]); });

    // The view's rows are assigned in place, so that a new filter or sort
    // reuses the texts' storage of the last one instead of allocating anew.
    m_view.resize(keyed.size() + unkeyed.size());
    auto row = m_view.begin();
    for (const std::vector<int>* part : {&keyed, &unkeyed})
    {
        for (const int source : *part)
        {
            row->columns = m_rows[source].columns;
            row->sourceIndex = source;
            ++row;
        }
    }
}

wxString SearchResultTable::ViewText(long row, int column) const
{
    if (!InView(row) || column < 0 || size_t(column) >= m_view[row].columns.size())
        return wxString();
    return m_view[row].columns[column];
}

int SearchResultTable::SourceAt(long row) const
{
    return InView(row) ? m_view[row].sourceIndex : -1;
}

long SearchResultTable::RowOfSource(int source) const
{
    if (source < 0)
        return -1;
    const auto row = std::find_if(m_view.begin(), m_view.end(),
                                  [source](const SearchResultRow& shown) { return shown.sourceIndex == source; });
    return row == m_view.end() ? -1 : long(row - m_view.begin());
}

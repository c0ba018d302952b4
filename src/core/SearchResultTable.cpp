/*
 * Keeps every added row with an upper-cased copy of its texts, and builds a view filtered by a
 * keyword and sorted by one column. AddRow fills m_rows and m_upperColumns at the same index, so
 * Matches can find a row's texts by its position. ApplyFilterAndSort works each row's key out once
 * through CompareRows::SortKey and sorts indices with KeyBefore. It then copies the chosen rows
 * into m_view with their source index. SetKeyword changes nothing shown until ApplyFilterAndSort
 * runs again.
 */
#include "SearchResultTable.h"

#include "SearchRange.h"
#include "TextCase.h"

#include <algorithm>

namespace
{

unsigned long AddressNumber(const unsigned char octets[4])
{
    return (unsigned long)octets[0] << 24 | octets[1] << 16 | octets[2] << 8 | octets[3];
}

// The text form of a key, used only when an address key meets a text key; an address is unpacked
// into octets and padded so both sides compare as text.
wxString KeyText(const RowKey& key)
{
    if (key.kind == RowKey::Kind::Text)
        return key.text;
    const unsigned char octets[4] = {static_cast<unsigned char>(key.address >> 24),
                                     static_cast<unsigned char>(key.address >> 16),
                                     static_cast<unsigned char>(key.address >> 8),
                                     static_cast<unsigned char>(key.address)};
    return PaddedAddressKey(octets);
}

} // namespace

CompareRows::CompareRows(int column, bool descending) : m_column(column), m_descending(descending)
{
}

bool CompareRows::operator()(const SearchResultRow& a, const SearchResultRow& b) const
{
    return KeyBefore(SortKey(a), SortKey(b));
}

RowKey CompareRows::SortKey(const SearchResultRow& row) const
{
    // A negative or missing column gives the None key, which KeyBefore orders against no row.
    if (m_column < 0 || size_t(m_column) >= row.columns.size())
        return {};

    const wxString& text = row.columns[m_column];
    unsigned char octets[4];
    if (m_column == ColumnIndex(SearchResultColumn::IpAddress) && ParseDottedQuad(text, octets))
        return {RowKey::Kind::Address, AddressNumber(octets), wxString()};
    return {RowKey::Kind::Text, 0, text};
}

bool CompareRows::KeyBefore(const RowKey& a, const RowKey& b) const
{
    // Returning false both ways makes a keyless row equal to every row, which is not a consistent
    // order; ApplyFilterAndSort therefore never passes one to the sort.
    if (a.kind == RowKey::Kind::None || b.kind == RowKey::Kind::None)
        return false;
    int order;
    if (a.kind == RowKey::Kind::Address && b.kind == RowKey::Kind::Address)
        order = a.address < b.address ? -1 : a.address > b.address ? 1 : 0;
    else if (a.kind == RowKey::Kind::Text && b.kind == RowKey::Kind::Text)
        order = a.text.Cmp(b.text);
    else // an address against a text that is none, which is rare
        order = KeyText(a).Cmp(KeyText(b));
    // Equal keys give false in both directions, so descending just flips the sign test.
    return m_descending ? order > 0 : order < 0;
}

void SearchResultTable::SetKeyword(const wxString& keyword)
{
    // Upper-cased to match the upper-cased column copies, which makes the filter ignore case.
    m_keyword = UpperCase(keyword);
}

int SearchResultTable::AddRow(const SearchResultRow& row)
{
    m_rows.push_back(row);
    std::vector<wxString> upper;
    upper.reserve(row.columns.size());
    for (const wxString& text : row.columns)
        upper.push_back(UpperCase(text));
    // Pushed in step with m_rows, so both vectors always have the same length and index.
    m_upperColumns.push_back(std::move(upper));
    return int(m_rows.size()) - 1;
}

void SearchResultTable::Clear()
{
    m_rows.clear();
    m_upperColumns.clear();
    // The keyword is kept; only the rows and the view are emptied.
    m_view.clear();
}

bool SearchResultTable::Matches(size_t row) const
{
    const std::vector<wxString>& columns = m_upperColumns[row];
    // With no keyword, every row matches except one that has no columns, which is never shown.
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
    std::vector<RowKey> keys(m_rows.size());
    std::vector<int> keyed, unkeyed;
    for (size_t i = 0; i < m_rows.size(); ++i)
    {
        if (!Matches(i))
            continue;
        // Rows that failed the filter keep the default None key and are in neither list.
        keys[i] = compare.SortKey(m_rows[i]);
        (keys[i].kind != RowKey::Kind::None ? keyed : unkeyed).push_back(int(i));
    }
    // std::sort is not stable, so rows with equal keys may come in any order; unkeyed rows stay in
    // source order.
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
            // Copy-assigning into an existing element reuses its vector's storage; elements beyond
            // the new size are destroyed by the resize.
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
    // A linear search, since the view holds no reverse index; a negative source is refused before
    // it.
    const auto row = std::find_if(m_view.begin(), m_view.end(),
                                  [source](const SearchResultRow& shown) { return shown.sourceIndex == source; });
    return row == m_view.end() ? -1 : long(row - m_view.begin());
}

// Times SearchResultTable::ApplyFilterAndSort on the result of a /16 search
// against std::sort of the same rows on keys worked out beforehand.
#include "SearchRange.h"
#include "SearchResultTable.h"

#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace
{

// Each timed run is repeated this many times and the fastest run is reported.
const int kRepetitions = 7;
// This name is put in exactly one row, so the keyword "bindery proof" below is meant to leave that
// row alone in the view.
const wxString kUniqueName = "Bindery Proof Station";

// Every host address of 172.16.0.0/16 in discovery order (shuffled), with
// server and device names of the kind found on a print-shop network.
std::vector<SearchResultRow> MakeRows()
{
    const char* sites[] = {"Hall", "Pressroom", "Finishing", "Prepress", "Office", "Annex", "Dock", "Lab"};
    const char* models[] = {"Calvex Series 5", "Calvex Series 7", "Calvex Jet Pro", "Calvex Mono 90"};
    // A fixed seed gives the same rows and the same shuffled order on every run, so results can be
    // compared between runs.
    std::mt19937 random(20240617);
    std::vector<SearchResultRow> rows;
    // Hosts 1 to 65534, so the network and broadcast addresses are left out: 65,534 rows.
    for (int host = 1; host < 65535; ++host)
    {
        SearchResultRow row;
        // About two names in three start with "CX" and one in three with "cx", so the names mix
        // upper and lower case.
        row.columns.push_back(wxString::Format("%s %s-%04d", random() % 3 ? "CX" : "cx",
                                               sites[random() % 8], int(random() % 10000)));
        row.columns.push_back(wxString::Format("%s / Engine %u", models[random() % 4], unsigned(random() % 64)));
        // Columns are pushed in the order name, device, address; host 300 becomes 172.16.1.44.
        row.columns.push_back(wxString::Format("172.16.%d.%d", host / 256, host % 256));
        rows.push_back(std::move(row));
    }
    std::shuffle(rows.begin(), rows.end(), random);
    // The middle row after the shuffle, index 32767.
    rows[rows.size() / 2].columns[ColumnIndex(SearchResultColumn::Name)] = kUniqueName;
    return rows;
}

// The fastest of several runs, in milliseconds.
double BestTime(const std::function<void()>& run)
{
    // The fastest run is kept rather than a mean, so a run slowed by other work on the machine
    // does not count.
    double best = 1e300;
    for (int i = 0; i < kRepetitions; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// Keys are worked out before timing, so the baseline measures the sort alone. For the IP column a
// key that parses as a dotted quad is replaced by PaddedAddressKey of its octets, and any other
// text is kept as it is. The row index goes with each key.
double BaselineTime(const std::vector<SearchResultRow>& rows, int column)
{
    using Keyed = std::vector<std::pair<wxString, int>>;
    Keyed keys;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        wxString key = rows[i].columns[column];
        unsigned char octets[4];
        if (column == ColumnIndex(SearchResultColumn::IpAddress) && ParseDottedQuad(key, octets))
            key = PaddedAddressKey(octets);
        keys.emplace_back(key, int(i));
    }
    return BestTime([&keys] {
        // The copy is made inside the timed run, so each run sorts the same unsorted order and the
        // copy's cost is counted too; wxString::Cmp compares case-sensitively.
        Keyed sorted = keys;
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.first.Cmp(b.first) < 0; });
    });
}

} // namespace

int main(int argc, char** argv)
{
    wxInitializer initializer(argc, argv);
    const std::vector<SearchResultRow> rows = MakeRows();
    SearchResultTable table;
    for (const SearchResultRow& row : rows)
        table.AddRow(row);

    const std::pair<int, const char*> columns[] = {{ColumnIndex(SearchResultColumn::Name), "Name"},
                                                   {ColumnIndex(SearchResultColumn::IpAddress), "IP Address"}};
    const std::pair<wxString, const char*> keywords[] = {
        {"", "empty keyword"}, {"e", "one letter \"e\""}, {"bindery proof", "one row"}};

    std::printf("%zu rows, best of %d runs each\n", rows.size(), kRepetitions);
    // The baseline is measured once per column, without any keyword, so each keyword's time is
    // divided by the same full-table sort.
    for (const auto& [column, columnName] : columns)
    {
        const double baseline = BaselineTime(rows, column);
        std::printf("\nsorted by %s; baseline std::sort of %zu precomputed keys: %.1f ms\n", columnName,
                    rows.size(), baseline);
        for (const auto& [keyword, keywordName] : keywords)
        {
            // The keyword is set outside the timed run; each of the repeated runs then filters and
            // sorts the whole table ascending by the column.
            table.SetKeyword(keyword);
            const double took = BestTime([&] { table.ApplyFilterAndSort(column, false); });
            std::printf("  %-18s view %6zu rows  %7.1f ms  %5.2f x baseline\n", keywordName,
                        table.GetView().size(), took, took / baseline);
        }
    }
    return 0;
}

// Times the Search dialog with the results of a /16 search (65,534 servers,
// found through the scripted library as the dialog tests find theirs): from a
// filter keystroke or a header click until the list shows the new rows, laid
// out and painted. The baseline is the results table's own filter and sort of
// the same rows for the same keyword, column and direction.
// Usage: search_dialog_bench [servers]   (needs a display: xvfb-run)
#include "CDlgAddServer.h"
#include "NexiloFake.h"
#include "SearchResultTable.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr double kGoal = 2.0;
constexpr int kName = ColumnIndex(SearchResultColumn::Name);
constexpr int kIpAddress = ColumnIndex(SearchResultColumn::IpAddress);
const char* const kUniqueName = "Bindery Proof Station";

class BenchApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

// Hosts of 172.16.0.0/16 in a shuffled discovery order, with server and
// device names of the kind found on a print-shop network.
std::vector<NexiloFake::DiscoveredServer> MakeServers(int count)
{
    const char* sites[] = {"Hall", "Pressroom", "Finishing", "Prepress", "Office", "Annex", "Dock", "Lab"};
    const char* models[] = {"Calvex Series 5", "Calvex Series 7", "Calvex Jet Pro", "Calvex Mono 90"};
    std::mt19937 random(20240617);
    std::vector<NexiloFake::DiscoveredServer> servers;
    char text[64];
    for (int host = 1; host <= count; ++host)
    {
        NexiloFake::DiscoveredServer server;
        std::snprintf(text, sizeof text, "172.16.%d.%d", host / 256, host % 256);
        server.ipAddress = text;
        std::snprintf(text, sizeof text, "%s %s-%04d", random() % 3 ? "CX" : "cx", sites[random() % 8],
                      int(random() % 10000));
        server.name = text;
        std::snprintf(text, sizeof text, "%s / Engine %u", models[random() % 4], unsigned(random() % 64));
        server.deviceNames = {text};
        servers.push_back(std::move(server));
    }
    std::shuffle(servers.begin(), servers.end(), random);
    servers[servers.size() / 2].name = kUniqueName;
    return servers;
}

// Dispatches what is queued, idle handling included.
void ProcessEvents()
{
    wxTheApp->ProcessPendingEvents();
    while (wxEventLoopBase::GetActive()->Pending())
        wxEventLoopBase::GetActive()->Dispatch();
    wxTheApp->ProcessIdle();
}

template <class T> T* Control(CDlgAddServer& dialog, int id)
{
    T* control = dynamic_cast<T*>(dialog.FindWindow(id));
    if (!control)
    {
        std::fprintf(stderr, "the dialog has no control %d\n", id);
        std::exit(1);
    }
    return control;
}

// Opens the dialog as the main dialog does, without its modal loop, and
// waits for its automatic search to end.
std::unique_ptr<CDlgAddServer> OpenWithResults(const std::vector<NexiloFake::DiscoveredServer>& servers)
{
    NexiloFake::Script script;
    script.discovery.progress = {100.0f};
    script.discovery.servers = servers;
    NexiloFake::Start(script);
    auto dialog = std::make_unique<CDlgAddServer>(nullptr, wxID_ANY, wxEmptyString);
    dialog->CreateControls();
    dialog->Show();
    const wxStaticText* status = Control<wxStaticText>(*dialog, CDlgAddServer::ID_STATUS);
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    while (status->GetLabel() != "Search done" && status->GetLabel() != "Search failed" && Clock::now() < deadline)
    {
        ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (status->GetLabel() != "Search done")
    {
        std::fprintf(stderr, "the search did not end: %s\n",
                     static_cast<const char*>(status->GetLabel().utf8_str()));
        std::exit(1);
    }
    ProcessEvents();
    return dialog;
}

// One operator action and the table work it stands for.
struct Step
{
    const char* name;
    std::function<void()> act;
    wxString keyword;
    int column;
    bool descending;
};

// Counts the paints of a window and of its children (the generic list paints
// its rows in a child window).
class PaintCounter
{
public:
    explicit PaintCounter(wxWindow* window) { Watch(window); }
    int Count() const { return m_count; }

private:
    void Watch(wxWindow* window)
    {
        window->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
            ++m_count;
            event.Skip();
        });
        for (wxWindow* child : window->GetChildren())
            Watch(child);
    }
    int m_count = 0;
};

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 65534;
    if (count < 2 || count > 65534)
    {
        std::fprintf(stderr, "usage: search_dialog_bench [servers, 2 to 65534]\n");
        return 2;
    }
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv))
    {
        std::fprintf(stderr, "cannot start wxWidgets: is there a display?\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    {
        wxEventLoop loop;
        wxEventLoopActivator activate(&loop);

        const std::vector<NexiloFake::DiscoveredServer> servers = MakeServers(count);
        const auto opening = Clock::now();
        std::unique_ptr<CDlgAddServer> dialog = OpenWithResults(servers);
        const double openTook = Milliseconds(Clock::now() - opening);
        wxListCtrl* list = Control<wxListCtrl>(*dialog, CDlgAddServer::ID_RESULTS);
        wxTextCtrl* filter = Control<wxTextCtrl>(*dialog, CDlgAddServer::ID_FILTER);
        const PaintCounter paints(list);

        // The same rows in the same order in a table of their own, for the baseline.
        SearchResultTable table;
        for (const NexiloFake::DiscoveredServer& server : servers)
            table.AddRow({{*server.name, server.deviceNames[0], *server.ipAddress}});

        // A selected row, which the dialog keeps across filter and sort.
        list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        ProcessEvents();

        const auto type = [filter](const char* text) { return [filter, text] { filter->SetValue(text); }; };
        const auto click = [list](int column) {
            return [list, column] {
                wxListEvent event(wxEVT_LIST_COL_CLICK, CDlgAddServer::ID_RESULTS);
                event.m_col = column;
                event.SetEventObject(list);
                list->ProcessWindowEvent(event);
            };
        };
        // A cycle that ends where it began: no keyword, sorted by name upwards.
        const std::vector<Step> steps = {
            {"filter \"e\"", type("e"), "e", kName, false},
            {"filter \"bindery proof\"", type("bindery proof"), "bindery proof", kName, false},
            {"filter cleared", type(""), "", kName, false},
            {"sort IP Address up", click(kIpAddress), "", kIpAddress, false},
            {"sort IP Address down", click(kIpAddress), "", kIpAddress, true},
            {"sort Name down", click(kName), "", kName, true},
            {"sort Name up", click(kName), "", kName, false},
        };

        std::vector<double> dialogBest(steps.size(), 1e300), tableBest(steps.size(), 1e300);
        std::vector<long> shownRows(steps.size());
        bool allPainted = true, allAgree = true;
        for (int round = 0; round < kRounds; ++round)
        {
            for (size_t i = 0; i < steps.size(); ++i)
            {
                const Step& step = steps[i];
                const int paintsBefore = paints.Count();
                const auto start = Clock::now();
                step.act();
                // Lays the list out (the generic list does so when idle),
                // paints its visible rows and handles what that queued.
                wxTheApp->ProcessIdle();
                list->Update();
                wxYield();
                list->Update();
                const auto shown = Clock::now();
                dialogBest[i] = std::min(dialogBest[i], Milliseconds(shown - start));
                allPainted = allPainted && paints.Count() > paintsBefore;
                shownRows[i] = list->GetItemCount();

                const auto tableStart = Clock::now();
                table.SetKeyword(step.keyword);
                table.ApplyFilterAndSort(step.column, step.descending);
                tableBest[i] = std::min(tableBest[i], Milliseconds(Clock::now() - tableStart));

                const std::vector<SearchResultRow>& view = table.GetView();
                allAgree = allAgree && size_t(list->GetItemCount()) == view.size() &&
                           (view.empty() ||
                            (list->GetItemText(0, kIpAddress) == view[0].columns[kIpAddress] &&
                             list->GetItemText(view.size() - 1, kIpAddress) == view.back().columns[kIpAddress]));
                ProcessEvents();
            }
        }

        std::printf("%d servers; the dialog opened with them in %.0f ms; best of %d runs each\n", count, openTook,
                    kRounds);
        std::printf("from the action until the list shows the new rows, against the results table's own\n"
                    "filter and sort of the same rows (goal: at most %.1f x)\n\n",
                    kGoal);
        for (size_t i = 0; i < steps.size(); ++i)
        {
            const double ratio = dialogBest[i] / tableBest[i];
            std::printf("  %-24s %6ld rows  dialog %8.1f ms  table %7.1f ms  %6.2f x  %s\n", steps[i].name,
                        shownRows[i], dialogBest[i], tableBest[i], ratio,
                        ratio <= kGoal ? "within goal" : "over goal");
        }
        if (!allPainted)
            std::printf("\nnote: the list was not painted within every timed action\n");
        if (!allAgree)
            std::printf("\nnote: the list's rows differ from the table's view\n");
        dialog.reset();
        ProcessEvents();
    }
    wxEntryCleanup();
    return 0;
}

// What GTK's accessibility interface (ATK, which AT-SPI carries to screen
// readers) gets from a report list that wxWidgets draws itself, once the
// platform layer exposes its rows, from a field named by its caption, and
// from an announcement.
#include "Desktop.h"

#include "GuiTest.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

using Rows = std::vector<std::vector<wxString>>;

// A virtual report list over a table of texts, as the Search dialog's is.
class TextList : public wxListCtrl
{
public:
    // The list is virtual, so it keeps no item texts; rows come from m_rows through OnGetItemText.
    // The platform layer is asked to expose rows before the columns and the row count are set.
    TextList(wxWindow* parent, const Rows& rows)
        : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxSize(300, 200),
                     wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_VIRTUAL),
          m_rows(rows)
    {
        Platform::ExposeListRows(*this);
        for (const char* header : {"Name", "Device Name", "IP Address"})
            AppendColumn(header);
        // The row count alone tells the virtual list how many rows exist; texts are then fetched
        // on demand.
        SetItemCount(long(m_rows.size()));
    }

    void Show(const Rows& rows)
    {
        // The count is reset along with the table so the list stops asking for rows beyond the new
        // size, which m_rows.at() would reject by throwing.
        m_rows = rows;
        SetItemCount(long(m_rows.size()));
    }

private:
    // at() throws std::out_of_range for a row or column outside m_rows rather than reading past
    // it.
    wxString OnGetItemText(long item, long column) const override { return m_rows.at(item).at(column); }

    Rows m_rows;
};

// The second row's empty device name is the case that the first table test expects to be read as
// "blank".
const Rows THREE_SERVERS{{"Alpha", "Halden 9100", "127.0.0.9"},
                         {"beta", "", "127.0.0.10"},
                         {"Gamma", "Orla 40", "127.0.0.100"}};

// The first object with role in the accessible tree below object.
AtkObject* FindRole(AtkObject* object, AtkRole role)
{
    // This is a depth-first search, with each object checked before its children. Each child's
    // reference is dropped before the match is returned, so the caller gets a pointer borrowed
    // from the tree and must not unref it.
    if (atk_object_get_role(object) == role)
        return object;
    for (int i = 0; i < atk_object_get_n_accessible_children(object); ++i)
    {
        AtkObject* child = atk_object_ref_accessible_child(object, i);
        AtkObject* found = child ? FindRole(child, role) : nullptr;
        if (child)
            g_object_unref(child);
        if (found)
            return found;
    }
    return nullptr;
}

std::string Name(AtkObject* object)
{
    const char* name = atk_object_get_name(object);
    // A null name becomes "", so unnamed and defunct objects compare as empty strings.
    return name ? name : "";
}

// The cells' names, row by row, as a reader walks the table.
std::vector<std::vector<std::string>> Cells(AtkTable* table)
{
    std::vector<std::vector<std::string>> cells;
    // atk_table_ref_at hands back a new reference for each cell, which is released right after its
    // name is read.
    for (int row = 0; row < atk_table_get_n_rows(table); ++row)
    {
        cells.emplace_back();
        for (int column = 0; column < atk_table_get_n_columns(table); ++column)
        {
            AtkObject* cell = atk_table_ref_at(table, row, column);
            cells.back().push_back(Name(cell));
            g_object_unref(cell);
        }
    }
    return cells;
}

// An object's place as AtkComponent gives it.
wxRect Extents(AtkObject* object, AtkCoordType type = ATK_XY_SCREEN)
{
    wxRect place;
    // The four wxRect fields are filled in place. type selects screen or window coordinates, and
    // screen is the default.
    atk_component_get_extents(ATK_COMPONENT(object), &place.x, &place.y, &place.width, &place.height, type);
    return place;
}

bool HasState(AtkObject* object, AtkStateType state)
{
    // The state set is a new reference and is released once the single state has been tested.
    AtkStateSet* states = atk_object_ref_state_set(object);
    const bool has = atk_state_set_contains_state(states, state);
    g_object_unref(states);
    return has;
}

class AccessibleListTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The frame owns the list. Showing it and processing events lets the widgets exist before
        // their accessible objects are asked for.
        m_frame = new wxFrame(nullptr, wxID_ANY, "Accessible list");
        m_list = new TextList(m_frame, THREE_SERVERS);
        m_frame->Show();
        ProcessPendingEvents();
        // The table role is searched for below the list's own accessible object, since the table
        // may be a descendant rather than that object itself.
        m_table = FindRole(gtk_widget_get_accessible(m_list->GetHandle()), ATK_ROLE_TABLE);
        ASSERT_NE(m_table, nullptr) << "no table below the list's accessible object";
    }

    void TearDown() override
    {
        // m_frame is null when a test has already destroyed the frame itself.
        if (m_frame)
            m_frame->Destroy();
        ProcessPendingEvents();
    }

    AtkTable* Table() const { return ATK_TABLE(m_table); }

    wxRect CellExtents(int row, int column, AtkCoordType type = ATK_XY_SCREEN) const
    {
        // The cell reference is released once its place has been read; only the rectangle is kept.
        AtkObject* cell = atk_table_ref_at(Table(), row, column);
        const wxRect place = Extents(cell, type);
        g_object_unref(cell);
        return place;
    }

    // Where the list shows a row, on screen.
    wxRect RowOnScreen(long row) const
    {
        wxRect place;
        // GetItemRect gives a rectangle in the list's client coordinates. It is moved to screen
        // coordinates to match the ATK extents that the tests compare against.
        EXPECT_TRUE(m_list->GetItemRect(row, place));
        place.SetPosition(m_list->ClientToScreen(place.GetPosition()));
        return place;
    }

    wxFrame* m_frame = nullptr;
    TextList* m_list = nullptr;
    AtkObject* m_table = nullptr;
};

// An empty cell is read as blank: a reader that reads a row aloud skips a
// cell without a name, and the next one's text would pass for it.
TEST_F(AccessibleListTest, RowsAndColumnsReadAsTheListShowsThem)
{
    // The empty device name in row 1 must read as "blank", not "".
    EXPECT_EQ(Cells(Table()), (std::vector<std::vector<std::string>>{{"Alpha", "Halden 9100", "127.0.0.9"},
                                                                     {"beta", "blank", "127.0.0.10"},
                                                                     {"Gamma", "Orla 40", "127.0.0.100"}}));
    std::vector<std::string> headers;
    for (int column = 0; column < atk_table_get_n_columns(Table()); ++column)
        headers.push_back(atk_table_get_column_description(Table(), column));
    EXPECT_EQ(headers, (std::vector<std::string>{"Name", "Device Name", "IP Address"}));
    // The same cells as the table's children, each knowing its place.
    EXPECT_EQ(atk_object_get_n_accessible_children(m_table), 9);
    AtkObject* cell = atk_object_ref_accessible_child(m_table, 5);
    EXPECT_EQ(Name(cell), "127.0.0.10");
    EXPECT_EQ(atk_object_get_role(cell), ATK_ROLE_TABLE_CELL);
    EXPECT_EQ(atk_object_get_index_in_parent(cell), 5);
    EXPECT_EQ(atk_object_get_parent(cell), m_table);
    gint row = -1, column = -1;
    EXPECT_TRUE(atk_table_cell_get_position(ATK_TABLE_CELL(cell), &row, &column));
    EXPECT_EQ(std::make_pair(row, column), std::make_pair(1, 2));
    AtkObject* table = atk_table_cell_get_table(ATK_TABLE_CELL(cell));
    EXPECT_EQ(table, m_table);
    g_object_unref(table);
    g_object_unref(cell);
    // Row 3 and column 3 are each one past the end of the table, and both give null rather than a
    // cell.
    EXPECT_EQ(atk_table_ref_at(Table(), 3, 0), nullptr);
    EXPECT_EQ(atk_table_ref_at(Table(), 0, 3), nullptr);
    EXPECT_TRUE(HasState(m_table, ATK_STATE_MANAGES_DESCENDANTS));
}

// A reader speaks a cell's column header as the cell gives it.
TEST_F(AccessibleListTest, EachCellGivesItsColumnHeader)
{
    for (int column = 0; column < 3; ++column)
    {
        // Row 1 is used to take in the "blank" cell, so a header must still come from a cell
        // without text.
        AtkObject* cell = atk_table_ref_at(Table(), 1, column);
        GPtrArray* headers = atk_table_cell_get_column_header_cells(ATK_TABLE_CELL(cell));
        ASSERT_NE(headers, nullptr) << "column " << column;
        ASSERT_EQ(headers->len, 1u);
        auto* header = static_cast<AtkObject*>(g_ptr_array_index(headers, 0));
        // Through this path, the table's own header object must be the same pointer as the one the
        // cell gives.
        EXPECT_EQ(header, atk_table_get_column_header(Table(), column));
        EXPECT_EQ(atk_object_get_role(header), ATK_ROLE_COLUMN_HEADER);
        EXPECT_EQ(Name(header), (std::vector<std::string>{"Name", "Device Name", "IP Address"}).at(column));
        // The caller owns the array and a reference to each header.
        g_object_unref(header);
        g_ptr_array_free(headers, TRUE);
        g_object_unref(cell);
    }
}

TEST_F(AccessibleListTest, NewRowsAreReadAndCellsOfGoneRowsAreDefunct)
{
    // The reference is held across the change of rows, so this cell object must outlive its row.
    AtkObject* last = atk_table_ref_at(Table(), 2, 0);
    EXPECT_EQ(Name(last), "Gamma");

    m_list->Show({{"Delta", "Orla 40", "127.0.0.4"}});

    EXPECT_EQ(Cells(Table()), (std::vector<std::vector<std::string>>{{"Delta", "Orla 40", "127.0.0.4"}}));
    // The held cell no longer matches a row, so it reads as "" and is marked defunct rather than
    // showing the new row's text.
    EXPECT_EQ(Name(last), "");
    EXPECT_TRUE(HasState(last, ATK_STATE_DEFUNCT));
    g_object_unref(last);
}

TEST_F(AccessibleListTest, SelectionAndFocusReachTheReader)
{
    std::vector<std::string> announced;
    // The unary + turns the capture-free lambda into a plain function pointer, which G_CALLBACK
    // can cast. Each announced cell's name is appended to announced.
    const gulong handler = g_signal_connect(
        m_table, "active-descendant-changed", G_CALLBACK(+[](AtkObject*, gpointer cell, gpointer texts) {
            static_cast<std::vector<std::string>*>(texts)->push_back(Name(ATK_OBJECT(cell)));
        }),
        &announced);

    // Selecting and focusing row 1 together is expected to yield exactly one announcement, the
    // focused row's first cell "beta".
    m_list->SetItemState(1, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    ProcessPendingEvents();

    EXPECT_EQ(announced, std::vector<std::string>{"beta"});
    EXPECT_TRUE(atk_table_is_row_selected(Table(), 1));
    EXPECT_FALSE(atk_table_is_row_selected(Table(), 0));
    gint* rows = nullptr;
    // The call returns the count and allocates rows, which the caller frees with g_free.
    ASSERT_EQ(atk_table_get_selected_rows(Table(), &rows), 1);
    EXPECT_EQ(rows[0], 1);
    g_free(rows);
    AtkObject* cell = atk_table_ref_at(Table(), 1, 2);
    EXPECT_TRUE(HasState(cell, ATK_STATE_SELECTED));
    g_object_unref(cell);
    g_signal_handler_disconnect(m_table, handler);
}

// A magnifier follows a cell by its place, mouse review finds the cell
// under the pointer, and a header's place is that of its column.
TEST_F(AccessibleListTest, CellsAndHeadersLieWhereTheListShowsThem)
{
    // Away from the screen's corner, so that screen and window places differ.
    m_frame->Move(37, 23);
    // Widths of 90 and 70 make the expected column edges easy to trace: with the row's x as x0,
    // the columns start at x0, x0 + 90 and x0 + 160.
    m_list->SetColumnWidth(0, 90);
    m_list->SetColumnWidth(1, 70);
    // The move may be applied later than the call, so the test waits until the frame reports its
    // new place.
    ASSERT_TRUE(WaitUntil([this] { return m_frame->GetScreenPosition() == wxPoint(37, 23); }));
    const wxRect list = m_list->GetScreenRect();
    // left holds the start of the column being checked, and is moved on by each column's width at
    // the end of the loop.
    int left = RowOnScreen(0).x;
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
        {
            const wxRect cell = CellExtents(row, column);
            EXPECT_TRUE(list.Contains(cell)) << "cell " << row << "," << column << " outside the list";
            EXPECT_EQ(cell.y, RowOnScreen(row).y);
            EXPECT_EQ(cell.height, RowOnScreen(row).height);
            EXPECT_EQ(cell.x, left);
            EXPECT_EQ(cell.width, m_list->GetColumnWidth(column));
        }
        AtkObject* header = atk_table_get_column_header(Table(), column);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(atk_object_get_role(header), ATK_ROLE_COLUMN_HEADER);
        EXPECT_EQ(Name(header), atk_table_get_column_description(Table(), column));
        const wxRect place = Extents(header);
        EXPECT_TRUE(list.Contains(place)) << "header " << column << " outside the list";
        EXPECT_EQ(place.x, left);
        EXPECT_EQ(place.width, m_list->GetColumnWidth(column));
        EXPECT_GT(place.height, 0);
        // The header must end no lower than the top of row 0, so it lies above the rows.
        EXPECT_LE(place.GetBottom(), RowOnScreen(0).y) << "header " << column << " not above the rows";
        left += m_list->GetColumnWidth(column);
    }

    // In the window's coordinates a cell lies as far from the window's place.
    const wxPoint origin = CellExtents(1, 2).GetPosition() - CellExtents(1, 2, ATK_XY_WINDOW).GetPosition();
    EXPECT_EQ(origin, m_frame->GetScreenPosition());

    const wxPoint middle = CellExtents(1, 2).GetPosition() + wxPoint(5, 5);
    AtkObject* under = atk_component_ref_accessible_at_point(ATK_COMPONENT(m_table), middle.x, middle.y,
                                                             ATK_XY_SCREEN);
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(Name(under), "127.0.0.10");
    g_object_unref(under);
}

// A header pressed through its action asks the list to sort as a click on
// it does, once the call has returned.
TEST_F(AccessibleListTest, HeaderPressedThroughItsActionClicksTheColumn)
{
    std::vector<int> clicked;
    m_list->Bind(wxEVT_LIST_COL_CLICK, [&clicked](wxListEvent& event) { clicked.push_back(event.GetColumn()); });
    AtkObject* header = atk_table_get_column_header(Table(), 2);
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(atk_action_get_n_actions(ATK_ACTION(header)), 1);
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(header), 0), "click");

    // The action reports success at once, but the click event is only delivered when pending
    // events are processed. That is why clicked is still empty until then.
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(header), 0));
    EXPECT_TRUE(clicked.empty());
    ProcessPendingEvents();
    EXPECT_EQ(clicked, std::vector<int>{2});
    // The only action is index 0, so index 1 fails; there are 3 columns, so header 3 is null.
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(header), 1));
    EXPECT_EQ(atk_table_get_column_header(Table(), 3), nullptr);
}

TEST_F(AccessibleListTest, TableHeldByAReaderOutlivesTheListSafely)
{
    // The extra references play the part of a reader holding the objects, keeping them alive after
    // the widget is destroyed.
    g_object_ref(m_table);
    AtkObject* header = ATK_OBJECT(g_object_ref(atk_table_get_column_header(Table(), 0)));
    m_frame->Destroy();
    m_frame = nullptr;
    ProcessPendingEvents();

    // Once the widget is gone, the table answers as empty and the header as defunct. Its extents
    // are all -1 and its action fails, rather than reaching the destroyed list.
    EXPECT_EQ(gtk_accessible_get_widget(GTK_ACCESSIBLE(m_table)), nullptr);
    EXPECT_EQ(atk_table_get_n_rows(Table()), 0);
    EXPECT_EQ(atk_object_get_n_accessible_children(m_table), 0);
    EXPECT_EQ(atk_table_ref_at(Table(), 0, 0), nullptr);
    EXPECT_EQ(atk_table_get_column_header(Table(), 0), nullptr);
    EXPECT_TRUE(HasState(header, ATK_STATE_DEFUNCT));
    EXPECT_EQ(Extents(header), wxRect(-1, -1, -1, -1));
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(header), 0));
    g_object_unref(header);
    g_object_unref(m_table);
}

TEST(AccessibleNameTest, FieldIsNamedAndLabelledByItsCaption)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Named field");
    auto* caption = new wxStaticText(frame, wxID_ANY, "Server IP/Name");
    auto* field = new wxTextCtrl(frame, wxID_ANY);

    // The field is named twice, with the caption changed in between. The second call must update
    // the name and still leave a single labelled-by target.
    Platform::NameByCaption(*field, *caption);
    caption->SetLabel("Subnet Address:");
    Platform::NameByCaption(*field, *caption);

    EXPECT_EQ(Platform::AccessibleName(*field), "Subnet Address:");
    AtkObject* fieldObject = gtk_widget_get_accessible(field->GetConnectWidget());
    AtkRelationSet* relations = atk_object_ref_relation_set(fieldObject);
    AtkRelation* labelledBy = atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY);
    ASSERT_NE(labelledBy, nullptr);
    GPtrArray* targets = atk_relation_get_target(labelledBy);
    ASSERT_EQ(targets->len, 1u) << "naming again keeps one relation";
    EXPECT_EQ(g_ptr_array_index(targets, 0), gtk_widget_get_accessible(caption->GetHandle()));
    g_object_unref(relations);
    frame->Destroy();
    ProcessPendingEvents();
}

// What the toolkit's objects tell of their states, as the bridge to the
// readers hears it: each notification's name and whether it now shows.
std::vector<std::pair<std::string, bool>>& HeardNotices()
{
    // The static storage is shared by the listener and the test, and the test clears it before
    // listening.
    static std::vector<std::pair<std::string, bool>> heard;
    return heard;
}

gboolean HearNotice(GSignalInvocationHint*, guint, const GValue* values, gpointer)
{
    // For a state-change emission, values[0] is the object, values[1] the state name and values[2]
    // its new value. Only "showing" changes on notification objects are kept.
    auto* object = ATK_OBJECT(g_value_get_object(&values[0]));
    if (atk_object_get_role(object) == ATK_ROLE_NOTIFICATION &&
        std::string(g_value_get_string(&values[1])) == "showing")
        HeardNotices().emplace_back(Name(object), g_value_get_boolean(&values[2]));
    // Returning TRUE keeps the listener attached for later emissions.
    return TRUE;
}

// A reader speaks a notification as it appears: each text is one, shown
// afresh.
TEST(AnnouncementTest, EachTextAppearsAsANotificationOfTheWindow)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Announcing");
    frame->Show();
    ProcessPendingEvents();
    HeardNotices().clear();
    // A listener of this kind hears state changes from every ATK object in the process, so it is
    // removed as soon as both announcements are made.
    const guint listener = atk_add_global_event_listener(HearNotice, "Gtk:AtkObject:state-change");
    ASSERT_NE(listener, 0u);

    Platform::Announce(*frame, "Search done: 3 servers found");
    Platform::Announce(*frame, "Search failed");

    atk_remove_global_event_listener(listener);
    using Heard = std::vector<std::pair<std::string, bool>>;
    // Each announcement is heard first as hidden and then as showing, so a reader is told of it
    // again even when a notification was already shown.
    EXPECT_EQ(HeardNotices(), (Heard{{"Search done: 3 servers found", false},
                                     {"Search done: 3 servers found", true},
                                     {"Search failed", false},
                                     {"Search failed", true}}));
    frame->Destroy();
    ProcessPendingEvents();
}

} // namespace

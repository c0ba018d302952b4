// What GTK's accessibility interface (ATK, which AT-SPI carries to screen
// readers) gets from a report list that wxWidgets draws itself, once the
// platform layer exposes its rows, and from a field named by its caption.
#include "Platform.h"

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
    TextList(wxWindow* parent, const Rows& rows)
        : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxSize(300, 200),
                     wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_VIRTUAL),
          m_rows(rows)
    {
        Platform::ExposeListRows(*this);
        for (const char* header : {"Name", "Device Name", "IP Address"})
            AppendColumn(header);
        SetItemCount(long(m_rows.size()));
    }

    void Show(const Rows& rows)
    {
        m_rows = rows;
        SetItemCount(long(m_rows.size()));
    }

private:
    wxString OnGetItemText(long item, long column) const override { return m_rows.at(item).at(column); }

    Rows m_rows;
};

const Rows THREE_SERVERS{{"Alpha", "Halden 9100", "127.0.0.9"},
                         {"beta", "", "127.0.0.10"},
                         {"Gamma", "Orla 40", "127.0.0.100"}};

// The first object with role in the accessible tree below object.
AtkObject* FindRole(AtkObject* object, AtkRole role)
{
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
    return name ? name : "";
}

// The cells' names, row by row, as a reader walks the table.
std::vector<std::vector<std::string>> Cells(AtkTable* table)
{
    std::vector<std::vector<std::string>> cells;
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

bool HasState(AtkObject* object, AtkStateType state)
{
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
        m_frame = new wxFrame(nullptr, wxID_ANY, "Accessible list");
        m_list = new TextList(m_frame, THREE_SERVERS);
        m_frame->Show();
        ProcessPendingEvents();
        m_table = FindRole(gtk_widget_get_accessible(m_list->GetHandle()), ATK_ROLE_TABLE);
        ASSERT_NE(m_table, nullptr) << "no table below the list's accessible object";
    }

    void TearDown() override
    {
        if (m_frame)
            m_frame->Destroy();
        ProcessPendingEvents();
    }

    AtkTable* Table() const { return ATK_TABLE(m_table); }

    wxFrame* m_frame = nullptr;
    TextList* m_list = nullptr;
    AtkObject* m_table = nullptr;
};

TEST_F(AccessibleListTest, RowsAndColumnsReadAsTheListShowsThem)
{
    EXPECT_EQ(Cells(Table()), (std::vector<std::vector<std::string>>{{"Alpha", "Halden 9100", "127.0.0.9"},
                                                                     {"beta", "", "127.0.0.10"},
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
    EXPECT_EQ(atk_table_ref_at(Table(), 3, 0), nullptr);
    EXPECT_EQ(atk_table_ref_at(Table(), 0, 3), nullptr);
    EXPECT_TRUE(HasState(m_table, ATK_STATE_MANAGES_DESCENDANTS));
}

TEST_F(AccessibleListTest, NewRowsAreReadAndCellsOfGoneRowsAreDefunct)
{
    AtkObject* last = atk_table_ref_at(Table(), 2, 0);
    EXPECT_EQ(Name(last), "Gamma");

    m_list->Show({{"Delta", "Orla 40", "127.0.0.4"}});

    EXPECT_EQ(Cells(Table()), (std::vector<std::vector<std::string>>{{"Delta", "Orla 40", "127.0.0.4"}}));
    EXPECT_EQ(Name(last), "");
    EXPECT_TRUE(HasState(last, ATK_STATE_DEFUNCT));
    g_object_unref(last);
}

TEST_F(AccessibleListTest, SelectionAndFocusReachTheReader)
{
    std::vector<std::string> announced;
    const gulong handler = g_signal_connect(
        m_table, "active-descendant-changed", G_CALLBACK(+[](AtkObject*, gpointer cell, gpointer texts) {
            static_cast<std::vector<std::string>*>(texts)->push_back(Name(ATK_OBJECT(cell)));
        }),
        &announced);

    m_list->SetItemState(1, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    ProcessPendingEvents();

    EXPECT_EQ(announced, std::vector<std::string>{"beta"});
    EXPECT_TRUE(atk_table_is_row_selected(Table(), 1));
    EXPECT_FALSE(atk_table_is_row_selected(Table(), 0));
    gint* rows = nullptr;
    ASSERT_EQ(atk_table_get_selected_rows(Table(), &rows), 1);
    EXPECT_EQ(rows[0], 1);
    g_free(rows);
    AtkObject* cell = atk_table_ref_at(Table(), 1, 2);
    EXPECT_TRUE(HasState(cell, ATK_STATE_SELECTED));
    g_object_unref(cell);
    g_signal_handler_disconnect(m_table, handler);
}

TEST_F(AccessibleListTest, TableHeldByAReaderOutlivesTheListSafely)
{
    g_object_ref(m_table);
    m_frame->Destroy();
    m_frame = nullptr;
    ProcessPendingEvents();

    EXPECT_EQ(atk_table_get_n_rows(Table()), 0);
    EXPECT_EQ(atk_object_get_n_accessible_children(m_table), 0);
    EXPECT_EQ(atk_table_ref_at(Table(), 0, 0), nullptr);
    g_object_unref(m_table);
}

TEST(AccessibleNameTest, FieldIsNamedAndLabelledByItsCaption)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Named field");
    auto* caption = new wxStaticText(frame, wxID_ANY, "Server IP/Name");
    auto* field = new wxTextCtrl(frame, wxID_ANY);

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

} // namespace

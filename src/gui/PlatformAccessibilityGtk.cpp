// The accessibility part of the platform layer on GTK, read by screen
// readers through ATK and AT-SPI. Names go to the accessible object of the
// GTK widget that takes the keyboard focus. A report-mode wxListCtrl is
// drawn by wxWidgets on a plain GTK container, whose accessible object has
// no rows; such a list gets an accessible table of its own instead: one
// row per list item, one cell per column, the cells' texts read from the
// list when asked, so that a virtual list costs nothing until read. Cells
// and column headers have their place on screen, for magnifiers and mouse
// review, and a header can be pressed as a click on it does.
#include "DeferredPresses.h"
#include "Desktop.h"

#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <dlfcn.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{

// The widget's wxListCtrl, set on the list's drawing area.
GQuark ListQuark()
{
    static const GQuark quark = g_quark_from_static_string("orvane-report-list");
    return quark;
}

// The table object that stands for the drawing area's own accessible object.
GQuark TableQuark()
{
    static const GQuark quark = g_quark_from_static_string("orvane-report-table");
    return quark;
}

struct TableData
{
    // Created when first asked for, by index (row * columns + column); held
    // until the list's widget goes.
    std::vector<AtkObject*> cells;
    // The column headers' objects, by column, held as the cells are.
    std::vector<AtkObject*> headerObjects;
    // The column headers, as the table's column descriptions return them.
    std::vector<std::string> headers;
};

struct ReportTable
{
    GtkWidgetAccessible parent;
    TableData* data;
};

// A cell, or a column header (index is then the column).
struct ReportCell
{
    AtkObject parent;
    int index;
    // The latest text handed out as the cell's name.
    gchar* text;
};

gpointer s_tableParentClass = nullptr;
// AtkObject's class, parent of the cells', the headers' and the notices' classes.
gpointer s_cellParentClass = nullptr;

ReportTable* TableOf(gpointer object)
{
    return static_cast<ReportTable*>(object);
}

ReportCell* CellOf(gpointer object)
{
    return static_cast<ReportCell*>(object);
}

wxListCtrl* ListOf(AtkObject* table)
{
    GtkWidget* widget = table ? gtk_accessible_get_widget(GTK_ACCESSIBLE(table)) : nullptr;
    return widget ? static_cast<wxListCtrl*>(g_object_get_qdata(G_OBJECT(widget), ListQuark())) : nullptr;
}

int Columns(const wxListCtrl* list)
{
    return list ? list->GetColumnCount() : 0;
}

int Rows(const wxListCtrl* list)
{
    return list ? int(list->GetItemCount()) : 0;
}

bool RowSelected(const wxListCtrl& list, long row)
{
    return list.GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED;
}

wxString HeaderText(const wxListCtrl& list, int column)
{
    wxListItem header;
    header.SetMask(wxLIST_MASK_TEXT);
    list.GetColumn(column, header);
    return header.GetText();
}

// The window of a generic list that draws the rows and takes the focus;
// the header above it does neither.
wxWindow* RowsWindow(wxListCtrl& list)
{
    for (wxWindow* child : list.GetChildren())
        if (child->AcceptsFocus())
            return child;
    return &list;
}

// The generic list's header window, none when the list shows no header.
wxWindow* HeaderWindow(wxListCtrl& list)
{
    for (wxWindow* child : list.GetChildren())
        if (!child->AcceptsFocus())
            return child;
    return nullptr;
}

// --- places on screen ---

// Gives a part of the list, placed relative to the rows window, in the
// coordinates asked for: GTK places the rows window's own accessible object
// (the table), so screen and window coordinates are GTK's own.
void PlaceInTable(AtkObject* table, const wxRect& part, gint* x, gint* y, gint* width, gint* height,
                  AtkCoordType type)
{
    gint tableX = -1, tableY = -1;
    if (!part.IsEmpty())
        atk_component_get_extents(ATK_COMPONENT(table), &tableX, &tableY, nullptr, nullptr, type);
    const bool placed = !part.IsEmpty() && tableX != -1 && tableX != G_MININT;
    *x = placed ? tableX + part.x : -1;
    *y = placed ? tableY + part.y : -1;
    *width = placed ? part.width : -1;
    *height = placed ? part.height : -1;
}

// Where a list's cell lies in its rows window; empty when it has no place.
wxRect CellRect(wxListCtrl& list, int row, int column)
{
    wxRect cell;
    if (!list.GetSubItemRect(row, column, cell, wxLIST_RECT_BOUNDS))
        return wxRect();
    // The list gives the cell in its own client area, header included.
    cell.Offset(-RowsWindow(list)->GetPosition());
    return cell;
}

// Where a column's header lies, relative to the rows window below it (so
// above it); empty when the list shows no header.
wxRect HeaderRect(wxListCtrl& list, int column)
{
    wxWindow* header = HeaderWindow(list);
    if (!header)
        return wxRect();
    int left = 0;
    for (int before = 0; before < column; ++before)
        left += list.GetColumnWidth(before);
    // The header scrolls sideways with the rows.
    list.CalcScrolledPosition(left, 0, &left, nullptr);
    return wxRect(header->GetPosition() - RowsWindow(list)->GetPosition() + wxPoint(left, 0),
                  wxSize(list.GetColumnWidth(column), header->GetSize().y));
}

// --- cells ---

// The cell's row and column in list, false when the list has no such cell now.
bool Locate(const ReportCell* cell, wxListCtrl*& list, int& row, int& column)
{
    list = ListOf(cell->parent.accessible_parent);
    const int columns = Columns(list);
    if (columns == 0 || cell->index / columns >= Rows(list))
        return false;
    row = cell->index / columns;
    column = cell->index % columns;
    return true;
}

// An empty cell is named so: a reader reading a row aloud skips a cell
// without a name, and the next cell's text would be taken for this one's.
const gchar* CellName(AtkObject* object)
{
    ReportCell* cell = CellOf(object);
    wxListCtrl* list = nullptr;
    int row = 0, column = 0;
    wxString text;
    if (Locate(cell, list, row, column))
    {
        text = list->GetItemText(row, column);
        if (text.empty())
            text = _("blank");
    }
    g_free(cell->text);
    cell->text = g_strdup(text.utf8_str());
    return cell->text;
}

gint CellIndexInParent(AtkObject* object)
{
    return CellOf(object)->index;
}

AtkStateSet* CellStates(AtkObject* object)
{
    AtkStateSet* states = ATK_OBJECT_CLASS(s_cellParentClass)->ref_state_set(object);
    wxListCtrl* list = nullptr;
    int row = 0, column = 0;
    if (!Locate(CellOf(object), list, row, column))
    {
        atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
        return states;
    }
    for (const AtkStateType state : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING,
                                     ATK_STATE_TRANSIENT, ATK_STATE_SELECTABLE, ATK_STATE_FOCUSABLE})
        atk_state_set_add_state(states, state);
    if (RowSelected(*list, row))
        atk_state_set_add_state(states, ATK_STATE_SELECTED);
    const bool focusedRow = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED) == row;
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(CellOf(object)->parent.accessible_parent));
    if (focusedRow && widget && gtk_widget_has_focus(widget))
        atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    return states;
}

void CellFinalize(GObject* object)
{
    g_free(CellOf(object)->text);
    G_OBJECT_CLASS(s_cellParentClass)->finalize(object);
}

void CellClassInit(gpointer klass, gpointer)
{
    s_cellParentClass = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = CellFinalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = CellName;
    atk->get_index_in_parent = CellIndexInParent;
    atk->ref_state_set = CellStates;
}

// AtkTableCell: where a reader is in the table ("row 2 of 3").
gboolean CellPosition(AtkTableCell* object, gint* row, gint* column)
{
    wxListCtrl* list = nullptr;
    int at = 0, in = 0;
    if (!Locate(CellOf(object), list, at, in))
        return FALSE;
    *row = at;
    *column = in;
    return TRUE;
}

AtkObject* CellTable(AtkTableCell* object)
{
    AtkObject* table = CellOf(object)->parent.accessible_parent;
    return table ? ATK_OBJECT(g_object_ref(table)) : nullptr;
}

gint CellSpan(AtkTableCell*)
{
    return 1;
}

AtkObject* TableColumnHeader(AtkTable* table, gint column);

// The cell's column header, which a reader speaks with the cell ("Name");
// none when the list shows no header. The bridge takes the array and its
// references.
GPtrArray* CellColumnHeaders(AtkTableCell* object)
{
    wxListCtrl* list = nullptr;
    int row = 0, column = 0;
    AtkObject* table = CellOf(object)->parent.accessible_parent;
    AtkObject* header = Locate(CellOf(object), list, row, column) ? TableColumnHeader(ATK_TABLE(table), column)
                                                                   : nullptr;
    if (!header)
        return nullptr;
    GPtrArray* headers = g_ptr_array_sized_new(1);
    g_ptr_array_add(headers, g_object_ref(header));
    return headers;
}

void CellInterfaceInit(gpointer iface, gpointer)
{
    auto* cell = static_cast<AtkTableCellIface*>(iface);
    cell->get_column_header_cells = CellColumnHeaders;
    cell->get_position = CellPosition;
    cell->get_table = CellTable;
    cell->get_column_span = CellSpan;
    cell->get_row_span = CellSpan;
}

// AtkComponent: where the cell is on screen, which a magnifier follows and
// mouse review finds (AtkComponent's own hit test asks the table's cells).
void CellExtents(AtkComponent* object, gint* x, gint* y, gint* width, gint* height, AtkCoordType type)
{
    wxListCtrl* list = nullptr;
    int row = 0, column = 0;
    const wxRect cell = Locate(CellOf(object), list, row, column) ? CellRect(*list, row, column) : wxRect();
    PlaceInTable(CellOf(object)->parent.accessible_parent, cell, x, y, width, height, type);
}

void CellComponentInit(gpointer iface, gpointer)
{
    static_cast<AtkComponentIface*>(iface)->get_extents = CellExtents;
}

// --- column headers ---

// The header's list and column, false when the list has no such column now.
bool LocateHeader(const ReportCell* header, wxListCtrl*& list)
{
    list = ListOf(header->parent.accessible_parent);
    return header->index < Columns(list);
}

const gchar* HeaderName(AtkObject* object)
{
    ReportCell* header = CellOf(object);
    wxListCtrl* list = nullptr;
    const wxString text = LocateHeader(header, list) ? HeaderText(*list, header->index) : wxString();
    g_free(header->text);
    header->text = g_strdup(text.utf8_str());
    return header->text;
}

// Headers are reached through the table's column headers, not as its
// children, so the cells keep their indexes.
gint HeaderIndexInParent(AtkObject*)
{
    return -1;
}

AtkStateSet* HeaderStates(AtkObject* object)
{
    AtkStateSet* states = ATK_OBJECT_CLASS(s_cellParentClass)->ref_state_set(object);
    wxListCtrl* list = nullptr;
    if (!LocateHeader(CellOf(object), list))
        atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
    else
        for (const AtkStateType state : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE,
                                         ATK_STATE_SHOWING})
            atk_state_set_add_state(states, state);
    return states;
}

void HeaderClassInit(gpointer klass, gpointer)
{
    s_cellParentClass = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = CellFinalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = HeaderName;
    atk->get_index_in_parent = HeaderIndexInParent;
    atk->ref_state_set = HeaderStates;
}

void HeaderExtents(AtkComponent* object, gint* x, gint* y, gint* width, gint* height, AtkCoordType type)
{
    ReportCell* header = CellOf(object);
    wxListCtrl* list = nullptr;
    const wxRect place = LocateHeader(header, list) ? HeaderRect(*list, header->index) : wxRect();
    PlaceInTable(header->parent.accessible_parent, place, x, y, width, height, type);
}

void HeaderComponentInit(gpointer iface, gpointer)
{
    static_cast<AtkComponentIface*>(iface)->get_extents = HeaderExtents;
}

// What a click on the header sends: the list sorts by the column.
void ClickColumn(wxListCtrl& list, int column)
{
    wxListEvent click(wxEVT_LIST_COL_CLICK, list.GetId());
    click.SetEventObject(&list);
    click.SetColumn(column);
    list.GetEventHandler()->ProcessEvent(click);
}

// AtkAction: the header's one action, "click". The list sorts once the
// call has returned, as GTK's own buttons act, so the reader is answered
// first; a press whose window is going by then is dropped, as every
// deferred press is.
gboolean HeaderDoAction(AtkAction* object, gint action)
{
    ReportCell* header = CellOf(object);
    wxListCtrl* list = nullptr;
    if (action != 0 || !LocateHeader(header, list))
        return FALSE;
    const int column = header->index;
    DeferredPresses(*list).Queue([list, column] { ClickColumn(*list, column); });
    return TRUE;
}

gint HeaderActionCount(AtkAction*)
{
    return 1;
}

const gchar* HeaderActionName(AtkAction*, gint action)
{
    return action == 0 ? "click" : nullptr;
}

void HeaderActionInit(gpointer iface, gpointer)
{
    auto* action = static_cast<AtkActionIface*>(iface);
    action->do_action = HeaderDoAction;
    action->get_n_actions = HeaderActionCount;
    action->get_name = HeaderActionName;
}

using Interfaces = std::initializer_list<std::pair<GType, GInterfaceInitFunc>>;

// Registers a type derived from parent that implements the interfaces.
GType RegisterType(GType parent, const char* name, guint classSize, GClassInitFunc classInit,
                   guint instanceSize, GInstanceInitFunc instanceInit, Interfaces interfaces)
{
    const GTypeInfo info{guint16(classSize), nullptr, nullptr, classInit, nullptr,
                         nullptr, guint16(instanceSize), 0, instanceInit, nullptr};
    const GType type = g_type_register_static(parent, name, &info, GTypeFlags(0));
    for (const auto& [iface, ifaceInit] : interfaces)
    {
        const GInterfaceInfo interfaceInfo{ifaceInit, nullptr, nullptr};
        g_type_add_interface_static(type, iface, &interfaceInfo);
    }
    return type;
}

GType CellType()
{
    static const GType type =
        RegisterType(ATK_TYPE_OBJECT, "OrvaneReportCell", sizeof(AtkObjectClass), CellClassInit,
                     sizeof(ReportCell), nullptr,
                     {{ATK_TYPE_TABLE_CELL, CellInterfaceInit}, {ATK_TYPE_COMPONENT, CellComponentInit}});
    return type;
}

GType HeaderType()
{
    static const GType type =
        RegisterType(ATK_TYPE_OBJECT, "OrvaneReportHeader", sizeof(AtkObjectClass), HeaderClassInit,
                     sizeof(ReportCell), nullptr,
                     {{ATK_TYPE_COMPONENT, HeaderComponentInit}, {ATK_TYPE_ACTION, HeaderActionInit}});
    return type;
}

// --- the table ---

// The table's object of type at index in parts, made when first asked for.
AtkObject* Part(AtkObject* table, std::vector<AtkObject*>& parts, int index, GType type, AtkRole role)
{
    if (parts.size() <= std::size_t(index))
        parts.resize(index + 1, nullptr);
    if (!parts[index])
    {
        auto* part = static_cast<AtkObject*>(g_object_new(type, nullptr));
        CellOf(part)->index = index;
        atk_object_set_role(part, role);
        atk_object_set_parent(part, table);
        parts[index] = part;
    }
    return parts[index];
}

AtkObject* Cell(AtkObject* table, int index)
{
    return Part(table, TableOf(table)->data->cells, index, CellType(), ATK_ROLE_TABLE_CELL);
}

void Release(std::vector<AtkObject*>& parts)
{
    for (AtkObject* part : parts)
        if (part)
            g_object_unref(part);
    parts.clear();
}

// The cells and headers hold their table as parent: they go with the
// widget, which ends that cycle.
void ReleaseCells(TableData& data)
{
    Release(data.cells);
    Release(data.headerObjects);
}

gint TableChildCount(AtkObject* table)
{
    const wxListCtrl* list = ListOf(table);
    return Rows(list) * Columns(list);
}

AtkObject* TableChild(AtkObject* table, gint index)
{
    if (index < 0 || index >= TableChildCount(table))
        return nullptr;
    return ATK_OBJECT(g_object_ref(Cell(table, index)));
}

AtkStateSet* TableStates(AtkObject* table)
{
    AtkStateSet* states = ATK_OBJECT_CLASS(s_tableParentClass)->ref_state_set(table);
    // The rows come and go with every search: readers ask instead of caching.
    atk_state_set_add_state(states, ATK_STATE_MANAGES_DESCENDANTS);
    return states;
}

void TableWidgetUnset(GtkAccessible* accessible)
{
    ReleaseCells(*TableOf(accessible)->data);
    GTK_ACCESSIBLE_CLASS(s_tableParentClass)->widget_unset(accessible);
}

// GTK unsets the widget only of the accessible object it made itself; a
// reader may hold the table after the list is gone, and must then find no
// widget rather than a destroyed one.
void ForgetWidget(GtkWidget*, gpointer table)
{
    gtk_accessible_set_widget(GTK_ACCESSIBLE(table), nullptr);
}

void TableFinalize(GObject* object)
{
    ReleaseCells(*TableOf(object)->data);
    delete TableOf(object)->data;
    G_OBJECT_CLASS(s_tableParentClass)->finalize(object);
}

void TableInstanceInit(GTypeInstance* instance, gpointer)
{
    TableOf(instance)->data = new TableData;
}

void TableClassInit(gpointer klass, gpointer)
{
    s_tableParentClass = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = TableFinalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = TableChildCount;
    atk->ref_child = TableChild;
    atk->ref_state_set = TableStates;
    GTK_ACCESSIBLE_CLASS(klass)->widget_unset = TableWidgetUnset;
}

// --- AtkTable: rows and columns of the list ---

bool InTable(AtkTable* table, gint row, gint column)
{
    const wxListCtrl* list = ListOf(ATK_OBJECT(table));
    return row >= 0 && column >= 0 && row < Rows(list) && column < Columns(list);
}

gint TableIndexAt(AtkTable* table, gint row, gint column)
{
    return InTable(table, row, column) ? row * Columns(ListOf(ATK_OBJECT(table))) + column : -1;
}

AtkObject* TableRefAt(AtkTable* table, gint row, gint column)
{
    return TableChild(ATK_OBJECT(table), TableIndexAt(table, row, column));
}

gint TableColumnAtIndex(AtkTable* table, gint index)
{
    const int columns = Columns(ListOf(ATK_OBJECT(table)));
    return columns > 0 && index >= 0 ? index % columns : -1;
}

gint TableRowAtIndex(AtkTable* table, gint index)
{
    const int columns = Columns(ListOf(ATK_OBJECT(table)));
    return columns > 0 && index >= 0 ? index / columns : -1;
}

gint TableRowCount(AtkTable* table)
{
    return Rows(ListOf(ATK_OBJECT(table)));
}

gint TableColumnCount(AtkTable* table)
{
    return Columns(ListOf(ATK_OBJECT(table)));
}

const gchar* TableColumnDescription(AtkTable* table, gint column)
{
    const wxListCtrl* list = ListOf(ATK_OBJECT(table));
    if (column < 0 || column >= Columns(list))
        return nullptr;
    std::vector<std::string>& headers = TableOf(table)->data->headers;
    headers.resize(std::max<std::size_t>(headers.size(), column + 1));
    headers[column] = HeaderText(*list, column).utf8_str().data();
    return headers[column].c_str();
}

AtkObject* TableColumnHeader(AtkTable* table, gint column)
{
    wxListCtrl* list = ListOf(ATK_OBJECT(table));
    if (column < 0 || column >= Columns(list) || !HeaderWindow(*list))
        return nullptr;
    return Part(ATK_OBJECT(table), TableOf(table)->data->headerObjects, column, HeaderType(),
                ATK_ROLE_COLUMN_HEADER);
}

gboolean TableRowSelected(AtkTable* table, gint row)
{
    const wxListCtrl* list = ListOf(ATK_OBJECT(table));
    return row >= 0 && row < Rows(list) && RowSelected(*list, row);
}

gboolean TableCellSelected(AtkTable* table, gint row, gint)
{
    return TableRowSelected(table, row);
}

gint TableSelectedRows(AtkTable* table, gint** rows)
{
    const wxListCtrl* list = ListOf(ATK_OBJECT(table));
    std::vector<gint> selected;
    for (long row = list ? list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) : -1; row >= 0;
         row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        selected.push_back(gint(row));
    if (rows)
        *rows = selected.empty() ? nullptr
                                 : static_cast<gint*>(g_memdup2(selected.data(), selected.size() * sizeof(gint)));
    return gint(selected.size());
}

void TableInterfaceInit(gpointer iface, gpointer)
{
    auto* table = static_cast<AtkTableIface*>(iface);
    table->ref_at = TableRefAt;
    table->get_index_at = TableIndexAt;
    table->get_column_at_index = TableColumnAtIndex;
    table->get_row_at_index = TableRowAtIndex;
    table->get_n_rows = TableRowCount;
    table->get_n_columns = TableColumnCount;
    table->get_column_description = TableColumnDescription;
    table->get_column_header = TableColumnHeader;
    table->is_row_selected = TableRowSelected;
    table->is_selected = TableCellSelected;
    table->get_selected_rows = TableSelectedRows;
}

GType TableType()
{
    static const GType type = RegisterType(GTK_TYPE_WIDGET_ACCESSIBLE, "OrvaneReportTable",
                                           sizeof(GtkWidgetAccessibleClass), TableClassInit,
                                           sizeof(ReportTable), TableInstanceInit,
                                           {{ATK_TYPE_TABLE, TableInterfaceInit}});
    return type;
}

// --- giving the list's drawing area the table ---

using AccessibleGetter = AtkObject* (*)(GtkWidget*);

// The widget classes' own getters, by the class whose getter was replaced.
std::map<GType, AccessibleGetter>& OriginalGetters()
{
    static std::map<GType, AccessibleGetter> getters;
    return getters;
}

// GTK asks a widget's class for its accessible object; widgets that carry a
// table answer with it, every other widget as its class did before.
AtkObject* AccessibleOf(GtkWidget* widget)
{
    if (auto* table = g_object_get_qdata(G_OBJECT(widget), TableQuark()))
        return ATK_OBJECT(table);
    for (GType type = G_TYPE_FROM_INSTANCE(widget); type != 0; type = g_type_parent(type))
    {
        const auto original = OriginalGetters().find(type);
        if (original != OriginalGetters().end())
            return original->second(widget);
    }
    return nullptr;
}

void DivertAccessibleGetter(GtkWidget* widget)
{
    GtkWidgetClass* widgetClass = GTK_WIDGET_GET_CLASS(widget);
    if (widgetClass->get_accessible == AccessibleOf)
        return;
    OriginalGetters()[G_TYPE_FROM_INSTANCE(widget)] = widgetClass->get_accessible;
    widgetClass->get_accessible = AccessibleOf;
}

// The GTK widget that takes the keyboard focus for control, whose
// accessible object a screen reader reads.
GtkWidget* FocusWidget(wxWindow& control)
{
    if (auto* list = dynamic_cast<wxListCtrl*>(&control))
        return RowsWindow(*list)->GetConnectWidget();
    return control.GetConnectWidget();
}

// A changed focus row is announced as the table's active descendant: its
// first cell, which a reader speaks with the rest of the row.
void AnnounceFocusedRow(wxListCtrl& list)
{
    auto* table = static_cast<AtkObject*>(g_object_get_qdata(G_OBJECT(FocusWidget(list)), TableQuark()));
    const long row = list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (row < 0 || Columns(&list) == 0 || table == nullptr)
        return;
    AtkObject* cell = Cell(table, int(row) * Columns(&list));
    g_signal_emit_by_name(table, "active-descendant-changed", cell);
    atk_object_notify_state_change(cell, ATK_STATE_FOCUSED, TRUE);
}

// --- announcements ---

// A notice that no window shows, which a reader speaks as it appears.
AtkStateSet* NoticeStates(AtkObject* object)
{
    AtkStateSet* states = ATK_OBJECT_CLASS(s_cellParentClass)->ref_state_set(object);
    for (const AtkStateType state : {ATK_STATE_ENABLED, ATK_STATE_VISIBLE, ATK_STATE_SHOWING})
        atk_state_set_add_state(states, state);
    return states;
}

// Notices are reached through the events that bring them, not as children.
gint NoticeIndexInParent(AtkObject*)
{
    return -1;
}

void NoticeClassInit(gpointer klass, gpointer)
{
    s_cellParentClass = g_type_class_peek_parent(klass);
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->ref_state_set = NoticeStates;
    atk->get_index_in_parent = NoticeIndexInParent;
}

GType NoticeType()
{
    static const GType type = RegisterType(ATK_TYPE_OBJECT, "OrvaneNotice", sizeof(AtkObjectClass),
                                           NoticeClassInit, sizeof(AtkObject), nullptr, {});
    return type;
}

// The window's notice, held by the window's accessible object.
GQuark NoticeQuark()
{
    static const GQuark quark = g_quark_from_static_string("orvane-notice");
    return quark;
}

AtkObject* NoticeOf(wxWindow& window)
{
    AtkObject* owner = gtk_widget_get_accessible(window.GetHandle());
    auto* notice = static_cast<AtkObject*>(g_object_get_qdata(G_OBJECT(owner), NoticeQuark()));
    if (!notice)
    {
        notice = static_cast<AtkObject*>(g_object_new(NoticeType(), nullptr));
        atk_object_set_role(notice, ATK_ROLE_NOTIFICATION);
        atk_object_set_parent(notice, owner);
        g_object_set_qdata_full(G_OBJECT(owner), NoticeQuark(), notice, g_object_unref);
    }
    return notice;
}

} // namespace

namespace Platform
{

void Announce(wxWindow& window, const wxString& text)
{
    AtkObject* notice = NoticeOf(window);
    atk_object_set_name(notice, text.utf8_str());
    // Shown again for every text: a reader speaks a notice as it appears.
    atk_object_notify_state_change(notice, ATK_STATE_SHOWING, FALSE);
    atk_object_notify_state_change(notice, ATK_STATE_SHOWING, TRUE);
}

void SetAccessibleName(wxWindow& control, const wxString& name)
{
    atk_object_set_name(gtk_widget_get_accessible(FocusWidget(control)), name.utf8_str());
}

void NameByCaption(wxWindow& field, wxStaticText& caption)
{
    SetAccessibleName(field, caption.GetLabelText());
    AtkObject* fieldObject = gtk_widget_get_accessible(FocusWidget(field));
    AtkObject* captionObject = gtk_widget_get_accessible(caption.GetConnectWidget());
    // Adding a relation twice keeps one.
    atk_object_add_relationship(fieldObject, ATK_RELATION_LABELLED_BY, captionObject);
    atk_object_add_relationship(captionObject, ATK_RELATION_LABEL_FOR, fieldObject);
}

wxString AccessibleName(wxWindow& control)
{
    return wxString::FromUTF8(atk_object_get_name(gtk_widget_get_accessible(FocusWidget(control))));
}

void ExposeListRows(wxListCtrl& list)
{
    GtkWidget* widget = FocusWidget(list);
    g_object_set_qdata(G_OBJECT(widget), ListQuark(), &list);
    auto* table = static_cast<AtkObject*>(g_object_new(TableType(), "widget", widget, nullptr));
    atk_object_initialize(table, widget);
    atk_object_set_role(table, ATK_ROLE_TABLE);
    g_object_set_qdata_full(G_OBJECT(widget), TableQuark(), table, g_object_unref);
    g_signal_connect(widget, "destroy", G_CALLBACK(ForgetWidget), table);
    DivertAccessibleGetter(widget);
    list.Bind(wxEVT_LIST_ITEM_FOCUSED, [&list](wxListEvent& event) {
        event.Skip();
        AnnounceFocusedRow(list);
    });
}

} // namespace Platform

// GTK 3 tells of a widget's focus twice: from the widget's focus-in handler
// and again from its focus watcher, once idle. A reader hears each change
// twice, and Orca's filter of repeated events then drops the next words
// said of the control (a field's name). Every state change of the program
// passes here, GTK's own included, since the program's definition comes
// before ATK's: a gain told again is dropped, every other change passes to
// ATK. A window that becomes active has its focus told anew: a reader
// ignores a focus in a window that was not yet active.
extern "C" void atk_object_notify_state_change(AtkObject* accessible, AtkState state, gboolean value)
{
    using Notify = void (*)(AtkObject*, AtkState, gboolean);
    static const auto atkNotify = reinterpret_cast<Notify>(dlsym(RTLD_NEXT, "atk_object_notify_state_change"));
    // The object whose gain of the focus was told last, until it loses the
    // focus, a window becomes active, or it goes.
    static GWeakRef told;
    auto* holder = static_cast<GObject*>(g_weak_ref_get(&told));
    const bool repeated = state == ATK_STATE_FOCUSED && value && holder == G_OBJECT(accessible);
    if (state == ATK_STATE_FOCUSED && value)
        g_weak_ref_set(&told, accessible);
    else if ((state == ATK_STATE_FOCUSED && holder == G_OBJECT(accessible)) || (state == ATK_STATE_ACTIVE && value))
        g_weak_ref_set(&told, nullptr);
    if (holder)
        g_object_unref(holder);
    if (!repeated)
        atkNotify(accessible, state, value);
}

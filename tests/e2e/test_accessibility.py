"""What a screen reader gets from the real program through the accessibility
interface (AT-SPI, as Orca reads it), and an operator who uses the keyboard
alone: every focusable control of both dialogs has a spoken name, the
found servers can be read row by row, and Create Template and the Search
dialog work without a mouse."""

import subprocess
import unittest

import operator_session as session

PROGRAM = None
SIMULATOR = None
LOGIN = session.LOGIN

SERVERS = [
    {"address": "127.0.0.2", "name": "Alpha Press", "devices": ["Halden 9100"], "login": LOGIN,
     "printers": [session.printer("Office")]},
    {"address": "127.0.0.3", "name": "Beta Studio", "devices": ["Orla 40"], "login": LOGIN},
    {"address": "127.0.0.4", "name": "Gamma Night", "devices": [], "login": LOGIN},
]


WINDOW_MANAGER = None

# Seconds within which the program answers the accessibility interface;
# while a modal window blocks a call, each query takes about ten.
PROMPT = 5


def setUpModule():
    """A window manager gives each new window the keyboard, as on the
    operator's desktop; without one, keys go to no window."""
    global WINDOW_MANAGER
    WINDOW_MANAGER = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)


def tearDownModule():
    WINDOW_MANAGER.terminate()
    WINDOW_MANAGER.wait(timeout=10)


def spoken_name(node):
    """The node's own name, else the names of the labels it is labelled by,
    as a screen reader falls back to them."""
    import pyatspi
    if node.name:
        return node.name
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return " ".join(name for name in names if name)


def focusable_controls(dialog):
    """The controls that take the focus; a results table's cells are read
    with their table, which has the name."""
    import pyatspi
    return [node for node in session.descendants(dialog)
            if node.getState().contains(pyatspi.STATE_FOCUSABLE)
            and node.getState().contains(pyatspi.STATE_SHOWING)
            and node.getRole() != pyatspi.ROLE_TABLE_CELL]


def describe(node):
    return "%s %r" % (node.getRoleName(), spoken_name(node))


def labelled_by(node):
    """The names of the labels node is labelled by."""
    import pyatspi
    return [relation.getTarget(i).name for relation in node.getRelationSet()
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
            for i in range(relation.getNTargets())]


def focused(dialog):
    import pyatspi
    return [node for node in session.descendants(dialog) if node.getState().contains(pyatspi.STATE_FOCUSED)]


def focus_of(dialog):
    """What has the focus, as a text for messages and comparisons."""
    return ", ".join(describe(node) for node in focused(dialog))


def has_focus(dialog, role, name):
    return any(node.getRole() == role and spoken_name(node) == name for node in focused(dialog))


def place(node):
    """The node's place on screen as x, y, width, height."""
    import pyatspi
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x, extents.y, extents.width, extents.height


def inside(inner, outer):
    x, y, width, height = inner
    left, top, outer_width, outer_height = outer
    return (width > 0 and height > 0 and left <= x and top <= y
            and x + width <= left + outer_width and y + height <= top + outer_height)


class AccessibilityTest(session.OperatorAtTheWindow, unittest.TestCase):
    def setUp(self):
        self.start_program(PROGRAM, SIMULATOR, SERVERS)

    def tearDown(self):
        self.close_program()

    def wait_for_focus(self, dialog, role, name):
        """Waits until the control of this role and spoken name has the focus."""
        session.wait_for("the focus on %s %r (now on %s)" % (str(role), name, focus_of(dialog)),
                         lambda: has_focus(dialog, role, name), 10)

    def press_tab_until(self, dialog, role, name, limit=12):
        """Presses Tab until the control of this role and spoken name has the focus."""
        for _ in range(limit):
            if has_focus(dialog, role, name):
                return
            before = focus_of(dialog)
            self.input.key("Tab")
            session.wait_for("the focus to move on from " + before, lambda: focus_of(dialog) != before, 5)
        raise AssertionError("Tab never reached %s %r (the focus is on %s)" % (str(role), name, focus_of(dialog)))

    def test_main_dialog_controls_have_spoken_names(self):
        import pyatspi
        controls = focusable_controls(self.main)
        self.assertTrue(controls)
        for node in controls:
            self.assertTrue(spoken_name(node), describe(node))
        self.assertEqual(spoken_name(self.server_field), "Server IP/Name")
        self.assertEqual(labelled_by(self.server_field), ["Server IP/Name"])
        location = session.find_role(self.main, pyatspi.ROLE_TEXT)[1]
        self.assertEqual(spoken_name(location), "JDF Ticket Template Location")
        buttons = [node.name for node in session.find_role(self.main, pyatspi.ROLE_PUSH_BUTTON)]
        self.assertEqual(buttons, ["Search", "Browse", "Create Template", "Clear", "Open"])

    def test_search_dialog_controls_have_spoken_names_that_follow_the_mode(self):
        import pyatspi
        dialog = self.open_search()
        for node in focusable_controls(dialog):
            self.assertTrue(spoken_name(node), describe(node))
        mode = session.find_role(dialog, pyatspi.ROLE_COMBO_BOX)[0]
        self.assertEqual(spoken_name(mode), "Search:")
        self.assertEqual([spoken_name(node) for node in session.find_role(dialog, pyatspi.ROLE_TEXT)],
                         ["From", "To", "Filter by keyword:"])
        table = session.find_role(dialog, pyatspi.ROLE_TABLE)[0]
        self.assertEqual(spoken_name(table), "Search Results:")

        mode.querySelection().selectChild(1)
        first, second = session.find_role(dialog, pyatspi.ROLE_TEXT)[:2]
        session.wait_for("the subnet's names", lambda: (spoken_name(first), spoken_name(second)) == (
            "Subnet Address:", "Subnet Mask:"))
        self.assertEqual(labelled_by(first), ["Subnet Address:"])

    def test_found_servers_are_read_row_by_row(self):
        import pyatspi
        dialog = self.open_search()
        table = session.find_role(dialog, pyatspi.ROLE_TABLE)[0].queryTable()
        self.assertEqual([table.getColumnDescription(c) for c in range(table.nColumns)],
                         ["Name", "Device Name", "IP Address"])
        rows = [[table.getAccessibleAt(r, c).name for c in range(table.nColumns)] for r in range(table.nRows)]
        self.assertEqual(rows, [["Alpha Press", "Halden 9100", "127.0.0.2"],
                                ["Beta Studio", "Orla 40", "127.0.0.3"],
                                ["Gamma Night", "blank", "127.0.0.4"]])
        cell = table.getAccessibleAt(1, 0)
        self.assertEqual(cell.getRole(), pyatspi.ROLE_TABLE_CELL)
        self.assertFalse(cell.getState().contains(pyatspi.STATE_SELECTED))

        # The keyword filter narrows what is read, as it narrows what is shown.
        filter_field = session.find_role(dialog, pyatspi.ROLE_TEXT)[2]
        self.input.click(filter_field)
        session.wait_for("focus in the filter", lambda: filter_field.getState().contains(pyatspi.STATE_FOCUSED))
        self.input.type("studio")
        session.wait_for("one row", lambda: table.nRows == 1)
        self.assertEqual(table.getAccessibleAt(0, 2).name, "127.0.0.3")

    def test_cells_and_headers_have_their_places_and_headers_sort(self):
        """A magnifier follows a row by its cells' places, mouse review reads
        the cell under the pointer, and a header pressed through its action
        sorts the rows as a click on it does."""
        import pyatspi
        dialog = self.open_search()
        node = session.find_role(dialog, pyatspi.ROLE_TABLE)[0]
        table = node.queryTable()
        rows = place(node)
        cells = [[place(table.getAccessibleAt(r, c)) for c in range(table.nColumns)] for r in range(table.nRows)]
        for r, row in enumerate(cells):
            for c, (x, y, width, height) in enumerate(row):
                self.assertTrue(inside((x, y, width, height), rows), "cell %d,%d at %r" % (r, c, row[c]))
                self.assertEqual((y, height), (row[0][1], row[0][3]), "cell %d,%d off its row" % (r, c))
                if c:
                    self.assertEqual(x, row[c - 1][0] + row[c - 1][2], "cell %d,%d off its column" % (r, c))
            if r:
                self.assertEqual(row[0][1], cells[r - 1][0][1] + cells[r - 1][0][3], "row %d off its place" % r)
        for c in range(table.nColumns):
            header = place(table.getColumnHeader(c))
            self.assertEqual((header[0], header[2]), (cells[0][c][0], cells[0][c][2]), "header %d" % c)
            self.assertLessEqual(header[1] + header[3], rows[1], "header %d not above the rows" % c)

        x, y, width, height = cells[1][0]
        under = node.queryComponent().getAccessibleAtPoint(x + width // 2, y + height // 2, pyatspi.DESKTOP_COORDS)
        self.assertEqual(under.name, "Beta Studio")

        name = table.getColumnHeader(0)
        self.assertEqual(name.name, "Name")
        action = name.queryAction()
        self.assertEqual(action.getName(0), "click")
        action.doAction(0)
        session.wait_for("the rows sorted by name, descending", lambda: [
            table.getAccessibleAt(r, 0).name for r in range(table.nRows)] == [
            "Gamma Night", "Beta Studio", "Alpha Press"], PROMPT)

    def test_modal_windows_opened_through_the_interface_can_be_read(self):
        """Buttons pressed as a screen reader's "activate" presses them,
        through their action: the program still answers at once, and the
        message box and the Search dialog they open can be read."""
        import pyatspi
        self.input.click(self.server_field)
        session.wait_for("focus in the server field",
                         lambda: self.server_field.getState().contains(pyatspi.STATE_FOCUSED))
        self.input.type("127.0.0.2")
        session.wait_for("the typed address", lambda: self.server_entry() == "127.0.0.2")

        session.press(self.main, "Create Template")
        alert = session.find_alert("OrvaneTickets", PROMPT)
        self.assertIn("successfully saved", " ".join(session.alert_texts(alert)))
        session.press(alert, "OK")
        session.wait_for("the message box to close",
                         lambda: alert.getState().contains(pyatspi.STATE_DEFUNCT)
                         or not alert.getState().contains(pyatspi.STATE_SHOWING), PROMPT)

        session.press(self.main, "Search")
        dialog = session.main_window("OrvaneTickets", "Search", PROMPT)
        session.wait_for_label(dialog, "Search done")
        table = session.find_role(dialog, pyatspi.ROLE_TABLE)[0].queryTable()
        self.assertEqual([table.getAccessibleAt(r, 2).name for r in range(table.nRows)],
                         ["127.0.0.2", "127.0.0.3", "127.0.0.4"])
        session.press(dialog, "Cancel")
        session.wait_for("the Search dialog to close", lambda: not self.windows.find("Search"), PROMPT)
        self.assertEqual(self.server_entry(), "127.0.0.2")

    def test_keyboard_alone_creates_templates_and_chooses_a_found_server(self):
        import pyatspi
        # From the first control, Tab reaches the server field; the typed
        # server's templates are made with Enter on Create Template.
        self.press_tab_until(self.main, pyatspi.ROLE_TEXT, "Server IP/Name")
        self.input.type("127.0.0.2")
        session.wait_for("the typed address", lambda: self.server_entry() == "127.0.0.2")
        self.press_tab_until(self.main, pyatspi.ROLE_PUSH_BUTTON, "Create Template")
        self.input.key("Return")
        alert = session.find_alert("OrvaneTickets")
        self.assertIn("successfully saved", " ".join(session.alert_texts(alert)))
        self.input.key("Return")
        session.wait_for("the message box to close",
                         lambda: alert.getState().contains(pyatspi.STATE_DEFUNCT)
                         or not alert.getState().contains(pyatspi.STATE_SHOWING))

        # Search opens with Space; Escape closes it without a choice.
        self.press_tab_until(self.main, pyatspi.ROLE_PUSH_BUTTON, "Search")
        self.input.key("space")
        dialog = session.main_window("OrvaneTickets", "Search")
        session.wait_for_label(dialog, "Search done")
        self.input.key("Escape")
        session.wait_for("the Search dialog to close", lambda: not self.windows.find("Search"))
        self.assertEqual(self.server_entry(), "127.0.0.2")

        # Again, and the second server is chosen with the arrow keys and Enter.
        self.wait_for_focus(self.main, pyatspi.ROLE_PUSH_BUTTON, "Search")
        self.input.key("Return")
        dialog = session.main_window("OrvaneTickets", "Search")
        session.wait_for_label(dialog, "Search done")
        self.press_tab_until(dialog, pyatspi.ROLE_TABLE, "Search Results:")
        table = session.find_role(dialog, pyatspi.ROLE_TABLE)[0].queryTable()
        self.input.key("Down")
        session.wait_for("a selected row", lambda: table.nSelectedRows == 1)
        if table.getSelectedRows()[0] == 0:
            self.input.key("Down")
        session.wait_for("the second row", lambda: list(table.getSelectedRows()) == [1])
        self.input.key("Return")
        session.wait_for("the Search dialog to close", lambda: not self.windows.find("Search"))
        session.wait_for("the chosen address", lambda: self.server_entry() == "127.0.0.3")


if __name__ == "__main__":
    session.run_tests()

"""An operator searches for the simulated print servers from the real
program: automatically, by address range, and cancelling a long scan; the
chosen server's address lands in the server field. Names beyond ASCII are
shown and found without a locale too."""

import os
import time
import unittest
from unittest import mock

import operator_session as session

PROGRAM = None
SIMULATOR = None
LOGIN = {"password": "7d3a95c0e1b84f26a9c05d17e4b2f83c"}

SERVERS = [
    {"address": "127.0.0.2", "name": "Alpha Press", "devices": ["Halden 9100"], "login": LOGIN},
    {"address": "127.0.0.3", "name": "Beta Studio", "devices": ["Orla 40"], "login": LOGIN},
    {"address": "127.0.0.4", "name": "Gamma Night", "devices": [], "login": LOGIN},
]
# Servers that take their time to say who they are: more than the scan
# probes at once, so that a search of 127.0.2.0/23 runs for seconds.
SLOW_SERVERS = [
    {"address": "127.0.%d.%d" % (2 + n // 256, n % 256), "name": "Slow %d" % n, "login": LOGIN,
     "faults": {"delayMs": 5000}}
    for n in range(1, 301)
]


class SearchTest(session.OperatorAtTheWindow, unittest.TestCase):
    def setUp(self):
        self.start_program(PROGRAM, SIMULATOR, SERVERS + SLOW_SERVERS)

    def tearDown(self):
        self.close_program()

    def choose_first_row(self, dialog):
        """Clicks the first row of the results and presses "Add"."""
        import pyatspi
        # Clicked as an operator clicks: at the first row inside the list's scroll pane.
        results = session.find_role(dialog, pyatspi.ROLE_SCROLL_PANE)[0]
        extents = results.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        add = session.find_role(dialog, pyatspi.ROLE_PUSH_BUTTON, "Add")[0]
        # The first row sits just below the column headers. A click that came
        # while a search that had only just been started refilled the list
        # chose nothing; the operator clicks again.
        for attempt in range(3):
            self.input.click_at(extents.x + 40, extents.y + 35)
            try:
                session.wait_for("Add to be enabled",
                                 lambda: add.getState().contains(pyatspi.STATE_ENABLED), 5)
                break
            except AssertionError:
                if attempt == 2:
                    raise
        self.input.click(add)
        session.wait_for("the Search dialog to close", lambda: not self.windows.find("Search"))

    def type_address(self, field, address):
        """Clicks into an address field and types the address as an operator
        would: a dot only after an octet of fewer than three digits, since a
        third digit moves on to the next octet by itself."""
        import pyatspi
        extents = field.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        # At the field's left edge, where the first octet is.
        self.input.click_at(extents.x + 10, extents.y + extents.height // 2)
        session.wait_for("focus", lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
        octets = address.split(".")
        self.input.type("".join(o + ("." if len(o) < 3 and i < 3 else "") for i, o in enumerate(octets)))

    def test_automatic_search_finds_the_servers(self):
        dialog = self.open_search()
        self.choose_first_row(dialog)
        session.wait_for("the chosen address", lambda: self.server_entry() == "127.0.0.2")

    def search(self, dialog, mode, first_address, second_address):
        """Chooses the mode (1 subnet, 2 range), types both addresses, presses Go."""
        import pyatspi
        session.find_role(dialog, pyatspi.ROLE_COMBO_BOX)[0].querySelection().selectChild(mode)
        first, second = session.find_role(dialog, pyatspi.ROLE_TEXT)[:2]
        session.wait_for("the address fields", lambda: first.getState().contains(pyatspi.STATE_ENABLED))
        self.type_address(first, first_address)
        self.type_address(second, second_address)
        self.input.click(session.find_role(dialog, pyatspi.ROLE_PUSH_BUTTON, "Go")[0])

    def test_range_search(self):
        dialog = self.open_search()
        self.search(dialog, 2, "127.0.0.3", "127.0.0.4")
        session.wait_for_label(dialog, "Search done")
        self.choose_first_row(dialog)
        session.wait_for("the chosen address", lambda: self.server_entry() == "127.0.0.3")

    def test_cancel_during_a_long_scan_returns_at_once(self):
        import pyatspi
        dialog = self.open_search()
        self.search(dialog, 1, "127.0.2.0", "255.255.254.0")
        session.wait_for("the scan to run", lambda: any(
            label.name.startswith("Searching Servers...")
            for label in session.find_role(dialog, pyatspi.ROLE_LABEL)))
        pressed = time.monotonic()
        self.input.click(session.find_role(dialog, pyatspi.ROLE_PUSH_BUTTON, "Cancel")[0])
        session.wait_for("the Search dialog to close", lambda: not self.windows.find("Search"), 5)
        # The scan would take seconds more; the dialog must not wait for it.
        self.assertLess(time.monotonic() - pressed, 1.5)
        self.assertEqual(self.server_entry(), "")


# Names beyond ASCII, which the access library hands out in UTF-8.
NAMED_SERVERS = [
    {"address": "127.0.0.5", "name": "Kopierraum S\u00fcd", "devices": ["Halden Caf\u00e9"], "login": LOGIN},
    {"address": "127.0.0.6", "name": "Plain", "devices": ["Orla 40"], "login": LOGIN},
]


class SearchWithoutALocaleTest(session.OperatorAtTheWindow, unittest.TestCase):
    """The program started without a locale (LC_ALL=C, as from cron or an ssh
    session without one) shows the servers' names as they are sent, and the
    keyword filter finds them in any case."""

    def setUp(self):
        with mock.patch.dict(os.environ, {"LC_ALL": "C"}):
            self.start_program(PROGRAM, SIMULATOR, NAMED_SERVERS)

    def tearDown(self):
        self.close_program()

    def test_names_beyond_ascii_are_shown_and_found(self):
        import pyatspi
        dialog = self.open_search()
        table = session.find_role(dialog, pyatspi.ROLE_TABLE)[0].queryTable()

        def shown():
            rows = [[table.getAccessibleAt(r, c).name for c in range(table.nColumns)] for r in range(table.nRows)]
            # Other programs may serve on 127.0.0.0/24 too.
            return [row for row in rows if row[2] in ("127.0.0.5", "127.0.0.6")]

        self.assertEqual(shown(), [["Kopierraum S\u00fcd", "Halden Caf\u00e9", "127.0.0.5"],
                                   ["Plain", "Orla 40", "127.0.0.6"]])
        filter_field = session.find_role(dialog, pyatspi.ROLE_TEXT)[2]
        for keyword in ("S\u00dcD", "caf\u00e9"):
            filter_field.queryEditableText().setTextContents(keyword)
            session.wait_for("the filter " + keyword, lambda: shown() == [
                ["Kopierraum S\u00fcd", "Halden Caf\u00e9", "127.0.0.5"]])


if __name__ == "__main__":
    session.run_tests()

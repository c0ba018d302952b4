"""What an operator who cannot see the screen hears: the real program used
with the keyboard alone while Orca, a real screen reader, reads it. Orca
speaks into a speech server of the test's own that sends its sound nowhere;
what Orca said is read from its debug file once it has ended (it writes the
file in blocks), each utterance given to the step during which it was
spoken."""

import datetime
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import operator_session as session

PROGRAM = None
SIMULATOR = None
LOGIN = session.LOGIN

SERVERS = [
    {"address": "127.0.0.2", "name": "Alpha Press", "devices": ["Halden 9100"], "login": LOGIN,
     "printers": [session.printer("Office")]},
    {"address": "127.0.0.3", "name": "Beta Studio", "devices": ["Orla 40"], "login": LOGIN,
     "printers": [session.printer("Proof")]},
    {"address": "127.0.0.4", "name": "Café Ørsted", "devices": [], "login": LOGIN},
]

# speech-dispatcher waits for a sound device on every utterance, and Orca
# with it, unless it writes to ALSA's null device.
SPEECH_CONFIGURATION = """\
AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
"""

# "12:00:01.123456 - EVENT MANAGER: object:state-changed:focused for [push button | Add]
#  in [application | OrvaneTickets] (1, 0, 0)", and a window's change to active.
FOCUS = re.compile(r" - EVENT MANAGER: object:state-changed:(focused|active) for \[(.*)\] "
                   r"in \[application \| OrvaneTickets\] \((\d), ")
# "12:00:01.123456 - SPEECH OUTPUT: 'Add push button.'{'established': False}",
# the text on more than one line where it has line breaks.
SPOKEN = re.compile(r"^(\d\d:\d\d:\d\d\.\d+) - SPEECH OUTPUT: '(.*?)' ?\{'established", re.M | re.S)


def now():
    """The time of day as Orca's debug file writes it."""
    return datetime.datetime.now().strftime("%H:%M:%S.%f")


def seconds(at):
    """A time of day as Orca writes it, in seconds since midnight."""
    hours, minutes, rest = at.split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(rest)


def children_of(pid):
    """The ids of the processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                # The parent follows the command, which is in parentheses.
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        if parent == pid:
            found.append(int(entry))
    return found


def end(process, timeout=20):
    """Ends a process by its id: politely, then for good."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=10)


def end_by_id(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class ScreenReader:
    """Orca and its speech server, each started here, in a home of their own."""

    def __init__(self, folder):
        home = os.path.join(folder, "reader-home")
        runtime = os.path.join(folder, "reader-runtime")
        configuration = os.path.join(home, ".config", "speech-dispatcher")
        os.makedirs(configuration)
        os.makedirs(runtime, mode=0o700)
        with open(os.path.join(configuration, "speechd.conf"), "w") as out:
            out.write(SPEECH_CONFIGURATION)
        socket = os.path.join(runtime, "speechd.sock")
        environment = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime,
                           SPEECHD_ADDRESS="unix_socket:" + socket)
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment)
        # In the foreground, so that it and its speech modules are ours to end.
        self.speech = subprocess.Popen(["speech-dispatcher", "--run-single", "--timeout", "0",
                                        "--config-dir", configuration, "--socket-path", socket,
                                        "--communication-method", "unix_socket"], **quiet)
        session.wait_for("the speech server", lambda: os.path.exists(socket), 20)
        self.debug = os.path.join(folder, "orca-debug.out")
        self.orca = subprocess.Popen(["orca", "--disable=braille", "--debug-file=" + self.debug,
                                      "--user-prefs", os.path.join(home, "orca")], **quiet)
        session.wait_for("Orca on the accessibility bus", lambda: session.accessible_apps("orca"), 60)
        self.speech_modules = []

    def stop(self):
        """Ends Orca, then the speech server and every module it started."""
        end(self.orca)
        self.speech_modules = children_of(self.speech.pid)
        end(self.speech)
        for pid in self.speech_modules:
            end_by_id(pid)

    def focus_events(self):
        """The program's focus events as Orca received them, in order:
        ("gained", object), ("lost", object), ("activated", window) or
        ("deactivated", window)."""
        events = []
        with open(self.debug, encoding="utf-8", errors="replace") as debug:
            for match in map(FOCUS.search, debug):
                if match:
                    kind, name, detail = match.groups()
                    if kind == "active":
                        events.append(("activated" if detail == "1" else "deactivated", name))
                    else:
                        events.append(("gained" if detail == "1" else "lost", name))
        return events

    def utterances(self):
        """Everything Orca spoke, as (time of day, text)."""
        with open(self.debug, encoding="utf-8", errors="replace") as debug:
            # Orca indents the continued lines of a text.
            return [(at, re.sub(r"\s*\n\s*", " ", text)) for at, text in SPOKEN.findall(debug.read())]


class Transcript:
    """Steps of a session, each with what was spoken while it lasted."""

    def __init__(self):
        self.marks = []

    def step(self, name):
        # What is still being said about the step before belongs to it.
        time.sleep(1.0)
        self.marks.append((now(), name))

    def split(self, utterances):
        spoken = {name: [] for _, name in self.marks}
        first = seconds(self.marks[0][0])

        def since_first(at):
            # A session that passes midnight goes on from 24 hours.
            elapsed = seconds(at) - first
            return elapsed + 86400 if elapsed < -43200 else elapsed

        for at, text in utterances:
            current = [name for began, name in self.marks if since_first(began) <= since_first(at)]
            if current:
                spoken[current[-1]].append(text)
        return spoken


class ScreenReaderTest(session.OperatorAtTheWindow, unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvane-reader-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.window_manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
        self.addCleanup(end, self.window_manager)
        self.reader = ScreenReader(self.folder)
        self.addCleanup(self.reader.stop)
        self.transcript = Transcript()
        self.transcript.step("start")
        self.start_program(PROGRAM, SIMULATOR, SERVERS)

    def tab_to(self, dialog, role, name, limit=12):
        import pyatspi
        for _ in range(limit):
            if any(node.getRole() == role and node.name == name
                   for node in session.descendants(dialog) if node.getState().contains(pyatspi.STATE_FOCUSED)):
                return
            self.input.key("Tab")
            time.sleep(0.5)
        raise AssertionError("Tab never reached %r" % name)

    def test_an_operator_hears_every_step(self):
        try:
            self.session()
        finally:
            self.reader.stop()
            spoken = self.transcript.split(self.reader.utterances())
            self.report(spoken)
        self.check(spoken)
        # A focus that moves is reported once: a second report of the same
        # gain made Orca drop the server field's name as said before. A
        # window that becomes active has its focus reported again.
        events = self.reader.focus_events()
        self.assertIn(("gained", "push button | Add"), events)
        self.assertEqual([a for a, b in zip(events, events[1:]) if a == b and a[0] == "gained"], [])

    def check(self, spoken):
        # Each control by name and role, as the focus reaches it.
        self.assertIn("Server IP/Name text.", spoken["start"])
        self.assertEqual(self.without_keys(spoken["tab to Browse"]), ["Browse push button."])
        self.assertEqual(self.without_keys(spoken["tab to Search"]),
                         ["Create Template push button.", "Clear push button.", "Open push button.",
                          "Search push button."])
        # The end of the search, which the window shows only by hiding its status.
        self.assertGreaterEqual(self.found, 3)
        self.assertIn("notification Search done: %d servers found." % self.found, spoken["open Search"])
        self.assertEqual(self.without_keys(spoken["tab to the results"]),
                         ["Search Results:", "table with %d rows 3 columns." % self.found])
        # A row cell by cell; an empty cell is heard, not skipped.
        self.assertEqual(spoken["first row"], ["Beta Studio.", "Orla 40.", "127.0.0.3."])
        self.assertEqual(spoken["next row"], ["Café Ørsted.", "blank.", "127.0.0.4."])
        # The cell's column header, which Orca reads from the cell.
        self.assertEqual(spoken["where am I"],
                         ["table.", "Name.", "table cell.", "Café Ørsted.",
                          "column 1 of 3 row 3 of %d." % self.found])
        self.assertEqual(spoken["back to the second row"], ["Beta Studio.", "Orla 40.", "127.0.0.3."])
        self.assertEqual(self.without_keys(spoken["tab to Add"]), ["Add push button."])
        # The chosen server in the server field, with the field's name.
        self.assertEqual(self.without_keys(spoken["tab to Create Template"]),
                         ["Server IP/Name text.", "127.0.0.3 selected.", "Enter Server IP/Name.",
                          "Browse push button.", "Create Template push button."])
        created = " ".join(spoken["create"])
        self.assertIn("alert Information.", spoken["create"])
        self.assertIn("successfully saved", created)
        self.assertIn("OK push button.", spoken["create"])

    @staticmethod
    def without_keys(texts):
        """The texts without Orca's echo of the keys pressed."""
        return [text for text in texts if text not in ("tab ", "space ", "return ")]

    def session(self):
        import pyatspi
        steps = self.transcript

        steps.step("tab to Browse")
        self.tab_to(self.main, pyatspi.ROLE_PUSH_BUTTON, "Browse")
        steps.step("tab to Search")
        self.tab_to(self.main, pyatspi.ROLE_PUSH_BUTTON, "Search")

        steps.step("open Search")
        self.input.key("space")
        dialog = session.main_window("OrvaneTickets", "Search")
        session.wait_for_label(dialog, "Search done")
        table = session.find_role(dialog, pyatspi.ROLE_TABLE)[0]
        self.found = table.queryTable().nRows

        steps.step("tab to the results")
        self.tab_to(dialog, pyatspi.ROLE_TABLE, "Search Results:")
        steps.step("first row")
        self.input.key("Down")
        session.wait_for("a selected row", lambda: table.queryTable().nSelectedRows == 1)
        # The first Down selects the row that has the focus or the one below it.
        if table.queryTable().getSelectedRows()[0] == 0:
            self.input.key("Down")
        session.wait_for("the second row", lambda: list(table.queryTable().getSelectedRows()) == [1])
        steps.step("next row")
        self.input.key("Down")
        session.wait_for("the third row", lambda: list(table.queryTable().getSelectedRows()) == [2])
        steps.step("where am I")
        self.input.key("KP_Enter")

        steps.step("back to the second row")
        self.input.key("Up")
        session.wait_for("the second row", lambda: list(table.queryTable().getSelectedRows()) == [1])
        steps.step("tab to Add")
        self.tab_to(dialog, pyatspi.ROLE_PUSH_BUTTON, "Add")
        steps.step("add")
        self.input.key("space")
        session.wait_for("the Search dialog to close", lambda: not self.windows.find("Search"))
        session.wait_for("the chosen address", lambda: self.server_entry() == "127.0.0.3")

        steps.step("tab to Create Template")
        self.tab_to(self.main, pyatspi.ROLE_PUSH_BUTTON, "Create Template")
        steps.step("create")
        self.input.key("space")
        alert = session.find_alert("OrvaneTickets")
        steps.step("close the message")
        self.input.key("Return")
        session.wait_for("the message box to close",
                         lambda: alert.getState().contains(pyatspi.STATE_DEFUNCT)
                         or not alert.getState().contains(pyatspi.STATE_SHOWING))
        steps.step("end")
        self.close_program()

    def report(self, spoken):
        for name, texts in spoken.items():
            print("%s: %r" % (name, texts))


if __name__ == "__main__":
    session.run_tests()

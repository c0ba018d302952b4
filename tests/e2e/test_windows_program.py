"""The Windows program under Wine, from a program folder of its own, against
calvex-sim running natively on loopback. Input goes through X11 (XTest), as
an operator's would; the controls' texts and places are read by
window_probe.exe in the same Wine prefix, since the desktop's accessibility
interface does not see Wine's windows. Wine's prefix and display come from
the environment (scripts/windows-test)."""

import fcntl
import json
import os
import pty
import re
import shutil
import struct
import subprocess
import tempfile
import termios
import unittest

import operator_session as session

PROGRAM = None
SIMULATOR = None
PROBE = None
SECOND_EDITION = None
PASSWORD, LOGIN, printer, preset = session.PASSWORD, session.LOGIN, session.printer, session.preset


CODE_PAGE_NAMES = ["Proof \u2013 A3", "Men\u00fc \u20ac", "Don\u2019t", "Wait\u2026", "Brand\u2122"]

SERVERS = [
    {"address": "127.0.0.71", "name": "Press Room", "devices": ["Halden 9100"], "login": LOGIN,
     "features": {"UTF8_VERSION": "2"},
     "printers": [printer("Office"), printer("Office Hold"), printer("Café Flyer")],
     "presets": [preset("Booklet", "yes"), preset("Private", "no")]},
    # Names that Linux takes as file names and Windows does not.
    {"address": "127.0.0.72", "name": "Odd Names", "devices": [], "login": LOGIN,
     "printers": [printer("Office"), printer("Proof: Gloss"), printer("CON")],
     "presets": [preset("Booklet", "yes")]},
    # Names beyond ASCII, for the command line on a console: one that can
    # be a file name, one that cannot.
    {"address": "127.0.0.68", "name": "Café Süd", "devices": [], "login": LOGIN,
     "printers": [printer("Café Flyer")], "presets": []},
    {"address": "127.0.0.69", "name": "Café Nord", "devices": [], "login": LOGIN,
     "printers": [printer("Café: Proof")], "presets": []},
    # Names whose characters Windows-1252 holds at 0x80-0x9F, where Latin-1
    # has control characters.
    {"address": "127.0.0.66", "name": "Proof Room", "devices": [], "login": LOGIN,
     "printers": [printer(name) for name in CODE_PAGE_NAMES], "presets": [preset("Men\u00fc \u20ac", "yes")]},
    # Names beyond ASCII for the window, which the stand-in hands out in the
    # system's code page: Windows-1252 holds "é" and "ü", not a direction
    # override or "Ω" (then "?").
    {"address": "127.0.0.67", "name": "Café Ost", "devices": ["Orla Café \u202e04"], "login": LOGIN,
     "printers": [printer("Café Flyer"), printer("Café: Proof"), printer("Studio Ω")],
     "presets": [preset("Menü", "yes")]},
]

# The access libraries beside the executables.
ACCESS_LIBRARIES = ("nexilo10.dll", "nexilo_zelm.dll")
# The tickets of the second edition's fixed names (tests/swap).
SECOND_EDITION_TICKETS = ["Preset_Second Edition Booklet.jdf", "VP_Second Edition Office.jdf",
                          "VP_Second Edition Proof.jdf"]


ESCAPES = {"\\": "\\", "n": "\n", "t": "\t"}


def windows_path(path):
    """The path as the program under Wine sees it: on drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Control:
    def __init__(self, line):
        kind, left, top, right, bottom, enabled, text = line.split("\t", 6)
        self.kind = kind
        self.left, self.top, self.right, self.bottom = map(int, (left, top, right, bottom))
        self.enabled = enabled == "1"
        self.text = re.sub(r"\\(.)", lambda escape: ESCAPES[escape.group(1)], text)

    @property
    def centre(self):
        return (self.left + self.right) // 2, (self.top + self.bottom) // 2


def controls(title):
    """The window of this title and its controls, or None while it is not shown."""
    # Read from a file, not a pipe: Wine's own processes that the probe may
    # start (when it is the prefix's first program) inherit its output and
    # outlive it.
    with tempfile.TemporaryFile() as output:
        result = subprocess.run(["wine", PROBE, title], stdout=output, stderr=subprocess.DEVNULL, timeout=60)
        if result.returncode != 0:
            return None
        output.seek(0)
        return [Control(line) for line in output.read().decode("utf-8").splitlines()]


def control(found, kind, text=None, index=0):
    matches = [c for c in found if c.kind == kind and (text is None or c.text == text)]
    return matches[index]


def rows(found):
    """The rows of the list views among found, each the texts of its cells."""
    return [c for c in found if c.kind == "Row"]


class WineProgram(session.Program):
    """A copy of the Windows program folder in a temporary place, run by wine;
    cleaned up as the Linux program is."""

    def __init__(self, executable):
        self.root = tempfile.mkdtemp(prefix="orvane-wine-e2e-")
        self.folder = os.path.join(self.root, "program")
        shutil.copytree(os.path.dirname(os.path.abspath(executable)), self.folder)
        self.executable = os.path.join(self.folder, os.path.basename(executable))
        self.processes = []

    def start(self):
        with open(os.path.join(self.root, "wine-%d.txt" % len(self.processes)), "w") as output:
            process = subprocess.Popen(["wine", self.executable], cwd=self.folder,
                                       stdout=output, stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def file(self, *parts):
        return os.path.join(self.folder, *parts)

    def log_lines(self):
        """The log's lines as written, each with its line end."""
        with open(self.file("Log", "OrvaneTickets.log"), "rb") as log:
            return log.read().decode("utf-8").splitlines(keepends=True)



class WineWindow:
    """The steps of an operator at the program's main window under Wine; the
    test's setUp starts the program. A program that runs emulated sets a
    larger patience, by which every wait for it is longer."""

    patience = 1

    def start_window(self):
        self.windows = session.Windows()
        self.input = session.Input(self.windows)
        self.process = self.program.start()
        self.main = session.wait_for("the main dialog", lambda: controls("Orvane Tickets"), 90 * self.patience)

    def location(self):
        return control(controls("Orvane Tickets"), "Edit", index=1)

    def start_lines(self, program_folder):
        """The log's messages up to the layout line, nothing before it is written."""
        messages = [line.split("] ", 2)[2] for line in self.program.log_lines()]
        layout = "[info] Portable layout: everything in " + program_folder + "\r\n"
        return messages[:messages.index(layout) + 1] if layout in messages else None

    def message(self, title):
        """Waits for the message box of this title and returns its text."""
        box = session.wait_for("the message box " + title, lambda: controls(title), 60 * self.patience)
        return box, [c.text for c in box if c.kind == "Static" and c.text][0]

    def confirm(self, box, title):
        self.input.click_at(*control(box, "Button", "OK").centre)
        session.wait_for("the message box to close", lambda: controls(title) is None, 30 * self.patience)

    def create(self, address, title):
        """Types the address, presses Create Template and returns the message."""
        field = control(self.main, "Edit", index=0)
        self.input.click_at(*field.centre)
        self.input.type(address)
        session.wait_for("the typed address",
                         lambda: control(controls("Orvane Tickets"), "Edit", index=0).text == address,
                         30 * self.patience)
        self.input.click_at(*control(self.main, "Button", "Create Template").centre)
        box, text = self.message(title)
        self.confirm(box, title)
        return text

    def close_program(self):
        self.windows.close(self.windows.find("Orvane Tickets"))
        self.assertEqual(self.process.wait(timeout=60 * self.patience), 0)


class WindowsProgramTest(WineWindow, unittest.TestCase):
    def setUp(self):
        self.program = WineProgram(PROGRAM)
        self.addCleanup(self.program.cleanup)
        self.simulator = session.Simulator(SIMULATOR, SERVERS, self.program.root)
        self.addCleanup(self.simulator.stop)
        self.start_window()
        self.jdf = windows_path(self.program.file("JDF")) + "\\"

    def test_create_template_close_and_second_copy(self):
        # The default template folder, shown with the system's separators.
        self.assertEqual(self.location().text, self.jdf)
        self.assertFalse(self.location().enabled)
        program_folder = self.jdf[:-len("JDF\\")]
        # The layout follows the start-up's own lines, once the window shows.
        start = session.wait_for("the layout in the log", lambda: self.start_lines(program_folder), 30)
        self.assertEqual(start[:3], ["[debug] End InitLogging\r\n",
                                     "[debug] Start OrvaneTicketsDlg::Init\r\n",
                                     "[debug] End OrvaneTicketsDlg::Init\r\n"])
        self.assertEqual(start[-2:], ["[debug] End OrvaneTicketsApp::OnInit\r\n",
                                      "[info] Portable layout: everything in " + program_folder + "\r\n"])

        text = self.create("127.0.0.71", "Information")
        self.assertEqual(text, "Virtual Printers & Presets retrieval is successful. JDF template is "
                               "successfully saved at \n \"" + self.jdf + "127.0.0.71\"")
        folder = self.program.file("JDF", "127.0.0.71")
        self.assertEqual(sorted(os.listdir(folder)),
                         ["Preset_Booklet.jdf", "VP_Café Flyer.jdf", "VP_Office.jdf"])
        with open(os.path.join(folder, "VP_Café Flyer.jdf"), encoding="utf-8") as ticket:
            self.assertIn('NamedFeatures="CalvexVirtualPrinter Café Flyer"', ticket.read())
        self.assertEqual(self.location().text, self.jdf)
        self.assertTrue(control(controls("Orvane Tickets"), "Button", "Open").enabled)

        # A second copy finds the first through the system's named mutex.
        second = self.program.start()
        box, text = self.message("Orvanetickets Error")
        self.assertEqual(text, "Another instance of Orvane Tickets is already running, aborting.")
        self.confirm(box, "Orvanetickets Error")
        self.assertNotEqual(second.wait(timeout=60), 0)
        self.assertIsNone(self.process.poll(), "the first copy must keep running")

        self.close_program()
        with open(self.program.file("Configuration", "Config.xml"), encoding="utf-8") as config:
            saved = config.read()
        self.assertIn("<JDFTemplateFolderPath>" + self.jdf + "</JDFTemplateFolderPath>", saved)
        self.assertIn("<ServerPassword>" + PASSWORD + "</ServerPassword>", saved)
        self.assertTrue(all(line.endswith("\r\n") for line in self.program.log_lines()))
        self.assertFalse(any(PASSWORD in line for line in self.program.log_lines()))

    def test_names_windows_cannot_store_are_skipped_and_named(self):
        text = self.create("127.0.0.72", "Error")
        self.assertEqual(text.splitlines(), [
            "Virtual Printers & Presets retrieval is successful. JDF template is successfully saved at ",
            " \"" + self.jdf + "127.0.0.72\"",
            "Unable to save the JDF template for \"Proof: Gloss\": the name cannot be used as a file name.",
        ])
        # A device's name is no device inside the ticket's file name.
        self.assertEqual(sorted(os.listdir(self.program.file("JDF", "127.0.0.72"))),
                         ["Preset_Booklet.jdf", "VP_CON.jdf", "VP_Office.jdf"])
        self.close_program()

    def test_search_and_create_with_names_beyond_ascii(self):
        # The names come from the stand-in in the system's code page, which the
        # Search dialog reads as it reads the maker's library: as the server
        # has them, a character that the code page lacks as "?". Then the
        # chosen server's tickets and message.
        def finished_search():
            # The automatic search has ended when Go is free again.
            found = controls("Search")
            return found if found and control(found, "Button", "Go").enabled else None

        self.input.click_at(*control(self.main, "Button", "Search").centre)
        search = session.wait_for("the finished search", finished_search, 90)
        found = [row for row in rows(search) if row.text.endswith("\t127.0.0.67")]
        self.assertEqual([row.text.split("\t") for row in found],
                         [["Café Ost", "Orla Café ?04", "127.0.0.67"]])
        self.input.click_at(*found[0].centre)
        session.wait_for("Add to be free", lambda: control(controls("Search"), "Button", "Add").enabled, 30)
        self.input.click_at(*control(search, "Button", "Add").centre)
        chosen = lambda: control(controls("Orvane Tickets"), "Edit", index=0).text == "127.0.0.67"
        session.wait_for("the chosen address", chosen, 30)
        # The search's thread was joined without an error box, which would
        # keep the window disabled.
        session.wait_for("the window to be free", lambda: controls("Orvane Tickets")[0].enabled, 30)

        self.input.click_at(*control(self.main, "Button", "Create Template").centre)
        box, text = self.message("Error")
        self.confirm(box, "Error")
        self.assertEqual(text.splitlines(), [
            "Virtual Printers & Presets retrieval is successful. JDF template is successfully saved at ",
            " \"" + self.jdf + "127.0.0.67\"",
            "Unable to save the JDF template for \"Café: Proof\": the name cannot be used as a file name.",
            "Unable to save the JDF template for \"Studio ?\": the name cannot be used as a file name.",
        ])
        # Wine keeps the names of files in UTF-8 on the Linux side.
        folder = self.program.file("JDF", "127.0.0.67")
        self.assertEqual(sorted(os.listdir(folder)), ["Preset_Menü.jdf", "VP_Café Flyer.jdf"])
        with open(os.path.join(folder, "VP_Café Flyer.jdf"), encoding="utf-8") as ticket:
            self.assertIn('NamedFeatures="CalvexVirtualPrinter Café Flyer"', ticket.read())
        self.close_program()

    def test_names_in_the_code_page_get_their_tickets(self):
        # The printers' names come in the system's code page (Windows-1252
        # here) and are read in it: each gets its ticket, named as the
        # server names it.
        text = self.create("127.0.0.66", "Information")
        self.assertEqual(text, "Virtual Printers & Presets retrieval is successful. JDF template is "
                               "successfully saved at \n \"" + self.jdf + "127.0.0.66\"")
        folder = self.program.file("JDF", "127.0.0.66")
        self.assertEqual(sorted(os.listdir(folder)),
                         sorted(["VP_%s.jdf" % name for name in CODE_PAGE_NAMES] + ["Preset_Men\u00fc \u20ac.jdf"]))
        for name in CODE_PAGE_NAMES:
            with open(os.path.join(folder, "VP_%s.jdf" % name), encoding="utf-8") as ticket:
                self.assertIn('DescriptiveName="%s"' % name, ticket.read())
        self.close_program()

    def test_command_line_beside_the_program(self):
        self.close_program()
        command = self.program.file("orvane-tickets.exe")
        tickets = os.path.join(self.program.root, "tickets")
        os.makedirs(tickets)
        result = subprocess.run(["wine", command, "create", "--folder", windows_path(tickets),
                                 "127.0.0.71", "127.0.0.72"], capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout.decode("utf-8").splitlines(), [
            "127.0.0.71: 2 virtual printer tickets, 1 preset tickets in "
            + windows_path(os.path.join(tickets, "127.0.0.71"))])
        self.assertIn('Unable to save the JDF template for "Proof: Gloss"', result.stderr.decode("utf-8"))
        self.assertEqual(sorted(os.listdir(os.path.join(tickets, "127.0.0.71"))),
                         ["Preset_Booklet.jdf", "VP_Café Flyer.jdf", "VP_Office.jdf"])

        result = subprocess.run(["wine", command, "search", "--range", "127.0.0.70", "127.0.0.79",
                                 "--format", "json"], capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([server["ipAddress"] for server in json.loads(result.stdout)],
                         ["127.0.0.71", "127.0.0.72"])

        # Redirected output is the program's bytes: CSV's records end in CR LF
        # once, other lines in LF, as on Linux.
        result = subprocess.run(["wine", command, "search", "--range", "127.0.0.70", "127.0.0.79"],
                                capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        records = result.stdout.split(b"\r\n")
        self.assertEqual(records[-1], b"")
        self.assertEqual([record.split(b",")[-1] for record in records[1:-1]],
                         [b"127.0.0.71", b"127.0.0.72"])

    def test_command_line_shows_names_beyond_ascii(self):
        self.close_program()
        command = self.program.file("orvane-tickets.exe")
        tickets = os.path.join(self.program.root, "Tickets Café")
        os.makedirs(tickets)
        create = ["wine", command, "create", "--folder", windows_path(tickets), "127.0.0.68",
                  "127.0.0.69"]
        # A folder's name on standard output, a printer's on standard error.
        written = "127.0.0.68: 1 virtual printer tickets, 0 preset tickets in " + \
            windows_path(os.path.join(tickets, "127.0.0.68"))
        refused = 'Unable to save the JDF template for "Café: Proof"'
        # Redirected: UTF-8 bytes.
        result = subprocess.run(create, capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout.decode("utf-8").splitlines(), [written])
        self.assertIn(refused, result.stderr.decode("utf-8"))
        self.assertEqual(os.listdir(os.path.join(tickets, "127.0.0.68")), ["VP_Café Flyer.jdf"])
        # On a console (Wine makes one of a terminal, and shows it in the
        # terminal's UTF-8): the same texts, written as wide characters.
        shown = on_terminal(create)
        self.assertIn(written, shown)
        self.assertIn(refused, shown)

    def test_command_line_takes_a_folder_beyond_the_code_page(self):
        """A folder named with a character that the code page lacks (Wine
        takes Windows-1252 in a UTF-8 locale, without "Ω") is that folder,
        with a worker per server too, and never the folder of the code
        page's look-alike ("O"), which the narrow arguments would name."""
        self.close_program()
        command = self.program.file("orvane-tickets.exe")
        for jobs in ("1", "2"):
            with self.subTest(jobs=jobs):
                root = os.path.join(self.program.root, "beyond-" + jobs)
                tickets = os.path.join(root, "Tickets \u03a9")
                look_alike = os.path.join(root, "Tickets O")
                os.makedirs(tickets)
                os.makedirs(look_alike)
                result = subprocess.run(["wine", command, "create", "--jobs", jobs, "--folder", windows_path(tickets),
                                         "127.0.0.71", "127.0.0.68"], capture_output=True, timeout=120,
                                        env=dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"))
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout.decode("utf-8").splitlines(), [
                    "127.0.0.71: 2 virtual printer tickets, 1 preset tickets in "
                    + windows_path(os.path.join(tickets, "127.0.0.71")),
                    "127.0.0.68: 1 virtual printer tickets, 0 preset tickets in "
                    + windows_path(os.path.join(tickets, "127.0.0.68"))])
                self.assertEqual(sorted(os.listdir(tickets)), ["127.0.0.68", "127.0.0.71"])
                self.assertEqual(os.listdir(look_alike), [])

def on_terminal(command):
    """The text that command shows on a terminal of its own (UTF-8) that is
    its standard input, output and error, wide enough for every line: Wine's
    console draws it with cursor sequences, which are taken out (a move to
    the right as the blanks it stands for)."""
    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 500, 0, 0))
    process = subprocess.Popen(command, stdin=terminal, stdout=terminal, stderr=terminal,
                               env=dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"))
    os.close(terminal)
    shown = session.read_terminal(controller)
    process.wait(timeout=120)
    text = shown.decode("utf-8", errors="replace")
    text = re.sub(r"\x1b\[(\d*)C", lambda move: " " * int(move.group(1) or 1), text)
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text).replace("\r", "")


class SecondEditionTest(WineWindow, unittest.TestCase):
    """The second edition of the access libraries (tests/swap) copied over
    the stand-in in a copied program folder: the unchanged command line and
    window write its names. Nothing listens on the servers' addresses."""

    def setUp(self):
        self.program = WineProgram(PROGRAM)
        self.addCleanup(self.program.cleanup)
        for library in ACCESS_LIBRARIES:
            shutil.copy2(os.path.join(SECOND_EDITION, library), self.program.folder)
        self.record = os.path.join(self.program.root, "calls.txt")
        os.environ["NEXILO_SECOND_EDITION_CALLS"] = windows_path(self.record)
        self.addCleanup(os.environ.pop, "NEXILO_SECOND_EDITION_CALLS")

    def calls(self):
        with open(self.record, encoding="utf-8") as record:
            return record.read().splitlines()

    def test_command_line_and_window_write_the_second_editions_names(self):
        tickets = os.path.join(self.program.root, "tickets")
        os.makedirs(tickets)
        result = subprocess.run(["wine", self.program.file("orvane-tickets.exe"), "create", "--folder",
                                 windows_path(tickets), "127.0.0.174"], capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(tickets, "127.0.0.174"))), SECOND_EDITION_TICKETS)
        self.assertEqual(self.calls()[0], "ZELM_connect3 127.0.0.174")

        self.start_window()
        text = self.create("127.0.0.175", "Information")
        self.assertIn("Virtual Printers & Presets retrieval is successful.", text)
        self.assertEqual(sorted(os.listdir(self.program.file("JDF", "127.0.0.175"))), SECOND_EDITION_TICKETS)
        self.close_program()
        self.assertIn("ZELM_connect3 127.0.0.175", self.calls())
        self.assertEqual(self.calls()[-1], "INIT_disconnect 127.0.0.175")


class MissingLibraryTest(unittest.TestCase):
    def test_the_loader_refuses_programs_without_either_library(self):
        for missing in ACCESS_LIBRARIES:
            program = WineProgram(PROGRAM)
            self.addCleanup(program.cleanup)
            os.remove(program.file(missing))
            for executable in ("orvane-tickets.exe", "OrvaneTickets.exe"):
                with self.subTest(missing=missing, program=executable):
                    result = subprocess.run(["wine", program.file(executable), "--version"],
                                            capture_output=True, timeout=120,
                                            env=dict(os.environ, WINEDEBUG="err+module"))
                    self.assertNotEqual(result.returncode, 0)
                    self.assertEqual(result.stdout, b"")
                    self.assertRegex(result.stderr.decode("utf-8", errors="replace"),
                                     r"Library %s \(which is needed by .*%s.*\) not found"
                                     % (re.escape(missing), re.escape(executable)))


if __name__ == "__main__":
    import argparse
    import sys
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--second-edition", required=True)
    args, rest = parser.parse_known_args()
    PROGRAM, SIMULATOR, PROBE = args.program, args.simulator, args.probe
    SECOND_EDITION = args.second_edition
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

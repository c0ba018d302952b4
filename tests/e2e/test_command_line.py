"""orvane-tickets, the command line, against calvex-sim on loopback: several
servers in one create, the three searches with CSV and JSON read back, a
server's hostile names shown escaped, a search cancelled with Ctrl-C, and
wrong usage. Runs without a display."""

import csv
import io
import json
import os
import pty
import re
import shutil
import signal
import subprocess
import tempfile
import time
import tty
import unittest

import operator_session as session

PROGRAM = None
SIMULATOR = None
PASSWORD, LOGIN, printer, preset = session.PASSWORD, session.LOGIN, session.printer, session.preset


# Names that would set the terminal's title, clear its screen, forge lines,
# reverse the text after them, start a formula in a spreadsheet, and one
# far too long to read.
HOSTILE = {"address": "127.0.0.97", "name": "\x1b]0;owned\x07Hostile\r\n127.0.0.99,forged",
           "devices": ["=1+2\u202eDevice\x9b2J"], "login": LOGIN,
           "printers": [printer("Office"), printer("\x1b[2J\x1b[HClear"), printer("Line\nforged"),
                        printer("C1\x9b" "2J"), printer("n" * 20000)],
           "presets": []}

SERVERS = [
    {"address": "127.0.0.81", "name": "Press Room", "devices": ["Halden 9100"], "login": LOGIN,
     "features": {"UTF8_VERSION": "2"},
     "printers": [printer("Office"), printer("Office Hold"), printer("Café Flyer")],
     "presets": [preset("Booklet", "yes"), preset("Private", "no")]},
    # Another password: the login is refused.
    {"address": "127.0.0.82", "name": "Locked, \"North\"", "devices": [],
     "login": dict(LOGIN, password="another"), "printers": [printer("Office")], "presets": []},
    {"address": "127.0.0.84", "name": "Odd Names", "devices": ["Orla 40"], "login": LOGIN,
     "printers": [printer("Office"), printer("../escape"), printer("A4/A3 Proof")],
     "presets": [preset("Booklet", "yes")]},
    {"address": "127.0.0.90", "name": "Empty", "devices": [], "login": LOGIN,
     "printers": [printer("Main Hold")], "presets": []},
    HOSTILE,
]
# What a person may see of a name: no control character but the line break
# of the program's own text, no direction mark.
SHOWN = re.compile(r"^[^\x00-\x09\x0b-\x1f\x7f-\x9f\u202a-\u202e\u2066-\u2069]*$")
# Servers that take their time to say who they are: more than the scan
# probes at once, so that a search of 127.0.2.0/23 runs for seconds.
SLOW_RANGE = ("127.0.2.0", "127.0.3.255")
SLOW_SERVERS = [
    {"address": "127.0.%d.%d" % (2 + n // 256, n % 256), "name": "Slow %d" % n, "login": LOGIN,
     "faults": {"delayMs": 2000}}
    for n in range(1, 301)
]


class CommandLineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="orvane-cli-")
        # The command's own program folder: the executable, the masters and
        # the delivered Config.xml beside it.
        cls.folder = os.path.join(cls.root, "program")
        os.makedirs(os.path.join(cls.folder, "JDF"))
        shutil.copy2(PROGRAM, cls.folder)
        shutil.copytree(os.path.join(session.SOURCE, "Configuration"), os.path.join(cls.folder, "Configuration"))
        cls.program = os.path.join(cls.folder, os.path.basename(PROGRAM))
        cls.simulator = session.Simulator(SIMULATOR, SERVERS + SLOW_SERVERS, cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.simulator.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def run_command(self, *args, timeout=120):
        env = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
        return subprocess.run([self.program, *args], capture_output=True, text=True, env=env,
                              timeout=timeout)

    def run_on_terminal(self, stream, *args):
        """Runs the command with stream ("stdout" or "stderr") on a
        pseudo-terminal that passes every byte as it comes, the other one in
        a pipe; returns the exit code, what the terminal showed and what the
        pipe got. The terminal is read at the end: its buffer holds a few
        lines, not a long output."""
        controller, terminal = pty.openpty()
        tty.setraw(terminal)
        streams = dict(stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        streams[stream] = terminal
        process = subprocess.Popen([self.program, *args], **streams)
        os.close(terminal)
        out, err = process.communicate(timeout=60)
        shown = b""
        while True:
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the terminal closed with the process
                break
            if not chunk:
                break
            shown += chunk
        os.close(controller)
        return process.returncode, shown.decode(), (err if stream == "stdout" else out).decode()

    def test_create_for_several_servers(self):
        tickets = tempfile.mkdtemp(dir=self.root)
        result = self.run_command("create", "--folder", tickets, "127.0.0.81", "127.0.0.82",
                                  " 127.0.0.83 ", "127.0.0.84", "127.0.0.90", "127.0.0.300")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout.splitlines(), [
            "127.0.0.81: 2 virtual printer tickets, 1 preset tickets in "
            + os.path.join(tickets, "127.0.0.81"),
            "127.0.0.90: 0 virtual printer tickets, 0 preset tickets in "
            + os.path.join(tickets, "127.0.0.90"),
        ])
        unable = 'Unable to connect to server "%s". The server name or IP address may be invalid.'
        self.assertEqual(result.stderr.splitlines(), [
            "127.0.0.82: " + unable % "127.0.0.82",
            "127.0.0.83: " + unable % "127.0.0.83",
            "127.0.0.84: Virtual Printers & Presets retrieval is successful. JDF template is "
            "successfully saved at ",
            ' "%s"' % os.path.join(tickets, "127.0.0.84"),
            'Unable to save the JDF template for "../escape": the name cannot be used as a file name.',
            'Unable to save the JDF template for "A4/A3 Proof": the name cannot be used as a file name.',
            "127.0.0.300: " + unable % "127.0.0.300",
        ])
        self.assertEqual(sorted(os.listdir(tickets)), ["127.0.0.81", "127.0.0.84"])
        self.assertEqual(sorted(os.listdir(os.path.join(tickets, "127.0.0.81"))),
                         ["Preset_Booklet.jdf", "VP_Café Flyer.jdf", "VP_Office.jdf"])
        self.assertEqual(sorted(os.listdir(os.path.join(tickets, "127.0.0.84"))),
                         ["Preset_Booklet.jdf", "VP_Office.jdf"])
        with open(os.path.join(tickets, "127.0.0.81", "VP_Café Flyer.jdf"), encoding="utf-8") as ticket:
            self.assertIn('NamedFeatures="CalvexVirtualPrinter Café Flyer"', ticket.read())

        # The program's log: the command's lines and the library's, no password.
        with open(os.path.join(self.folder, "Log", "OrvaneTickets.log"), encoding="utf-8") as log:
            text = log.read()
        self.assertIn("[debug] Start CommandLine::Create", text)
        self.assertIn("[debug] Start ParseXML::LoadSaveMasterXMLFileVP", text)
        self.assertNotIn(PASSWORD, text)

    def test_create_shows_hostile_names_escaped_and_cut(self):
        tickets = tempfile.mkdtemp(dir=self.root)
        result = self.run_command("create", "--folder", tickets, HOSTILE["address"])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertRegex(result.stderr, SHOWN)
        unusable = 'Unable to save the JDF template for "%s": the name cannot be used as a file name.'
        self.assertEqual(result.stderr.splitlines(), [
            "127.0.0.97: Virtual Printers retrieval is successful. JDF template is successfully saved at ",
            ' "%s"' % os.path.join(tickets, HOSTILE["address"]),
            unusable % r"\x1B[2J\x1B[HClear",
            unusable % r"Line\x0Aforged",
            unusable % r"C1\x9B2J",
            unusable % ("n" * 200 + "\u2026"),
        ])
        # The files keep the data: only the plain name has a ticket.
        self.assertEqual(os.listdir(os.path.join(tickets, HOSTILE["address"])), ["VP_Office.jdf"])

    def test_create_shows_what_it_was_given_escaped_on_a_terminal_only(self):
        # A server entry and a folder with escape sequences in them.
        entry = "127.0.0.1\x1b[2J"
        result = self.run_command("create", entry)
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertEqual(result.stderr, '127.0.0.1\\x1B[2J: Unable to connect to server "127.0.0.1\\x1B[2J". '
                         "The server name or IP address may be invalid.\n")
        folder = os.path.join(tempfile.mkdtemp(dir=self.root), "\x1b]0;owned\x07")
        os.makedirs(folder)
        done = ": 0 virtual printer tickets, 0 preset tickets in " + os.path.join(folder, "127.0.0.90")
        self.assertEqual(self.run_on_terminal("stdout", "create", "--folder", folder, "127.0.0.90"),
                         (0, "127.0.0.90" + done.replace("\x1b", "\\x1B").replace("\x07", "\\x07") + "\n", ""))
        # In a file or a pipe the line keeps the folder as it is.
        result = self.run_command("create", "--folder", folder, "127.0.0.90")
        self.assertEqual((result.returncode, result.stdout), (0, "127.0.0.90" + done + "\n"))

    def test_search_shows_hostile_names_escaped_on_a_terminal_only(self):
        address = HOSTILE["address"]
        # The server's neighbours: a range of its own.
        around = ("127.0.0.96", "127.0.0.98")
        self.assertEqual(self.run_on_terminal("stdout", "search", "--range", *around),
                         (0, "Name,Device Name,IP Address\r\n"
                          '"\\x1B]0;owned\\x07Hostile\\x0D\\x0A127.0.0.99,forged",'
                          '"\'=1+2\\u202EDevice\\x9B2J",127.0.0.97\r\n', ""))

        # In a pipe CSV keeps the data (read as bytes: text mode would turn
        # the name's CR LF into LF), a formula made text; JSON escapes.
        result = subprocess.run([self.program, "search", "--range", *around], capture_output=True, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(list(csv.reader(io.StringIO(result.stdout.decode(), newline=""))),
                         [["Name", "Device Name", "IP Address"],
                          [HOSTILE["name"], "'" + HOSTILE["devices"][0], address]])
        out = self.search("--range", *around, "--format", "json")
        self.assertRegex(out, SHOWN)
        self.assertEqual(json.loads(out), [{"name": HOSTILE["name"], "deviceName": HOSTILE["devices"][0],
                                            "ipAddress": address}])

    def test_create_uses_the_remembered_folder_and_succeeds(self):
        result = self.run_command("create", "127.0.0.81")
        self.assertEqual(result.returncode, 0, result.stderr)
        folder = os.path.join(self.folder, "JDF", "127.0.0.81")
        self.assertEqual(result.stdout, "127.0.0.81: 2 virtual printer tickets, 1 preset tickets in %s\n"
                         % folder)
        self.assertEqual(len(os.listdir(folder)), 3)

    def search(self, *args):
        result = self.run_command("search", *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        return result.stdout

    def test_search_modes_and_formats(self):
        expected = [["Press Room", "Halden 9100", "127.0.0.81"],
                    ['Locked, "North"', "", "127.0.0.82"],
                    ["Odd Names", "Orla 40", "127.0.0.84"],
                    ["Empty", "", "127.0.0.90"]]
        # The automatic search and the subnet cover all of 127.0.0.0/24,
        # where other programs may serve too: these servers in this order,
        # and everything sorted by address.
        for mode in ([], ["--subnet", "127.0.0.85", "255.255.255.0"],
                     ["--range", "127.0.0.80", "127.0.0.95"]):
            with self.subTest(mode=mode):
                rows = list(csv.reader(io.StringIO(self.search(*mode), newline="")))
                self.assertEqual(rows[0], ["Name", "Device Name", "IP Address"])
                self.assertEqual([row for row in rows[1:] if row in expected], expected)
                servers = json.loads(self.search(*mode, "--format", "json"))
                found = [[s["name"], s["deviceName"], s["ipAddress"]] for s in servers]
                self.assertEqual([row for row in found if row in expected], expected)
                order = [tuple(map(int, row[2].split("."))) for row in found]
                self.assertEqual(order, sorted(order))
        # A range that holds only part of them, sorted by address.
        rows = list(csv.reader(io.StringIO(self.search("--range", "127.0.0.84", "127.0.0.95"))))
        self.assertEqual([row[2] for row in rows[1:]], ["127.0.0.84", "127.0.0.90"])

    def test_progress_only_on_a_terminal(self):
        # Standard error on a pseudo-terminal: the percentage on one line,
        # cleared at the end; the results on standard output as always.
        status, shown, out = self.run_on_terminal("stderr", "search", "--range", *SLOW_RANGE)
        self.assertEqual(status, 0)
        self.assertRegex(shown, r"^(\rSearching Servers\.\.\. \d+%)+\r\x1b\[K$")
        self.assertEqual(next(csv.reader(io.StringIO(out))), ["Name", "Device Name", "IP Address"])
        # Not a terminal: nothing but the results (checked by the searches above).

    def test_ctrl_c_cancels_a_search(self):
        process = subprocess.Popen([self.program, "search", "--range", *SLOW_RANGE],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        time.sleep(0.5)
        self.assertIsNone(process.poll(), "the search ended too soon to cancel")
        started = time.monotonic()
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 130, err)
        self.assertLess(time.monotonic() - started, 10)
        self.assertEqual(out, "")
        self.assertEqual(err, "orvane-tickets: search cancelled\n")

    def test_wrong_usage_and_input(self):
        cases = [
            ([], "orvane-tickets: name a command"),
            (["publish"], "orvane-tickets: unknown command publish"),
            (["create"], "orvane-tickets: create: name at least one server"),
            (["create", "--force", "127.0.0.81"], "orvane-tickets: create: unknown or repeated option --force"),
            (["search", "--range", "127.0.0.1"], "orvane-tickets: search: unexpected --range"),
            (["search", "--format", "xml"], "orvane-tickets: search: unexpected --format"),
        ]
        for args, first_line in cases:
            with self.subTest(args=args):
                result = self.run_command(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr.splitlines()[0], first_line)
                self.assertIn("Usage: orvane-tickets create", result.stderr)
        # The Search dialog's own checks and words.
        result = self.run_command("search", "--range", "127.0.0.9", "127.0.0.1")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, "")
        self.assertTrue(result.stderr.startswith("orvane-tickets: "), result.stderr)
        self.assertNotIn("Usage:", result.stderr)

    def test_help_and_version(self):
        result = self.run_command("--help")
        self.assertEqual(result.returncode, 0)
        for words in ("orvane-tickets create [--folder DIR] SERVER...", "--format csv|json",
                      "Exit status: 0"):
            self.assertIn(words, result.stdout)
        # The project's one version.
        with open(os.path.join(session.SOURCE, "CMakeLists.txt"), encoding="utf-8") as cmake:
            version = re.search(r"project\(OrvaneTickets VERSION ([0-9.]+)", cmake.read()).group(1)
        result = self.run_command("--version")
        self.assertEqual((result.returncode, result.stdout), (0, "orvane-tickets %s\n" % version))


if __name__ == "__main__":
    session.run_tests()

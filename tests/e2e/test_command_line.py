"""orvane-tickets, the command line, against calvex-sim on loopback: several
servers in one create, one at a time and several at once, the three searches with CSV and JSON read back, a
server's hostile names shown escaped, a search cancelled with Ctrl-C, a
create interrupted, masters that cannot be read, output that cannot be
written, and wrong usage. Runs without a display."""

import csv
import errno
import io
import json
import os
import pty
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import time
import tty
import unittest
import xml.etree.ElementTree as ElementTree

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
# A server that lists names twice: each is one file.
LISTED_TWICE = "127.0.0.100"
SERVERS.append({"address": LISTED_TWICE, "name": "Listed Twice", "devices": [], "login": LOGIN,
                "printers": [printer("Office"), printer("Proof"), printer("Office")],
                "presets": [preset("Booklet", "yes"), preset("Booklet", "yes")]})
# A server whose names go beyond ASCII, which the library hands out in UTF-8.
NAMED = "127.0.0.101"
SERVERS.append({"address": NAMED, "name": "Kopierraum S\u00fcd", "devices": ["Halden Caf\u00e9"],
                "login": LOGIN, "printers": [], "presets": []})
# A server that takes its time over every answer: a create for it runs for
# seconds.
SLOW_TICKETS = "127.0.0.120"
SERVERS.append({"address": SLOW_TICKETS, "name": "Slow Tickets", "devices": [], "login": LOGIN,
                "faults": {"delayMs": 500}, "printers": [printer("Office"), printer("Proof")],
                "presets": [preset("Booklet", "yes")]})
# A second one, so that two of them can keep two workers busy.
SLOW_TICKETS_2 = "127.0.0.121"
SERVERS.append(dict(SERVERS[-1], address=SLOW_TICKETS_2, name="Slow Tickets 2"))
# Servers that take their time to say who they are: more than the scan
# probes at once, so that a search of 127.0.2.0/23 runs for seconds.
SLOW_RANGE = ("127.0.2.0", "127.0.3.255")
SLOW_SERVERS = [
    {"address": "127.0.%d.%d" % (2 + n // 256, n % 256), "name": "Slow %d" % n, "login": LOGIN,
     "faults": {"delayMs": 2000}}
    for n in range(1, 301)
]

# More servers than a create with few file descriptors can start workers for
# at once.
MANY_SERVERS = [
    {"address": "127.0.4.%d" % n, "name": "Many %d" % n, "devices": [], "login": LOGIN,
     "printers": [printer("Office")], "presets": []}
    for n in range(1, 201)
]


class CommandLineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="orvane-cli-")
        # The command's own program folder: the executable, the masters and
        # the delivered Config.xml beside it.
        cls.folder = os.path.join(cls.root, "program")
        cls.program = cls.program_folder(cls.folder)
        cls.simulator = session.Simulator(SIMULATOR, SERVERS + SLOW_SERVERS + MANY_SERVERS, cls.root)

    @staticmethod
    def program_folder(folder):
        """A program folder with the executable and the access libraries, the
        masters, the delivered Config.xml and JDF/; the executable's path."""
        os.makedirs(os.path.join(folder, "JDF"))
        shutil.copy2(PROGRAM, folder)
        session.copy_access_libraries(os.path.dirname(PROGRAM), folder)
        shutil.copytree(os.path.join(session.SOURCE, "Configuration"), os.path.join(folder, "Configuration"))
        return os.path.join(folder, os.path.basename(PROGRAM))

    @classmethod
    def tearDownClass(cls):
        cls.simulator.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    @staticmethod
    def environment():
        return {key: value for key, value in os.environ.items() if key != "DISPLAY"}

    def run_command(self, *args, timeout=120, program=None, stdout=subprocess.PIPE):
        return subprocess.run([program or self.program, *args], stdout=stdout, stderr=subprocess.PIPE,
                              text=True, env=self.environment(), timeout=timeout)

    def log_count(self, message):
        """How often the program's log holds message."""
        path = os.path.join(self.folder, "Log", "OrvaneTickets.log")
        if not os.path.exists(path):
            return 0
        with open(path, encoding="utf-8", errors="replace") as log:
            return sum(line.rstrip("\n").endswith(message) for line in log)

    def run_on_terminal(self, stream, *args, raw=True):
        """Runs the command with stream ("stdout" or "stderr") on a
        pseudo-terminal that passes every byte as it comes (raw) or shows
        each line end as CR LF as a person's terminal does, the other one in
        a pipe; returns the exit code, what the terminal showed and what the
        pipe got. The terminal is read at the end: its buffer holds a few
        lines, not a long output."""
        controller, terminal = pty.openpty()
        if raw:
            tty.setraw(terminal)
        streams = dict(stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        streams[stream] = terminal
        process = subprocess.Popen([self.program, *args], **streams)
        os.close(terminal)
        out, err = process.communicate(timeout=60)
        shown = session.read_terminal(controller)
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
        # One line end per record, as a terminal shows them.
        self.assertEqual(self.run_on_terminal("stdout", "search", "--range", *around, raw=False),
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

    def test_arguments_are_taken_as_the_bytes_given(self):
        """A folder is the bytes given, in a UTF-8 locale and in the C
        locale, with a worker per server too; a server that is no text is
        refused and named."""
        root = os.fsencode(tempfile.mkdtemp(dir=self.root))
        folders = [b"Caf\xc3\xa9", b"odd\xff\xfename", b"half \xed\xa0\x80"]
        for locale in ("C.UTF-8", "C"):
            for name in folders:
                for jobs in ("1", "2"):
                    with self.subTest(locale=locale, folder=name, jobs=jobs):
                        folder = os.path.join(root, locale.encode() + jobs.encode() + name)
                        os.makedirs(folder)
                        result = self.run_in_locale(locale, "create", "--jobs", jobs, "--folder", folder,
                                                    "127.0.0.81", "127.0.0.90")
                        self.assertEqual(result.returncode, 0, result.stderr)
                        self.assertEqual(result.stdout, b"".join(
                            b"%s: %d virtual printer tickets, %d preset tickets in %s\n"
                            % (server, printers, presets, os.path.join(folder, server))
                            for server, printers, presets in ((b"127.0.0.81", 2, 1), (b"127.0.0.90", 0, 0))))
                        self.assertEqual(len(os.listdir(os.path.join(folder, b"127.0.0.81"))), 3)
            for server in (b"\xff\xfe", b"127.0.0.81\xff\xfe"):
                with self.subTest(locale=locale, server=server):
                    result = self.run_in_locale(locale, "create", "--folder", root, server)
                    self.assertEqual((result.returncode, result.stdout), (2, b""))
                    self.assertEqual(result.stderr.splitlines()[0],
                                     b"orvane-tickets: create: the server %s cannot be represented as text "
                                     b"on this system" % server.replace(b"\xff\xfe", b"\\xFF\\xFE"))

    def locale(self, name, source, encoding):
        """The environment of a locale made here (the system need not have
        it): source's conventions in encoding; None when it cannot be made."""
        locales = tempfile.mkdtemp(dir=self.root)
        subprocess.run(["localedef", "-i", source, "-f", encoding, os.path.join(locales, name)], capture_output=True)
        if not os.path.isdir(os.path.join(locales, name)):
            return None
        return dict(self.environment(), LOCPATH=locales, LC_ALL=name)

    def test_an_argument_the_locale_cannot_hold_is_refused(self):
        """In a locale whose encoding cannot hold every byte (EUC-JP), a
        folder with such a byte is refused and named, never replaced."""
        env = self.locale("ja_JP.EUC-JP", "ja_JP", "EUC-JP")
        if env is None:
            self.skipTest("localedef cannot make an EUC-JP locale here")
        folder = os.path.join(os.fsencode(tempfile.mkdtemp(dir=self.root)), b"odd\xff")
        result = subprocess.run([self.program, "create", "--folder", folder, "127.0.0.90"], capture_output=True,
                                timeout=60, env=env)
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertEqual(result.stderr, b"orvane-tickets: argument 3 cannot be read on this system: %s\n"
                         % folder.replace(b"\xff", b"\\xFF"))

    def test_a_folder_is_used_exactly_as_given(self):
        """Blanks and line ends are part of the folder, "Location" is a
        folder like any other (it means none in Config.xml only), with a
        worker per server too; an empty folder is refused."""
        server = LISTED_TWICE
        default = os.path.join(self.folder, "JDF", server)
        for name in (b"out ", b"out\n", b" out", b"Location"):
            for jobs in (b"1", b"2"):
                with self.subTest(folder=name, jobs=jobs):
                    # The folder named, and the one it would be without its
                    # blanks, side by side in the working directory.
                    place = tempfile.mkdtemp(dir=self.root)
                    for folder in (name, b"out"):
                        os.makedirs(os.path.join(os.fsencode(place), folder), exist_ok=True)
                    result = subprocess.run([self.program, "create", "--jobs", jobs, "--folder", name, server,
                                             "127.0.0.90"], capture_output=True, cwd=place, timeout=120,
                                            env=self.environment())
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    line = b"%s: 2 virtual printer tickets, 1 preset tickets in %s/%s\n" % (
                        server.encode(), name, server.encode())
                    self.assertEqual(result.stdout[:len(line)], line)
                    self.assertEqual(sorted(os.listdir(os.path.join(os.fsencode(place), name, server.encode()))),
                                     [b"Preset_Booklet.jdf", b"VP_Office.jdf", b"VP_Proof.jdf"])
                    if name != b"Location":
                        self.assertEqual(os.listdir(os.path.join(place, "out")), [])
                    self.assertFalse(os.path.exists(default))
        for jobs in ("1", "2"):
            result = self.run_command("create", "--jobs", jobs, "--folder", "", server)
            self.assertEqual((result.returncode, result.stdout), (2, ""))
            self.assertEqual(result.stderr.splitlines()[0],
                             "orvane-tickets: create: --folder takes a folder, not an empty argument")
        self.assertFalse(os.path.exists(default))

    def test_jobs_fail_as_one_at_a_time_for_a_folder_the_locale_cannot_hold(self):
        """The remembered folder, which the locale (Latin-1) cannot name: a
        worker per server fails as one server after the other does, never
        writing into another folder."""
        env = self.locale("de_DE.ISO-8859-1", "de_DE", "ISO-8859-1")
        self.assertIsNotNone(env, "localedef cannot make a Latin-1 locale here")
        folder = os.path.join(self.root, "latin-1")
        program = self.program_folder(folder)
        tickets = os.path.join(tempfile.mkdtemp(dir=self.root), "Tickets \u20ac\u03a9")
        os.makedirs(tickets)
        config = os.path.join(folder, "Configuration", "Config.xml")
        with open(config, encoding="utf-8") as delivered:
            text = delivered.read().replace(">Location<", ">%s<" % tickets)
        with open(config, "w", encoding="utf-8") as remembering:
            remembering.write(text)
        unable = ('%s: Unable to save JDF templates at \n "%s". Please check the JDF Ticket Template Location.'
                  % ("%s", os.path.join(tickets, "%s")))
        servers = ["127.0.0.81", LISTED_TWICE]
        for jobs in ("1", "2"):
            with self.subTest(jobs=jobs):
                result = subprocess.run([program, "create", "--jobs", jobs, *servers], capture_output=True,
                                        timeout=120, env=env)
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertEqual(result.stderr.decode(), "\n".join(unable % (server, server) for server in servers)
                                 + "\n")
                self.assertEqual(os.listdir(tickets), [])
                self.assertEqual(os.listdir(os.path.join(folder, "JDF")), [])

    def test_jobs_tell_everything_whatever_the_temporary_folder(self):
        """A temporary folder that is missing or full changes nothing: the
        workers' lines and exit codes reach the run as with one server
        after the other."""
        servers = ["127.0.0.81", "127.0.0.82", "127.0.0.90"]

        def run(jobs, temporary=None):
            tickets = tempfile.mkdtemp(dir=self.root)
            command = [self.program, "create", "--jobs", jobs, "--folder", tickets, *servers]
            env = self.environment()
            if temporary == "missing":
                env["TMPDIR"] = os.path.join(self.root, "no-such-folder")
            elif temporary == "full":
                # A file system of its own, filled up, in a mount namespace
                # of the command's own.
                full = tempfile.mkdtemp(dir=self.root)
                command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                           'mount -t tmpfs -o size=16k tmpfs "$0" || exit 99; '
                           'head -c 1M /dev/zero >"$0/fill" 2>/dev/null; TMPDIR=$0 exec "$@"', full] + command
            result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=120)
            listing = {server: sorted(os.listdir(os.path.join(tickets, server))) for server in os.listdir(tickets)}
            return result.returncode, result.stdout.replace(tickets, "DIR"), result.stderr, listing

        expected = run("1")
        self.assertEqual(expected[0], 1)
        self.assertEqual(len(expected[1].splitlines()), 2)
        for temporary in ("missing", "full"):
            with self.subTest(temporary=temporary):
                if temporary == "full" and os.geteuid() != 0:
                    self.skipTest("mounting a file system needs root")
                got = run("2", temporary)
                if got[0] == 99:
                    self.skipTest("no file system can be mounted here")
                self.assertEqual(got, expected)

    def run_in_locale(self, locale, *args):
        """Runs the command with bytes for arguments and output in locale."""
        return subprocess.run([self.program, *args], capture_output=True, timeout=120,
                              env=dict(self.environment(), LC_ALL=locale))

    def test_create_uses_the_remembered_folder_and_succeeds(self):
        result = self.run_command("create", "127.0.0.81")
        self.assertEqual(result.returncode, 0, result.stderr)
        folder = os.path.join(self.folder, "JDF", "127.0.0.81")
        self.assertEqual(result.stdout, "127.0.0.81: 2 virtual printer tickets, 1 preset tickets in %s\n"
                         % folder)
        self.assertEqual(len(os.listdir(folder)), 3)

    def test_the_summary_counts_the_files_written(self):
        tickets = tempfile.mkdtemp(dir=self.root)
        result = self.run_command("create", "--folder", tickets, LISTED_TWICE)
        self.assertEqual(result.returncode, 0, result.stderr)
        folder = os.path.join(tickets, LISTED_TWICE)
        self.assertEqual(result.stdout, "%s: 2 virtual printer tickets, 1 preset tickets in %s\n"
                         % (LISTED_TWICE, folder))
        self.assertEqual(sorted(os.listdir(folder)), ["Preset_Booklet.jdf", "VP_Office.jdf", "VP_Proof.jdf"])

    def test_double_dash_ends_the_options(self):
        # The workers get the servers after "--" too.
        for jobs in ("1", "2"):
            with self.subTest(jobs=jobs):
                tickets = tempfile.mkdtemp(dir=self.root)
                result = self.run_command("create", "--jobs", jobs, "--folder", tickets, "--", "127.0.0.90",
                                          LISTED_TWICE)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual([line.split(":")[0] for line in result.stdout.splitlines()],
                                 ["127.0.0.90", LISTED_TWICE])
        rows = list(csv.reader(io.StringIO(self.search("--range", "127.0.0.84", "127.0.0.95", "--"))))
        self.assertEqual([row[2] for row in rows[1:]], ["127.0.0.84", "127.0.0.90"])

    def test_masters_that_cannot_be_read_fail_the_server(self):
        folder = os.path.join(self.root, "broken-masters")
        program = self.program_folder(folder)
        configuration = os.path.join(folder, "Configuration")
        tickets = tempfile.mkdtemp(dir=self.root)
        unread = 'Unable to read the master JDF file "%s".'
        vp_master = os.path.join(configuration, "MasterJDFVP.xml")
        preset_master = os.path.join(configuration, "MasterJDFPreset.xml")

        # The printers' master missing: the presets are written, the server fails.
        os.remove(vp_master)
        result = self.run_command("create", "--folder", tickets, "127.0.0.81", program=program)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr.splitlines(), [
            "127.0.0.81: Presets retrieval is successful. JDF template is successfully saved at ",
            ' "%s"' % os.path.join(tickets, "127.0.0.81"),
            unread % vp_master,
        ])
        self.assertEqual(os.listdir(os.path.join(tickets, "127.0.0.81")), ["Preset_Booklet.jdf"])

        # Both unreadable (a master whose root is not JDF): no ticket at all,
        # and no "0 virtual printer tickets".
        with open(preset_master, "w", encoding="utf-8") as master:
            master.write('<?xml version="1.0"?>\n<Ticket DescriptiveName="x" NamedFeatures="y"/>\n')
        shutil.rmtree(tickets)
        os.makedirs(tickets)
        result = self.run_command("create", "--folder", tickets, "127.0.0.81", program=program)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr.splitlines(),
                         ["127.0.0.81: " + unread % vp_master, unread % preset_master])
        self.assertEqual(os.listdir(tickets), [])

    def test_ctrl_c_during_the_last_server_interrupts_the_run(self):
        # The only server: it gets all its tickets, each one whole, and the
        # run still ends as interrupted.
        tickets = tempfile.mkdtemp(dir=self.root)
        connecting = "[debug] Start Nexilo::ConnectToCalvex"
        before = self.log_count(connecting)
        process = subprocess.Popen([self.program, "create", "--folder", tickets, SLOW_TICKETS],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   env=self.environment())
        try:
            session.wait_for("the server's turn", lambda: self.log_count(connecting) > before)
            process.send_signal(signal.SIGINT)
            out, err = process.communicate(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.assertEqual(process.returncode, 130, err)
        self.assertEqual(err, "orvane-tickets: interrupted after %s\n" % SLOW_TICKETS)
        folder = os.path.join(tickets, SLOW_TICKETS)
        self.assertEqual(out, "%s: 2 virtual printer tickets, 1 preset tickets in %s\n" % (SLOW_TICKETS, folder))
        self.assertEqual(sorted(os.listdir(folder)), ["Preset_Booklet.jdf", "VP_Office.jdf", "VP_Proof.jdf"])
        for name in os.listdir(folder):
            self.assertEqual(ElementTree.parse(os.path.join(folder, name)).getroot().tag.split("}")[-1], "JDF")

    def test_jobs_keep_the_order_of_the_servers(self):
        # A slow server first, fast ones, failing ones and a refused entry
        # after it: the output is that of one server after the other.
        servers = [SLOW_TICKETS, "127.0.0.81", "127.0.0.82", "127.0.0.84", "127.0.0.90", "127.0.0.300"]
        tickets = tempfile.mkdtemp(dir=self.root)
        in_turn = self.run_command("create", "--jobs", "1", "--folder", tickets, *servers)
        self.assertEqual(in_turn.returncode, 1, in_turn.stderr)
        self.assertEqual([line.split(":")[0] for line in in_turn.stdout.splitlines()],
                         [SLOW_TICKETS, "127.0.0.81", "127.0.0.90"])
        files = {server: sorted(os.listdir(os.path.join(tickets, server))) for server in os.listdir(tickets)}
        shutil.rmtree(tickets)
        os.makedirs(tickets)

        at_once = self.run_command("create", "--jobs", "4", "--folder", tickets, *servers)
        self.assertEqual((at_once.returncode, at_once.stdout, at_once.stderr),
                         (1, in_turn.stdout, in_turn.stderr))
        self.assertEqual({server: sorted(os.listdir(os.path.join(tickets, server)))
                          for server in os.listdir(tickets)}, files)
        # The fast servers were done before the slow one: their lines waited.
        def written(server):
            return [os.stat(os.path.join(tickets, server, name)).st_mtime_ns for name in files[server]]
        self.assertLess(max(written("127.0.0.81") + written("127.0.0.84")), min(written(SLOW_TICKETS)))

    def test_jobs_exit_codes(self):
        unable = 'Unable to connect to server "%s". The server name or IP address may be invalid.'
        cases = [
            (["127.0.0.81", "127.0.0.90"], 0, []),
            (["127.0.0.82", "127.0.0.90"], 1, ["127.0.0.82: " + unable % "127.0.0.82"]),
            (["127.0.0.90", "127.0.0.300", "127.0.0.81"], 1, ["127.0.0.300: " + unable % "127.0.0.300"]),
        ]
        for servers, code, errors in cases:
            for jobs in ("2", "64"):
                with self.subTest(servers=servers, jobs=jobs):
                    tickets = tempfile.mkdtemp(dir=self.root)
                    result = self.run_command("create", "--jobs", jobs, "--folder", tickets, *servers)
                    self.assertEqual(result.returncode, code, result.stderr)
                    self.assertEqual(result.stderr.splitlines(), errors)
                    self.assertEqual([line.split(":")[0] for line in result.stdout.splitlines()],
                                     [server for server in servers if server in ("127.0.0.81", "127.0.0.90")])

    def test_jobs_handle_every_server_when_descriptors_are_short(self):
        # The undefined-behaviour sanitizer checks an object's type through a
        # pipe, which a process without a free descriptor cannot make: it
        # then reports valid objects as of the wrong type.
        with open(self.program, "rb") as program:
            if b"__ubsan_handle_dynamic_type_cache_miss" in program.read():
                self.skipTest("the sanitizer needs descriptors of its own")
        servers = [server["address"] for server in MANY_SERVERS]
        # Descriptors for about half of the workers; for none beyond the
        # program's own three and one file.
        for limit in (64, 4):
            with self.subTest(limit=limit):
                tickets = tempfile.mkdtemp(dir=self.root)
                result = subprocess.run(
                    [self.program, "create", "--jobs", "64", "--folder", tickets, *servers], capture_output=True,
                    text=True, env=self.environment(), timeout=240,
                    preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit)))
                if limit == 4:
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stdout, "")
                    self.assertEqual(result.stderr.splitlines(), [
                        "orvane-tickets: the process for %s could not start: %s" % (server, os.strerror(errno.EMFILE))
                        for server in servers])
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.splitlines(), [
                    "%s: 1 virtual printer tickets, 0 preset tickets in %s" % (server, os.path.join(tickets, server))
                    for server in servers])
                self.assertEqual(sorted(os.listdir(tickets)), sorted(servers))

    def test_jobs_show_the_lines_escaped_on_a_terminal_as_one_at_a_time_does(self):
        folder = os.path.join(tempfile.mkdtemp(dir=self.root), "\x1b]0;owned\x07")
        os.makedirs(folder)
        servers = ["127.0.0.90", "127.0.0.1\x1b[2J", "127.0.0.81"]
        shown = [self.run_on_terminal("stdout", "create", "--jobs", jobs, "--folder", folder, *servers)
                 for jobs in ("1", "3")]
        self.assertEqual(shown[1], shown[0])
        self.assertEqual(shown[0][0], 1)
        self.assertIn("\\x1B]0;owned\\x07", shown[0][1])
        self.assertNotIn("\x1b", shown[0][1] + shown[0][2])

    def test_ctrl_c_with_jobs_lets_the_servers_at_hand_finish(self):
        # Two slow servers keep both workers busy: the fast ones after them
        # are never started.
        tickets = tempfile.mkdtemp(dir=self.root)
        connecting = "[debug] Start Nexilo::ConnectToCalvex"
        before = self.log_count(connecting)
        process = subprocess.Popen([self.program, "create", "--jobs", "2", "--folder", tickets, SLOW_TICKETS,
                                    SLOW_TICKETS_2, "127.0.0.81", "127.0.0.90"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   env=self.environment())
        try:
            session.wait_for("both slow servers' turn", lambda: self.log_count(connecting) >= before + 2)
            process.send_signal(signal.SIGINT)
            interrupted = time.monotonic()
            out, err = process.communicate(timeout=60)
            took = time.monotonic() - interrupted
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.assertEqual(process.returncode, 130, err)
        self.assertEqual(err, "orvane-tickets: interrupted before 127.0.0.81\n")
        self.assertEqual(out, "".join("%s: 2 virtual printer tickets, 1 preset tickets in %s\n"
                                      % (server, os.path.join(tickets, server))
                                      for server in (SLOW_TICKETS, SLOW_TICKETS_2)))
        # Every ticket whole, nothing half-written left beside them.
        self.assertEqual(sorted(os.listdir(tickets)), [SLOW_TICKETS, SLOW_TICKETS_2])
        for server in (SLOW_TICKETS, SLOW_TICKETS_2):
            folder = os.path.join(tickets, server)
            self.assertEqual(sorted(os.listdir(folder)), ["Preset_Booklet.jdf", "VP_Office.jdf", "VP_Proof.jdf"])
            for name in os.listdir(folder):
                self.assertEqual(ElementTree.parse(os.path.join(folder, name)).getroot().tag.split("}")[-1], "JDF")
        print("Ctrl-C with --jobs 2: ended %.2f s after the signal" % took)

    def test_output_that_cannot_be_written_fails(self):
        tickets = tempfile.mkdtemp(dir=self.root)
        for args in (["create", "--folder", tickets, "127.0.0.81"],
                     ["search", "--range", "127.0.0.80", "127.0.0.95"], ["--help"], ["--version"]):
            with self.subTest(args=args), open("/dev/full", "w") as full:
                result = self.run_command(*args, stdout=full)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr, "orvane-tickets: could not write standard output\n")

    def test_a_range_too_large_for_the_library_is_told_as_such(self):
        refused = ("orvane-tickets: cannot search from %s to %s: more addresses than "
                   "the access library searches at once; search a smaller range\n")
        for args, first, last in ((["--range", "1.0.0.0", "255.255.255.255"], "1.0.0.0", "255.255.255.255"),
                                  (["--subnet", "127.1.2.3", "255.254.0.0"], "127.0.0.0", "127.1.255.255")):
            with self.subTest(args=args):
                result = self.run_command("search", *args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr, refused % (first, last))
        # Addresses with leading zeros are read as the search's checks read them.
        rows = list(csv.reader(io.StringIO(self.search("--range", "127.0.0.084", "127.0.0.0090"))))
        self.assertEqual([row[2] for row in rows[1:]], ["127.0.0.84", "127.0.0.90"])

    def test_help_names_the_places_the_files_are_in(self):
        def named(text, pattern):
            found = re.search(pattern, text)
            self.assertIsNotNone(found, pattern)
            return found.group(1)

        result = self.run_command("--help")
        text = " ".join(result.stdout.split())
        # Beside the program: where this class's runs keep their log.
        self.assertEqual(self.run_command("create", "--folder", tempfile.mkdtemp(dir=self.root), "127.0.0.81")
                         .returncode, 0)
        portable_log = named(text, r"beside the program, .*? the log in (\S+\.log)")
        self.assertTrue(os.path.isfile(os.path.join(self.folder, portable_log)), portable_log)

        # Installed (share/orvane-tickets/ beside bin/), in a home without
        # XDG variables: a create leaves its files where the help says.
        prefix = os.path.join(self.root, "prefix")
        home = os.path.join(self.root, "home")
        os.makedirs(os.path.join(prefix, "bin"))
        os.makedirs(home)
        shutil.copy2(PROGRAM, os.path.join(prefix, "bin"))
        libraries = os.path.join(prefix, os.environ["ORVANE_LIBRARY_DIR"])
        os.makedirs(libraries)
        session.copy_access_libraries(os.path.dirname(PROGRAM), libraries)
        shutil.copytree(os.path.join(session.SOURCE, "Configuration"), os.path.join(prefix, "share", "orvane-tickets"))
        env = {key: value for key, value in self.environment().items() if not key.startswith("XDG_")}
        env["HOME"] = home
        result = subprocess.run([os.path.join(prefix, "bin", os.path.basename(PROGRAM)), "create", "127.0.0.81"],
                                capture_output=True, text=True, env=env, cwd=home, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        config = named(text, r"installed .*? Config\.xml in (~/\S+/) \(\$XDG_CONFIG_HOME\)")
        log = named(text, r"installed .*? the log in (~/\S+\.log) \(\$XDG_STATE_HOME\)")
        self.assertTrue(os.path.isfile(os.path.join(home, config[2:], "Config.xml")), config)
        with open(os.path.join(home, log[2:]), encoding="utf-8") as written:
            self.assertIn("[debug] Start CommandLine::Create", written.read())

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

    def test_search_without_a_locale_shows_the_names_as_sent(self):
        # LC_ALL=C, as from cron, a systemd unit or ssh without a locale: the
        # library's texts are UTF-8 all the same.
        for output in ("csv", "json"):
            with self.subTest(output=output):
                result = subprocess.run([self.program, "search", "--range", NAMED, "127.0.0.102",
                                         "--format", output], capture_output=True, timeout=120,
                                        env=dict(self.environment(), LC_ALL="C"))
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                text = result.stdout.decode("utf-8")
                found = ([[s["name"], s["deviceName"], s["ipAddress"]] for s in json.loads(text)]
                         if output == "json" else list(csv.reader(io.StringIO(text, newline="")))[1:])
                self.assertEqual(found, [["Kopierraum S\u00fcd", "Halden Caf\u00e9", NAMED]])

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
            (["create", "127.0.0.81", "--jobs"], "orvane-tickets: create: unknown or repeated option --jobs"),
            (["create", "--jobs", "2", "--jobs", "3", "127.0.0.81"],
             "orvane-tickets: create: unknown or repeated option --jobs"),
            (["search", "--range", "127.0.0.1"], "orvane-tickets: search: unexpected --range"),
            (["search", "--format", "xml"], "orvane-tickets: search: unexpected --format"),
            (["search", "--", "--range", "127.0.0.1", "127.0.0.9"], "orvane-tickets: search: unexpected --range"),
            (["create", "--folder", "/tmp", "--"], "orvane-tickets: create: name at least one server"),
        ] + [
            (["create", "--jobs", jobs, "127.0.0.81"],
             "orvane-tickets: create: --jobs takes a number from 1 to 64, not " + jobs)
            for jobs in ("0", "65", "100", "-1", "+4", "4.0", " 4", "x", "", "007")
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
        for words in ("orvane-tickets create [--folder DIR] [--jobs N] SERVER...", "--format csv|json",
                      "Exit status: 0"):
            self.assertIn(words, result.stdout)
        # The project's one version.
        with open(os.path.join(session.SOURCE, "CMakeLists.txt"), encoding="utf-8") as cmake:
            version = re.search(r"project\(OrvaneTickets VERSION ([0-9.]+)", cmake.read()).group(1)
        result = self.run_command("--version")
        self.assertEqual((result.returncode, result.stdout), (0, "orvane-tickets %s\n" % version))


if __name__ == "__main__":
    session.run_tests()

"""The 32-bit Windows program under 32-bit Wine (scripts/windows32-test),
against calvex-sim running natively on loopback.

Every 32-bit process starts slowly under emulation, so the checks start
their programs together when the module is set up and each test then reads
what its own programs did: the access interface's probe, the command line
over two servers with worker processes, a search of a small range, the
command line with the second edition of the access libraries, and the
setup program's silent install; the Windows Installer package follows the
setup's test. The window and the installed program's
command line follow while those run. The window probe is the 64-bit one,
which runs at full speed in the same prefix and sees the 32-bit program's
windows. Wine's display and prefix come from the environment."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import operator_session as session
import test_windows_program as wine
from test_windows_setup import files_under, uninstall_entry, USER, MARKER
from test_windows_msi import changed_copy, newer_package, newer_version, product_code

PROGRAM_FOLDER = None
SETUP = None
MSI = None
ABI_PROBE = None
SECOND_EDITION = None
SIMULATOR = None
CHROOT = None  # the chroot of 32-bit Wine, as this script sees it
PASSWORD, LOGIN, printer, preset = session.PASSWORD, session.LOGIN, session.printer, session.preset

# A /24 of its own, so that the search finds only these servers.
SERVERS = [
    # A hidden printer, which the program asks for and the probe does not.
    {"address": "127.0.32.11", "name": "Press Room", "devices": ["Halden 9100", "Halden 7"],
     "login": LOGIN, "features": {"UTF8_VERSION": "2"},
     "printers": [printer("Office"), printer("Service", hidden=True), printer("Café Flyer")],
     "presets": [preset("Booklet", "yes"), preset("Private", "no")]},
    {"address": "127.0.32.12", "name": "Night Room", "devices": [], "login": LOGIN,
     "printers": [printer("Night")], "presets": []},
]
RANGE = ("127.0.32.1", "127.0.32.20")

# The layout of the records that cross the interface in the maker's 32-bit
# libraries: 4-byte pointers, offsets in the order of the fields.
LAYOUT_32 = [
    "layout pointer 4",
    "layout NexiloAttributes 20 keys 0 values 4 reserved0 8 reserved1 12 count 16",
    "layout NexiloDiscoveredCalvex 20 ipAddress 0 name 4 deviceNames 8 reserved 12 deviceCount 16",
    "layout NexiloTicket 8",
]

INSTALLED = "C:\\Program Files (x86)\\Orvane Tickets\\"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane Tickets"
PROCESS_LIMIT = 900


def say(text):
    print("windows32: " + text, file=sys.stderr, flush=True)


class Started:
    """A 32-bit program started when the module is set up, its output kept
    in files (Wine's helper processes may inherit and outlive pipes). A
    thread notes when it ends, so that its time is its own, not that of the
    checks before it."""

    def __init__(self, name, command, cwd=None, env=None, encoding="utf-8"):
        self.name = name
        self.encoding = encoding
        self.output = tempfile.TemporaryFile()
        self.errors = tempfile.TemporaryFile()
        self.began = time.monotonic()
        self.process = subprocess.Popen(command, cwd=cwd, env=env, stdout=self.output, stderr=self.errors)
        self.ended = None
        self.waiter = threading.Thread(target=self._note_end, daemon=True)
        self.waiter.start()
        self.result = None

    def _note_end(self):
        self.process.wait()
        self.ended = time.monotonic()

    def wait(self):
        """Its exit code, output and errors, once it has ended."""
        if self.result is None:
            code = self.process.wait(timeout=PROCESS_LIMIT)
            self.waiter.join()
            say("%s took %.0f s" % (self.name, self.ended - self.began))
            self.output.seek(0)
            self.errors.seek(0)
            self.result = (code, self.output.read().decode(self.encoding, errors="replace"),
                           self.errors.read().decode(self.encoding, errors="replace"))
        return self.result


started = {}
simulator = None
root = None
window = None  # the window program, started with the others


def registry(view_switch):
    """The uninstall entry's values in one view of the registry ("/reg:32"
    or "/reg:64"), or None when it has none. Wine's 64-bit reg.exe, which
    starts at full speed, reads both views."""
    return uninstall_entry(["wine64", "reg", "query", UNINSTALL_KEY, view_switch], PROCESS_LIMIT)


def in_chroot(path):
    """The file at path inside the chroot as this script sees it, following
    the links on the way as the chroot does (Wine links the profile's
    Documents to the home folder, by an absolute path)."""
    found = CHROOT
    for part in path.strip("/").split("/"):
        found = os.path.join(found, part)
        if os.path.islink(found):
            target = os.readlink(found)
            found = os.path.normpath(os.path.join(CHROOT, target.lstrip("/")) if target.startswith("/")
                                     else os.path.join(os.path.dirname(found), target))
    return found


def unix(path):
    """A path on the prefix's drive C: as this script sees it."""
    return in_chroot("/".join([os.environ["WINEPREFIX"], "drive_c"] + path[3:].rstrip("\\").split("\\")))


def program_copy(name, libraries=None):
    """A copy of the 32-bit program folder under the test's root, with the
    access libraries of the folder libraries instead of its own if given."""
    folder = os.path.join(root, name)
    shutil.copytree(PROGRAM_FOLDER, folder)
    if libraries:
        for library in wine.ACCESS_LIBRARIES:
            shutil.copy2(os.path.join(libraries, library), folder)
    return folder


def setUpModule():
    global simulator, root
    root = tempfile.mkdtemp(prefix="orvane-wine32-")
    simulator = session.Simulator(SIMULATOR, SERVERS, root)

    probe_folder = program_copy("probe")
    shutil.copy2(ABI_PROBE, probe_folder)
    # The probe prints the names as the stand-in hands them out on Windows:
    # in the system's code page, Windows-1252 for Wine with LANG=C.UTF-8.
    started["probe"] = Started("the interface probe", [
        "wine", os.path.join(probe_folder, os.path.basename(ABI_PROBE)), SERVERS[0]["address"],
        LOGIN["user"], LOGIN["client"], LOGIN["password"], *RANGE], encoding="cp1252")

    command = os.path.join(program_copy("command-line"), "orvane-tickets.exe")
    tickets = os.path.join(root, "tickets")
    os.makedirs(tickets)
    started["create"] = Started("create --jobs 2 over two servers", [
        "wine", command, "create", "--jobs", "2", "--folder", wine.windows_path(tickets),
        SERVERS[0]["address"], SERVERS[1]["address"]])
    started["search"] = Started("search of a small range", [
        "wine", command, "search", "--range", *RANGE, "--format", "json"])

    second = program_copy("second-edition", SECOND_EDITION)
    os.makedirs(os.path.join(root, "second-tickets"))
    record = os.path.join(root, "calls.txt")
    started["swap"] = Started("the second edition's command line", [
        "wine", os.path.join(second, "orvane-tickets.exe"), "create", "--folder",
        wine.windows_path(os.path.join(root, "second-tickets")), "127.0.32.174"],
        env=dict(os.environ, NEXILO_SECOND_EDITION_CALLS=wine.windows_path(record)))

    started["install"] = Started("the silent install", ["wine", SETUP, "/S"])

    global window
    window = wine.WineProgram(os.path.join(PROGRAM_FOLDER, "OrvaneTickets.exe"))
    window.began = time.monotonic()
    window.start()


def tearDownModule():
    for program in started.values():
        if program.process.poll() is None:
            program.process.kill()
    if window:
        window.cleanup()
    if simulator:
        simulator.stop()
    shutil.rmtree(root, ignore_errors=True)


class InterfaceTest(unittest.TestCase):
    def test_layout_and_one_call_through_each_library(self):
        code, output, errors = started["probe"].wait()
        self.assertEqual(code, 0, output + errors)
        lines = output.splitlines()
        self.assertEqual(lines[:4], LAYOUT_32)
        # Attribute sets filled in by nexilo10 (printers, hidden ones not
        # asked for) and nexilo_zelm (presets), records of nexilo10's search.
        self.assertEqual(lines[4:], [
            "printer Office printer-state=idle",
            "printer Café Flyer printer-state=idle",
            "preset Booklet is public?=yes",
            "preset Private is public?=no",
            "found 127.0.32.11 Press Room device=Halden 9100 device=Halden 7",
            "found 127.0.32.12 Night Room",
        ])


class CommandLineTest(unittest.TestCase):
    def test_create_with_worker_processes(self):
        code, output, errors = started["create"].wait()
        self.assertEqual(code, 0, errors)
        tickets = os.path.join(root, "tickets")
        self.assertEqual(output.splitlines(), [
            "127.0.32.11: 3 virtual printer tickets, 1 preset tickets in "
            + wine.windows_path(os.path.join(tickets, "127.0.32.11")),
            "127.0.32.12: 1 virtual printer tickets, 0 preset tickets in "
            + wine.windows_path(os.path.join(tickets, "127.0.32.12"))])
        self.assertEqual(sorted(os.listdir(os.path.join(tickets, "127.0.32.11"))),
                         ["Preset_Booklet.jdf", "VP_Café Flyer.jdf", "VP_Office.jdf", "VP_Service.jdf"])
        self.assertEqual(os.listdir(os.path.join(tickets, "127.0.32.12")), ["VP_Night.jdf"])
        with open(os.path.join(tickets, "127.0.32.11", "VP_Café Flyer.jdf"), encoding="utf-8") as ticket:
            self.assertIn('NamedFeatures="CalvexVirtualPrinter Café Flyer"', ticket.read())

    def test_search_of_a_small_range(self):
        code, output, errors = started["search"].wait()
        self.assertEqual(code, 0, errors)
        found = json.loads(output)
        self.assertEqual([(server["ipAddress"], server["name"]) for server in found],
                         [("127.0.32.11", "Press Room"), ("127.0.32.12", "Night Room")])

    def test_second_edition_of_the_libraries(self):
        code, output, errors = started["swap"].wait()
        self.assertEqual(code, 0, errors)
        self.assertEqual(sorted(os.listdir(os.path.join(root, "second-tickets", "127.0.32.174"))),
                         wine.SECOND_EDITION_TICKETS)
        with open(os.path.join(root, "calls.txt"), encoding="utf-8") as record:
            calls = record.read().splitlines()
        self.assertEqual(calls[0], "ZELM_connect3 127.0.32.174")
        self.assertEqual(calls[-1], "INIT_disconnect 127.0.32.174")


class WindowTest(wine.WineWindow, unittest.TestCase):
    """Started from its folder, Create Template for one server, closed."""

    patience = 10

    def test_create_template_and_close(self):
        self.program = window
        self.windows = session.Windows()
        self.input = session.Input(self.windows)
        self.process = window.processes[0]
        self.main = session.wait_for("the main dialog", lambda: wine.controls("Orvane Tickets"),
                                     PROCESS_LIMIT)
        say("the window took %.0f s to show" % (time.monotonic() - window.began))
        jdf = wine.windows_path(self.program.file("JDF")) + "\\"
        self.assertEqual(self.location().text, jdf)

        text = self.create("127.0.32.11", "Information")
        self.assertEqual(text, "Virtual Printers & Presets retrieval is successful. JDF template is "
                               "successfully saved at \n \"" + jdf + "127.0.32.11\"")
        self.assertEqual(sorted(os.listdir(self.program.file("JDF", "127.0.32.11"))),
                         ["Preset_Booklet.jdf", "VP_Café Flyer.jdf", "VP_Office.jdf", "VP_Service.jdf"])
        self.close_program()
        say("the window's session took %.0f s" % (time.monotonic() - window.began))

        # Config.xml and the log as the 64-bit program writes them.
        with open(self.program.file("Configuration", "Config.xml"), encoding="utf-8") as config:
            saved = config.read()
        self.assertIn("<JDFTemplateFolderPath>" + jdf + "</JDFTemplateFolderPath>", saved)
        self.assertIn("<ServerPassword>" + PASSWORD + "</ServerPassword>", saved)
        lines = self.program.log_lines()
        messages = [line.split("] ", 2)[2] for line in lines]
        self.assertEqual(messages[0], "[debug] End InitLogging\r\n")
        on_init_end = messages.index("[debug] End OrvaneTicketsApp::OnInit\r\n")
        self.assertEqual(messages[on_init_end + 1],
                         "[info] Portable layout: everything in " + jdf[:-len("JDF\\")] + "\r\n")
        self.assertTrue(all(line.endswith("\r\n") for line in lines))
        self.assertFalse(any(PASSWORD in line for line in lines))


class SetupTest(unittest.TestCase):
    def test_install_use_and_uninstall(self):
        code, output, errors = started["install"].wait()
        self.assertEqual(code, 0, output + errors)
        shipped = {path: content for path, content in files_under(PROGRAM_FOLDER).items()
                   if not path.endswith(".dll.a")}
        installed = files_under(unix(INSTALLED))
        self.assertEqual(sorted(installed), sorted(list(shipped) + [MARKER, "uninstall.exe"]))
        self.assertFalse(os.path.exists(unix("C:\\Program Files\\Orvane Tickets")))
        # The entry in the 32-bit view of the registry, under the edition's name.
        entry = registry("/reg:32")
        self.assertIsNotNone(entry, "no uninstall entry in the 32-bit view")
        self.assertEqual(entry["DisplayName"], "Orvane Tickets (32-bit)")
        self.assertEqual(entry["QuietUninstallString"], '"%suninstall.exe" /S' % INSTALLED)
        self.assertIsNone(registry("/reg:64"))
        shortcut = unix("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\"
                        "Orvane Tickets (32-bit).lnk")
        self.assertTrue(os.path.exists(shortcut))

        # The installed command line writes into the user's Documents.
        began = time.monotonic()
        result = subprocess.run(["wine", INSTALLED + "orvane-tickets.exe", "create", "127.0.32.12"],
                                capture_output=True, timeout=PROCESS_LIMIT, cwd=root)
        say("the installed command line took %.0f s" % (time.monotonic() - began))
        self.assertEqual(result.returncode, 0, result.stderr)
        folder = USER + "Documents\\JDF Templates\\127.0.32.12"
        self.assertEqual(result.stdout.decode("utf-8").splitlines(),
                         ["127.0.32.12: 1 virtual printer tickets, 0 preset tickets in " + folder])
        self.assertEqual(os.listdir(unix(folder)), ["VP_Night.jdf"])

        # The uninstaller copies itself away and returns at once; its work
        # is waited for.
        began = time.monotonic()
        subprocess.run(["wine", INSTALLED + "uninstall.exe", "/S"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=PROCESS_LIMIT, check=True)
        session.wait_for("the uninstaller to finish", lambda: registry("/reg:32") is None, PROCESS_LIMIT)
        say("uninstalling took %.0f s" % (time.monotonic() - began))
        self.assertFalse(os.path.exists(unix(INSTALLED)))
        self.assertFalse(os.path.exists(shortcut))
        self.assertEqual(os.listdir(unix(folder)), ["VP_Night.jdf"], "the user's tickets stay")


class UnattendedMsiTest(unittest.TestCase):
    """The 32-bit Windows Installer package, deployed silently after the
    setup's test has removed what the setup installed (unittest runs the
    classes by name: SetupTest first), while the window starts. Wine's 64-bit
    msiexec installs it, at full speed, as the Windows Installer service
    installs a 32-bit package; the installed command line is the one 32-bit
    process."""

    def msiexec(self, what, *arguments):
        log = os.path.join(root, "msi-%s.log" % what.replace(" ", "-"))
        began = time.monotonic()
        result = subprocess.run(["wine64", "msiexec", *arguments, "/qn", "/l*v", wine.windows_path(log)],
                                capture_output=True, timeout=PROCESS_LIMIT)
        say("msiexec %s took %.0f s" % (what, time.monotonic() - began))
        self.assertEqual(result.returncode, 0, what)

    def entry(self, code, view_switch):
        return uninstall_entry(["wine64", "reg", "query", UNINSTALL_KEY.rsplit("\\", 1)[0] + "\\" + code,
                                view_switch], PROCESS_LIMIT)

    def shortcut(self):
        for menu in ("C:\\ProgramData\\", USER + "AppData\\Roaming\\"):
            path = unix(menu + "Microsoft\\Windows\\Start Menu\\Programs\\Orvane Tickets (32-bit).lnk")
            if os.path.exists(path):
                return path
        return None

    def check_installed(self, folder, code, version):
        shipped = [path for path in files_under(folder) if not path.endswith(".dll.a")]
        installed = files_under(unix(INSTALLED))
        self.assertEqual(sorted(installed), sorted(shipped + [MARKER]))
        with open(os.path.join(folder, "Configuration", "MasterJDFVP.xml"), "rb") as master:
            self.assertEqual(installed["Configuration/MasterJDFVP.xml"], master.read())
        self.assertFalse(os.path.exists(unix("C:\\Program Files\\Orvane Tickets")))
        entry = self.entry(code, "/reg:32")
        self.assertIsNotNone(entry, "no uninstall entry in the 32-bit view")
        self.assertEqual(entry["DisplayName"], "Orvane Tickets (32-bit)")
        self.assertEqual(entry["DisplayVersion"], version)
        self.assertEqual(entry["InstallLocation"], INSTALLED)
        self.assertIsNone(self.entry(code, "/reg:64"))
        self.assertIsNotNone(self.shortcut(), "no Start-menu shortcut")

    def test_install_upgrade_and_uninstall(self):
        self.assertFalse(os.path.exists(unix(INSTALLED)), "the setup's test left its program")
        version = subprocess.run(["msiinfo", "export", MSI, "Property"], capture_output=True, text=True,
                                 check=True).stdout.split("ProductVersion\t", 1)[1].split("\n", 1)[0]
        code = product_code(MSI, version)
        # A new user: the setup's test started the program as this one.
        shutil.rmtree(unix(USER + "AppData\\Roaming\\Orvane Tickets"), ignore_errors=True)
        shared = os.path.join(root, "Shared Tickets & Co")
        os.makedirs(shared)
        self.msiexec("installing", "/i", MSI, "TEMPLATEFOLDER=" + wine.windows_path(shared))
        self.check_installed(PROGRAM_FOLDER, code, version)

        # The installed command line's first start takes the folder.
        began = time.monotonic()
        result = subprocess.run(["wine", INSTALLED + "orvane-tickets.exe", "create", "127.0.32.12"],
                                capture_output=True, timeout=PROCESS_LIMIT, cwd=root)
        say("the command line installed by the package took %.0f s" % (time.monotonic() - began))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode("utf-8").splitlines(),
                         ["127.0.32.12: 1 virtual printer tickets, 0 preset tickets in "
                          + wine.windows_path(shared) + "\\127.0.32.12"])
        config = unix(USER + "AppData\\Roaming\\Orvane Tickets\\Configuration\\Config.xml")
        with open(config, "rb") as saved:
            user_config = saved.read()

        # A newer package replaces it: one entry, in the 32-bit view.
        newer = newer_version(version)
        changed = changed_copy(PROGRAM_FOLDER, os.path.join(root, "newer", "OrvaneTickets"), newer)
        package, newer_code = newer_package(MSI, os.path.dirname(os.path.dirname(PROGRAM_FOLDER)), changed, newer,
                                            os.path.join(root, "OrvaneTickets-%s-win32.msi" % newer))
        self.msiexec("upgrading", "/i", package)
        self.check_installed(changed, newer_code, newer)
        self.assertIsNone(self.entry(code, "/reg:32"))

        self.msiexec("uninstalling", "/x", package)
        self.assertFalse(os.path.exists(unix(INSTALLED)))
        self.assertIsNone(self.entry(newer_code, "/reg:32"))
        self.assertIsNone(self.shortcut())
        with open(config, "rb") as saved:
            self.assertEqual(saved.read(), user_config)
        self.assertEqual(os.listdir(os.path.join(shared, "127.0.32.12")), ["VP_Night.jdf"])


if __name__ == "__main__":
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--program-folder", required=True)
    parser.add_argument("--setup", required=True)
    parser.add_argument("--msi", required=True)
    parser.add_argument("--abi-probe", required=True)
    parser.add_argument("--second-edition", required=True)
    parser.add_argument("--window-probe", required=True)
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--chroot", required=True)
    args, rest = parser.parse_known_args()
    PROGRAM_FOLDER, SETUP, MSI, ABI_PROBE = args.program_folder, args.setup, args.msi, args.abi_probe
    SECOND_EDITION, SIMULATOR, CHROOT = args.second_edition, args.simulator, args.chroot
    wine.PROBE = args.window_probe
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

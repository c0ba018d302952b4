"""The Windows setup program under Wine, in a fresh prefix with a home folder
of its own: installed silently, the installed program used through X11
against calvex-sim and from its command line, installed again over itself,
and uninstalled silently. What the setup writes is read from the prefix's
drive and registry; the program's windows through window_probe.exe, as in
test_windows_program. Wine's display comes from the environment
(scripts/windows-test)."""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import operator_session as session
import test_windows_program as wine

SETUP = None
SIMULATOR = None
PROGRAM_FOLDER = None  # the program folder the setup was made from
VERSION = None

PRODUCT = "Orvane Tickets"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane Tickets"
INSTALLED = "C:\\Program Files\\Orvane Tickets\\"
MARKER = "OrvaneTickets.installed"
# Wine names the profile after the Linux user.
USER_NAME = pwd.getpwuid(os.getuid()).pw_name
USER = "C:\\users\\%s\\" % USER_NAME

SERVERS = [
    {"address": "127.0.0.181", "name": "Setup Room", "devices": [], "login": session.LOGIN,
     "printers": [session.printer("Office"), session.printer("Café Flyer")],
     "presets": [session.preset("Booklet", "yes")]},
    {"address": "127.0.0.182", "name": "Night Room", "devices": [], "login": session.LOGIN,
     "printers": [session.printer("Night")], "presets": []},
]


def say(text):
    print("windows-setup: " + text, file=sys.stderr, flush=True)


def uninstall_entry(query, timeout):
    """The values by name of the uninstall entry that the reg query command
    lists, or None when the command finds none."""
    result = subprocess.run(query, capture_output=True, timeout=timeout)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.decode("utf-8", errors="replace").splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return values


def files_under(folder):
    """Every file below folder, by its path relative to it, with its bytes."""
    found = {}
    for current, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(current, name)
            with open(path, "rb") as content:
                found[os.path.relpath(path, folder)] = content.read()
    return found


def version_value(executable, key):
    """A text of the version record: its UTF-16 key, the key's terminator,
    padding to four bytes, then the value up to its terminator."""
    start = executable.find(key.encode("utf-16-le") + b"\0\0")
    if start < 0:
        return None
    start += 2 * len(key) + 2
    while executable[start:start + 2] == b"\0\0":
        start += 2
    end = start
    while executable[end:end + 2] != b"\0\0":
        end += 2
    return executable[start:end].decode("utf-16-le")


class WindowsSetupTest(wine.WineWindow, unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="orvane-wine-setup-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.fresh_prefix()
        self.simulator = session.Simulator(SIMULATOR, SERVERS, self.root)
        self.addCleanup(self.simulator.stop)

    def fresh_prefix(self):
        """A Wine prefix and a home folder of this test's own, so that Wine's
        Documents folder lies in it too."""
        saved = {name: os.environ.get(name) for name in ("WINEPREFIX", "HOME")}

        def restore():
            subprocess.run(["wineserver", "-k"], capture_output=True)
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value
        self.addCleanup(restore)
        os.environ["HOME"] = os.path.join(self.root, "home")
        os.environ["WINEPREFIX"] = os.path.join(self.root, "wine")
        os.makedirs(os.environ["HOME"])
        subprocess.run(["wineboot", "-i"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180,
                       check=True)

    def unix(self, path):
        """A path on the prefix's drive C: as Linux sees it."""
        self.assertTrue(path.startswith("C:\\"), path)
        return os.path.join(os.environ["WINEPREFIX"], "drive_c", *path[3:].rstrip("\\").split("\\"))

    def timed(self, what, command):
        start = time.monotonic()
        result = subprocess.run(command, capture_output=True, timeout=300)
        say("%s took %.1f s" % (what, time.monotonic() - start))
        self.assertEqual(result.returncode, 0, result.stderr)

    def registry(self):
        """The uninstall entry's values by name, or None when there is none."""
        return uninstall_entry(["wine", "reg", "query", UNINSTALL_KEY], 60)

    def shortcut(self):
        return self.unix("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Orvane Tickets.lnk")

    # --- the steps -----------------------------------------------------

    def check_installed_files(self):
        shipped = {path: content for path, content in files_under(PROGRAM_FOLDER).items()
                   if not path.endswith(".dll.a")}
        installed = files_under(self.unix(INSTALLED))
        self.assertEqual(sorted(installed), sorted(list(shipped) + [MARKER, "uninstall.exe"]))
        for path, content in shipped.items():
            self.assertEqual(installed[path], content, path)
        for program in (SETUP, self.unix(INSTALLED + "uninstall.exe")):
            with open(program, "rb") as executable:
                self.assert_version_record_and_icon(executable.read(), program)

    def assert_version_record_and_icon(self, executable, what):
        self.assertEqual(version_value(executable, "ProductName"), PRODUCT, what)
        self.assertEqual(version_value(executable, "FileVersion"), VERSION, what)
        self.assertEqual(version_value(executable, "ProductVersion"), VERSION, what)
        # The icon's images as the .ico file holds them.
        with open(os.path.join(session.SOURCE, "resources", "icon", "OrvaneTickets.ico"), "rb") as icon:
            ico = icon.read()
        count = int.from_bytes(ico[4:6], "little")
        for index in range(count):
            entry = ico[6 + 16 * index:6 + 16 * (index + 1)]
            size, offset = int.from_bytes(entry[8:12], "little"), int.from_bytes(entry[12:16], "little")
            self.assertTrue(ico[offset:offset + size] in executable, "%s: icon image %d" % (what, index))

    def check_shortcut_and_entry(self):
        with open(self.shortcut(), "rb") as link:
            target = (INSTALLED + "OrvaneTickets.exe")
            content = link.read()
            self.assertTrue(target.encode("utf-16-le") in content or target.encode("latin-1") in content)
        entry = self.registry()
        self.assertIsNotNone(entry, "no uninstall entry")
        self.assertEqual(entry["DisplayName"], PRODUCT)
        self.assertEqual(entry["DisplayVersion"], VERSION)
        self.assertEqual(entry["Publisher"], "The Orvane Tickets authors")
        self.assertEqual(entry["DisplayIcon"], '"%sOrvaneTickets.exe",0' % INSTALLED)
        self.assertEqual(entry["UninstallString"], '"%suninstall.exe"' % INSTALLED)
        self.assertEqual(entry["QuietUninstallString"], '"%suninstall.exe" /S' % INSTALLED)
        self.assertEqual(entry["InstallLocation"], INSTALLED.rstrip("\\"))
        size = sum(len(content) for content in files_under(self.unix(INSTALLED)).values())
        self.assertAlmostEqual(int(entry["EstimatedSize"], 16), size // 1024, delta=size // 1024 // 10 + 8)
        return entry

    def use_the_window(self):
        """Creates tickets in the installed window, from another working
        folder than the program's, and closes it."""
        self.program = InstalledProgram(INSTALLED + "OrvaneTickets.exe", self.root)
        self.start_window()
        templates = USER + "Documents\\JDF Templates\\"
        self.assertEqual(self.location().text, templates)
        layout = ("[info] Installed layout: configuration in " + USER + "AppData\\Roaming\\Orvane Tickets\\"
                  "Configuration\\, data in " + INSTALLED + "Configuration\\, templates in " + templates + "\r\n")

        def written_layout():
            messages = [line.split("] ", 2)[2] for line in self.program.log_lines()]
            return messages if layout in messages else None

        # The layout follows the start-up's own lines, once the window shows.
        start = session.wait_for("the layout in the log", written_layout, 30)
        self.assertEqual(start[0], "[debug] End InitLogging\r\n")
        self.assertEqual(start[start.index(layout) - 1], "[debug] End OrvaneTicketsApp::OnInit\r\n")
        text = self.create("127.0.0.181", "Information")
        self.assertEqual(text, "Virtual Printers & Presets retrieval is successful. JDF template is "
                               "successfully saved at \n \"" + templates + "127.0.0.181\"")
        self.assertEqual(sorted(os.listdir(self.unix(templates + "127.0.0.181"))),
                         ["Preset_Booklet.jdf", "VP_Café Flyer.jdf", "VP_Office.jdf"])
        self.close_program()
        with open(self.unix(USER + "AppData\\Roaming\\Orvane Tickets\\Configuration\\Config.xml"),
                  encoding="utf-8") as config:
            saved = config.read()
        self.assertIn("<JDFTemplateFolderPath>" + templates + "</JDFTemplateFolderPath>", saved)
        self.assertIn("<ServerPassword>" + session.PASSWORD + "</ServerPassword>", saved)

    def use_the_command_line(self):
        result = subprocess.run(["wine", INSTALLED + "orvane-tickets.exe", "create", "127.0.0.182"],
                                capture_output=True, timeout=120, cwd=self.root)
        self.assertEqual(result.returncode, 0, result.stderr)
        folder = USER + "Documents\\JDF Templates\\127.0.0.182"
        self.assertEqual(result.stdout.decode("utf-8").splitlines(),
                         ["127.0.0.182: 1 virtual printer tickets, 0 preset tickets in " + folder])
        self.assertEqual(os.listdir(self.unix(folder)), ["VP_Night.jdf"])

    def user_files(self):
        """The user's files of the program, by their paths below the profile."""
        found = {}
        for folder in ("AppData/Roaming/Orvane Tickets", "AppData/Local/Orvane Tickets",
                       "Documents/JDF Templates"):
            below = os.path.join(self.unix(USER), folder)
            for path, content in files_under(below).items():
                found[folder + "/" + path] = content
        return found

    def test_install_use_install_again_and_uninstall(self):
        self.timed("installing", ["wine", SETUP, "/S"])
        self.check_installed_files()
        self.check_shortcut_and_entry()
        program_files = files_under(self.unix(INSTALLED))

        self.use_the_window()
        self.use_the_command_line()
        self.assertEqual(files_under(self.unix(INSTALLED)), program_files,
                         "the program wrote into its installed folder")
        user_files = self.user_files()
        self.assertIn("AppData/Roaming/Orvane Tickets/Configuration/Config.xml", user_files)
        self.assertIn("AppData/Local/Orvane Tickets/Log/OrvaneTickets.log", user_files)

        # Installed again over itself: a damaged program file is replaced,
        # the users' files are kept as they are.
        master = self.unix(INSTALLED + "Configuration\\MasterJDFVP.xml")
        with open(master, "ab") as damaged:
            damaged.write(b"damaged")
        self.timed("installing again", ["wine", SETUP, "/S"])
        self.assertEqual(files_under(self.unix(INSTALLED)), program_files)
        self.assertEqual(self.user_files(), user_files)
        self.check_shortcut_and_entry()

        # What the uninstall entry says to run; the uninstaller copies
        # itself away and returns at once, so its work is waited for. A file
        # someone put into the program folder stays, and with it the folder.
        kept = os.path.join(self.unix(INSTALLED + "Configuration"), "notes.txt")
        with open(kept, "w") as notes:
            notes.write("the administrator's")
        quiet = self.registry()["QuietUninstallString"]
        uninstaller, switch = quiet[1:].split('" ')
        start = time.monotonic()
        subprocess.run(["wine", uninstaller, switch], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=120, check=True)
        session.wait_for("the uninstaller to finish", lambda: self.registry() is None, 120)
        say("uninstalling took %.1f s" % (time.monotonic() - start))
        self.assertEqual(list(files_under(self.unix(INSTALLED))), ["Configuration/notes.txt"])
        self.assertFalse(os.path.exists(self.shortcut()))
        self.assertEqual(self.user_files(), user_files)


class InstalledProgram:
    """The installed program, started as the Start menu would but from
    another working folder, so that nothing depends on it."""

    def __init__(self, executable, root):
        self.executable = executable
        self.root = root
        self.processes = []

    def start(self):
        with open(os.path.join(self.root, "wine-%d.txt" % len(self.processes)), "w") as output:
            process = subprocess.Popen(["wine", self.executable], cwd=self.root,
                                       stdout=output, stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def log_lines(self):
        path = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", USER_NAME,
                            "AppData", "Local", "Orvane Tickets", "Log", "OrvaneTickets.log")
        with open(path, "rb") as log:
            return log.read().decode("utf-8").splitlines(keepends=True)


if __name__ == "__main__":
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--setup", required=True)
    parser.add_argument("--program-folder", required=True)
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--version", required=True)
    args, rest = parser.parse_known_args()
    SETUP, PROGRAM_FOLDER, SIMULATOR = args.setup, args.program_folder, args.simulator
    VERSION = args.version
    wine.PROBE = args.probe
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

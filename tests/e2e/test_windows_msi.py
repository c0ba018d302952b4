"""The 64-bit Windows Installer package under Wine, in a fresh prefix with a
home folder of its own: its tables read with msiinfo, installed silently by
msiexec with TEMPLATEFOLDER, the installed command line run against
calvex-sim, installed again, replaced by a newer package made from the same
source, and uninstalled silently. What msiexec writes is read from the
prefix's drive and registry. Wine's display comes from the environment
(scripts/windows-test)."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

import operator_session as session
import test_windows_program as wine
from test_windows_setup import files_under, uninstall_entry, USER, MARKER

MSI = None
PROGRAM_FOLDER = None  # the program folder the package was made from
BUILD = None  # the build folder, with the package's source in setup/
SIMULATOR = None
VERSION = None

INSTALLED = "C:\\Program Files\\Orvane Tickets\\"
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PUBLISHER = "The Orvane Tickets authors"
# A folder that needs escaping in Config.xml and lies beyond ASCII.
SHARED_FOLDER = "Tickets & Co Café"

SERVERS = [
    {"address": "127.0.0.191", "name": "Package Room", "devices": [], "login": session.LOGIN,
     "printers": [session.printer("Night")], "presets": []},
]


def say(text):
    print("windows-msi: " + text, file=sys.stderr, flush=True)


def table(package, name):
    """The rows of one of the package's tables, as msiinfo exports them
    (after the three header lines), each a list of its columns."""
    exported = subprocess.run(["msiinfo", "export", package, name], capture_output=True, check=True,
                              text=True).stdout
    return [line.split("\t") for line in exported.splitlines()[3:]]


def properties(package):
    return {row[0]: row[1] for row in table(package, "Property")}


def newer_version(version):
    parts = version.split(".")
    return ".".join(parts[:-1] + [str(int(parts[-1]) + 1)])


def platform(package):
    """The platform of the package's summary: "x64" or "Intel"."""
    summary = subprocess.run(["msiinfo", "suminfo", package], capture_output=True, text=True, check=True).stdout
    return summary.split("Template: ", 1)[1].split(";", 1)[0]


def product_code(package, version):
    """The ProductCode of a version: a name-based UUID of the version in the
    edition's UpgradeCode, as packaging/windows/CMakeLists.txt makes it."""
    return "{%s}" % str(uuid.uuid5(uuid.UUID(properties(package)["UpgradeCode"]), version)).upper()


def newer_package(package, build, folder, version, output):
    """A package of another version, made with wixl from the build's source
    as scripts/build-windows makes package, from the program folder folder;
    its file and ProductCode."""
    code = product_code(package, version)
    build = os.path.abspath(build)
    source = os.path.join(build, "setup", "msi")
    win64 = platform(package) == "x64"
    result = subprocess.run(["wixl", "-a", "x64" if win64 else "x86", "-D", "Win64=" + ("yes" if win64 else "no"),
                             "-D", "ProgramFolder=" + os.path.relpath(os.path.abspath(folder), source), "-D", "Version=" + version,
                             "-D", "ProductCode=" + code[1:-1], "-o", output, "OrvaneTickets.wxs",
                             os.path.join(build, "setup", "files", "msi-files.wxs")],
                            cwd=source, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return output, code


def changed_copy(folder, copy, version):
    """A copy of the program folder with a master file changed, as a newer
    build's would be."""
    shutil.copytree(folder, copy)
    with open(os.path.join(copy, "Configuration", "MasterJDFVP.xml"), "a", encoding="utf-8") as master:
        master.write("<!-- %s -->\n" % version)
    return copy


class WindowsInstallerTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="orvane-wine-msi-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.fresh_prefix()
        self.simulator = session.Simulator(SIMULATOR, SERVERS, self.root)
        self.addCleanup(self.simulator.stop)

    def fresh_prefix(self):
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
        self.assertTrue(path.startswith("C:\\"), path)
        return os.path.join(os.environ["WINEPREFIX"], "drive_c", *path[3:].rstrip("\\").split("\\"))

    def msiexec(self, what, *arguments, refused=False):
        """msiexec with its verbose log, which is shown when it does not end
        as expected: done, or refused with the installer's fatal error."""
        log = os.path.join(self.root, "%s.log" % what.replace(" ", "-"))
        start = time.monotonic()
        result = subprocess.run(["wine", "msiexec", *arguments, "/qn", "/l*v", wine.windows_path(log)],
                                capture_output=True, timeout=300)
        say("%s took %.1f s" % (what, time.monotonic() - start))
        with open(log, "rb") as text:
            content = text.read()
        # Wine writes the log in the system's code page.
        logged = content.decode("cp1252", errors="replace")
        if (result.returncode != 0) != refused:
            sys.stderr.write(logged[-4000:])
        # ERROR_INSTALL_FAILURE, as far as a Linux exit status holds it.
        self.assertEqual(result.returncode, 1603 % 256 if refused else 0, what)
        return logged

    def entries(self):
        """The uninstall entries of the program in the 64-bit view, by key."""
        listed = subprocess.run(["wine", "reg", "query", UNINSTALL, "/reg:64"], capture_output=True,
                                timeout=60, text=True, errors="replace").stdout.split()
        found = {}
        for key in listed:
            if key.startswith("HKEY_LOCAL_MACHINE"):
                values = uninstall_entry(["wine", "reg", "query", key, "/reg:64"], 60)
                if values and values.get("DisplayName") == "Orvane Tickets":
                    found[key.rsplit("\\", 1)[1]] = values
        return found

    def shortcut(self):
        """The Start-menu shortcut, in the menu of all users or, where Wine
        puts it, of the user."""
        for menu in ("C:\\ProgramData\\", USER + "AppData\\Roaming\\"):
            path = self.unix(menu + "Microsoft\\Windows\\Start Menu\\Programs\\Orvane Tickets.lnk")
            if os.path.exists(path):
                return path
        return None

    def user_files(self):
        found = {}
        for folder in ("AppData/Roaming/Orvane Tickets", "AppData/Local/Orvane Tickets"):
            for path, content in files_under(os.path.join(self.unix(USER), folder)).items():
                found[folder + "/" + path] = content
        return found

    # --- the steps -----------------------------------------------------

    def check_tables(self):
        values = properties(MSI)
        self.assertEqual(values["ProductName"], "Orvane Tickets")
        self.assertEqual(values["ProductVersion"], VERSION)
        self.assertEqual(values["Manufacturer"], PUBLISHER)
        self.assertEqual(values["ALLUSERS"], "1")
        self.assertEqual(values["ARPPRODUCTICON"], "OrvaneTickets.ico")
        # A new ProductCode for each version, from the edition's UpgradeCode.
        self.assertEqual(values["ProductCode"], product_code(MSI, VERSION))
        self.assertEqual(platform(MSI), "x64")
        # Every shipped file and the marker, each a 64-bit component.
        shipped = [path for path in files_under(PROGRAM_FOLDER) if not path.endswith(".dll.a")]
        files = table(MSI, "File")
        self.assertEqual(sorted(row[2].split("|")[-1] for row in files),
                         sorted([os.path.basename(path) for path in shipped] + [MARKER]))
        for row in table(MSI, "Component"):
            self.assertTrue(int(row[3]) & 256, row)
        # The major upgrade: older versions of the edition are removed.
        upgrades = {row[6]: row for row in table(MSI, "Upgrade")}
        self.assertEqual(upgrades["WIX_UPGRADE_DETECTED"][0], values["UpgradeCode"])
        self.assertEqual(upgrades["WIX_UPGRADE_DETECTED"][2], VERSION)
        sequence = {row[0]: row for row in table(MSI, "InstallExecuteSequence")}
        self.assertIn("RemoveExistingProducts", sequence)
        # Installed again, it repairs every file (Wine's msiexec does so by
        # itself; Windows only when asked, which the package does), before
        # costing starts.
        actions = {row[0]: row for row in table(MSI, "CustomAction")}
        self.assertEqual(actions["RepairAll"][2:4], ["REINSTALL", "ALL"])
        self.assertEqual(actions["RepairEveryFile"][2:4], ["REINSTALLMODE", "amus"])
        self.assertLess(int(sequence["RepairEveryFile"][2]), int(sequence["CostInitialize"][2]))
        self.assertEqual(sequence["RepairAll"][1], "Installed AND NOT REMOVE AND NOT REINSTALL")

    def check_installed(self, package_folder, product_code, version):
        shipped = {path: content for path, content in files_under(package_folder).items()
                   if not path.endswith(".dll.a")}
        installed = files_under(self.unix(INSTALLED))
        self.assertEqual(sorted(installed), sorted(list(shipped) + [MARKER]))
        for path, content in shipped.items():
            if path != "Configuration/Config.xml":
                self.assertEqual(installed[path], content, path)
        self.assertIsNotNone(self.shortcut(), "no Start-menu shortcut")
        with open(self.shortcut(), "rb") as link:
            target = INSTALLED + "OrvaneTickets.exe"
            content = link.read()
            self.assertTrue(target.encode("utf-16-le") in content or target.encode("latin-1") in content)
        entries = self.entries()
        self.assertEqual(list(entries), [product_code], "one entry in the list of installed programs")
        entry = entries[product_code]
        self.assertEqual(entry["DisplayVersion"], version)
        self.assertEqual(entry["Publisher"], PUBLISHER)
        self.assertEqual(entry["InstallLocation"], INSTALLED)
        self.assertEqual(entry["UninstallString"], "MsiExec.exe /X" + product_code)
        # Not in the 32-bit view, which is the 32-bit edition's.
        self.assertIsNone(uninstall_entry(["wine", "reg", "query", UNINSTALL + "\\" + product_code, "/reg:32"],
                                          60))
        # The icon of the entry, as the installer keeps it.
        with open(os.path.join(session.SOURCE, "resources", "icon", "OrvaneTickets.ico"), "rb") as icon:
            with open(self.unix("C:\\windows\\Installer\\%s\\OrvaneTickets.ico" % product_code), "rb") as kept:
                self.assertEqual(kept.read(), icon.read())

    def use_the_command_line(self, shared):
        """The installed command line's first start copies the installed
        Config.xml with the administrator's folder, where its tickets go."""
        result = subprocess.run(["wine", INSTALLED + "orvane-tickets.exe", "create", "127.0.0.191"],
                                capture_output=True, timeout=120, cwd=self.root)
        self.assertEqual(result.returncode, 0, result.stderr)
        folder = wine.windows_path(shared) + "\\127.0.0.191"
        self.assertEqual(result.stdout.decode("utf-8").splitlines(),
                         ["127.0.0.191: 1 virtual printer tickets, 0 preset tickets in " + folder])
        self.assertEqual(os.listdir(os.path.join(shared, "127.0.0.191")), ["VP_Night.jdf"])

    def test_install_again_upgrade_and_uninstall(self):
        self.check_tables()
        product_code = properties(MSI)["ProductCode"]
        shared = os.path.join(self.root, SHARED_FOLDER)
        os.makedirs(shared)
        self.msiexec("installing", "/i", MSI, "TEMPLATEFOLDER=" + wine.windows_path(shared))
        self.check_installed(PROGRAM_FOLDER, product_code, VERSION)
        with open(self.unix(INSTALLED + "Configuration\\Config.xml"), encoding="utf-8") as config:
            escaped = wine.windows_path(shared).replace("&", "&amp;").replace("\u00e9", "&#233;")
            self.assertIn("<JDFTemplateFolderPath>" + escaped + "</JDFTemplateFolderPath>", config.read())
        self.use_the_command_line(shared)
        user_files = self.user_files()
        self.assertIn("AppData/Roaming/Orvane Tickets/Configuration/Config.xml", user_files)
        self.assertIn("AppData/Local/Orvane Tickets/Log/OrvaneTickets.log", user_files)

        # The same package again repairs: a damaged program file is put
        # back; still one entry.
        master = self.unix(INSTALLED + "Configuration\\MasterJDFVP.xml")
        with open(master, "ab") as damaged:
            damaged.write(b"damaged")
        os.remove(self.unix(INSTALLED + "nexilo10.dll"))
        self.msiexec("installing again", "/i", MSI)
        self.check_installed(PROGRAM_FOLDER, product_code, VERSION)

        # A newer package replaces it: one entry, of the newer version, and
        # the newer files; the user's files stay as they are.
        newer = newer_version(VERSION)
        changed = changed_copy(PROGRAM_FOLDER, os.path.join(self.root, "newer", "OrvaneTickets"), newer)
        package, newer_code = newer_package(MSI, BUILD, changed, newer,
                                            os.path.join(self.root, "OrvaneTickets-%s-win64.msi" % newer))
        self.assertNotEqual(newer_code, product_code)
        self.msiexec("upgrading", "/i", package)
        self.check_installed(changed, newer_code, newer)
        self.assertEqual(self.user_files(), user_files)

        # The older package over the newer one is refused, and changes nothing.
        installed = files_under(self.unix(INSTALLED))
        logged = self.msiexec("downgrading", "/i", MSI, refused=True)
        # Refused by the launch condition on the newer product it found.
        self.assertIn("WIX_DOWNGRADE_DETECTED = " + newer_code, logged)
        self.assertEqual(files_under(self.unix(INSTALLED)), installed)
        self.assertEqual(list(self.entries()), [newer_code])

        # Without TEMPLATEFOLDER the installed Config.xml is the delivered one.
        with open(self.unix(INSTALLED + "Configuration\\Config.xml"), "rb") as config:
            with open(os.path.join(changed, "Configuration", "Config.xml"), "rb") as delivered:
                self.assertEqual(config.read(), delivered.read())

        self.msiexec("uninstalling", "/x", package)
        self.assertFalse(os.path.exists(self.unix(INSTALLED)))
        self.assertIsNone(self.shortcut())
        self.assertEqual(self.entries(), {})
        self.assertEqual(self.user_files(), user_files)
        self.assertEqual(os.listdir(os.path.join(shared, "127.0.0.191")), ["VP_Night.jdf"])

        # A folder that cannot be used is written as given, and the program
        # tells it to a new user as any other unusable folder.
        shutil.rmtree(self.unix(USER + "AppData\\Roaming\\Orvane Tickets"))
        missing = os.path.join(self.root, "missing", "tickets")
        self.msiexec("installing with a missing folder", "/i", MSI, "TEMPLATEFOLDER=" + wine.windows_path(missing))
        result = subprocess.run(["wine", INSTALLED + "orvane-tickets.exe", "create", "127.0.0.191"],
                                capture_output=True, timeout=120, cwd=self.root)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode("utf-8").splitlines(),
                         ["127.0.0.191: Unable to save JDF templates at ",
                          ' "%s\\127.0.0.191". Please check the JDF Ticket Template Location.'
                          % wine.windows_path(missing)])
        self.assertFalse(os.path.exists(missing))
        self.msiexec("uninstalling again", "/x", MSI)


if __name__ == "__main__":
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--msi", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--version", required=True)
    args, rest = parser.parse_known_args()
    MSI, BUILD, SIMULATOR, VERSION = args.msi, args.build, args.simulator, args.version
    PROGRAM_FOLDER = os.path.join(BUILD, "dist", "OrvaneTickets")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

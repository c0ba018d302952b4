"""A copied program folder that its user cannot write (a read-only share, a
folder of another user): the command line, run as an unprivileged user,
reads the masters and the first Config.xml where they are, writes its
configuration, log and tickets in the user's folders, and leaves the
program folder as it was. Root may write anywhere, so the program runs as
"nobody" when the test runs as root."""

import os
import pwd
import shutil
import stat
import subprocess
import tempfile
import unittest

import operator_session as session

PROGRAM = None
SIMULATOR = None
SERVER = "127.0.0.122"
SERVERS = [{"address": SERVER, "name": "Read-only", "devices": ["Halden 9100"], "login": session.LOGIN,
            "printers": [session.printer("Office")], "presets": [session.preset("Booklet", "yes")]}]


def tree(folder):
    """Every path below folder with its size and mode."""
    entries = {}
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(parent, name)
            status = os.lstat(path)
            entries[os.path.relpath(path, folder)] = (status.st_size, status.st_mode)
    return entries


class ReadOnlyProgramFolderTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="orvane-read-only-")
        os.chmod(self.root, 0o755)
        self.program = os.path.join(self.root, "program")
        built = os.path.dirname(os.path.abspath(PROGRAM))
        os.makedirs(os.path.join(self.program, "Configuration"))
        shutil.copy2(PROGRAM, self.program)
        session.copy_access_libraries(built, self.program)
        for master in ("MasterJDFVP.xml", "MasterJDFPreset.xml"):
            shutil.copy2(os.path.join(built, "Configuration", master), os.path.join(self.program, "Configuration"))
        shutil.copy2(os.path.join(session.SOURCE, "Configuration", "Config.xml"),
                     os.path.join(self.program, "Configuration"))
        for parent, folders, files in os.walk(self.program):
            os.chmod(parent, 0o555)
            for name in files:
                path = os.path.join(parent, name)
                os.chmod(path, stat.S_IMODE(os.stat(path).st_mode) & ~0o222)
        self.delivered = tree(self.program)

        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.as_user = []
        if os.getuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.home, nobody.pw_uid, nobody.pw_gid)
            self.as_user = ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid, "--clear-groups"]
        self.env = {name: value for name, value in os.environ.items() if not name.startswith("XDG_")}
        self.env["HOME"] = self.home
        self.simulator = session.Simulator(SIMULATOR, SERVERS, self.root)

    def tearDown(self):
        self.simulator.stop()
        for parent, folders, files in os.walk(self.program):
            os.chmod(parent, 0o755)
        shutil.rmtree(self.root, ignore_errors=True)

    def test_create_writes_into_the_users_folders(self):
        result = subprocess.run(self.as_user + [os.path.join(self.program, os.path.basename(PROGRAM)),
                                                "create", SERVER],
                                capture_output=True, text=True, env=self.env, cwd=self.home, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        written = result.stdout.rstrip("\n").split(" in ", 1)[-1]
        self.assertEqual(result.stdout, "%s: 1 virtual printer tickets, 1 preset tickets in %s\n" % (SERVER, written))
        self.assertTrue(written.startswith(self.home + "/") and written.endswith("/JDF Templates/" + SERVER),
                        written)
        self.assertEqual(sorted(os.listdir(written)), ["Preset_Booklet.jdf", "VP_Office.jdf"])

        config_folder = os.path.join(self.home, ".config", "orvane-tickets")
        with open(os.path.join(config_folder, "Config.xml"), encoding="utf-8") as config:
            self.assertIn(session.PASSWORD, config.read())
        self.assertEqual(stat.S_IMODE(os.stat(config_folder).st_mode), 0o700)

        with open(os.path.join(self.home, ".local", "state", "orvane-tickets", "Log", "OrvaneTickets.log"),
                  encoding="utf-8") as log:
            text = log.read()
        self.assertIn("[info] Portable layout in a folder this user cannot write: data in %s/Configuration/, "
                      "configuration in %s/, templates in %s/" % (self.program, config_folder,
                                                                   os.path.dirname(written)), text)
        self.assertEqual(tree(self.program), self.delivered)


if __name__ == "__main__":
    session.run_tests()

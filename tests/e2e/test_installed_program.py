"""The program as installed with cmake --install into a read-only prefix:
the window starts and closes, the command line writes tickets against
calvex-sim, and every file the user owns lands in the user's folders (XDG
configuration and state, the documents folder) while the installed tree
stays as it was installed."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

import operator_session as session

PROGRAM = None
SIMULATOR = None
SERVER = "127.0.0.121"
SERVERS = [{"address": SERVER, "name": "Installed", "devices": ["Halden 9100"], "login": session.LOGIN,
            "printers": [session.printer("Office")], "presets": [session.preset("Booklet", "yes")]}]


def snapshot(tree):
    """Every path below tree with its size, modification time and mode."""
    entries = {}
    for folder, folders, files in os.walk(tree):
        for name in folders + files:
            path = os.path.join(folder, name)
            status = os.lstat(path)
            entries[os.path.relpath(path, tree)] = (status.st_size, status.st_mtime_ns, status.st_mode)
    return entries


def set_writable(tree, writable):
    for folder, _, files in os.walk(tree):
        for path in [folder] + [os.path.join(folder, name) for name in files]:
            mode = os.lstat(path).st_mode
            os.chmod(path, mode | stat.S_IWUSR if writable else mode & ~0o222)


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class InstalledProgramTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="orvane-installed-")
        self.prefix = os.path.join(self.root, "prefix")
        build = os.path.dirname(os.path.abspath(PROGRAM))
        subprocess.run([os.environ.get("CMAKE_COMMAND", "cmake"), "--install", build, "--prefix", self.prefix],
                       check=True, stdout=subprocess.DEVNULL)
        set_writable(self.prefix, False)
        self.installed = snapshot(self.prefix)
        # A user with every XDG folder of its own, and a documents folder
        # that is not the default one, as xdg-user-dirs records it.
        self.home = os.path.join(self.root, "home")
        self.config_home = os.path.join(self.root, "config")
        self.state_home = os.path.join(self.root, "state")
        self.documents = os.path.join(self.home, "Papers")
        self.work = os.path.join(self.root, "work")
        for folder in (self.documents, self.config_home, self.work):
            os.makedirs(folder)
        with open(os.path.join(self.config_home, "user-dirs.dirs"), "w") as dirs:
            dirs.write('XDG_DOCUMENTS_DIR="$HOME/Papers"\n')
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.config_home,
                        XDG_STATE_HOME=self.state_home)
        self.simulator = session.Simulator(SIMULATOR, SERVERS, self.root)
        self.processes = []
        self.output = open(os.path.join(self.root, "program-output.txt"), "w")

    def tearDown(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.simulator.stop()
        self.output.close()
        set_writable(self.prefix, True)
        shutil.rmtree(self.root, ignore_errors=True)

    def installed_file(self, *parts):
        return os.path.join(self.prefix, *parts)

    def read_log(self):
        path = os.path.join(self.state_home, "orvane-tickets", "Log", "OrvaneTickets.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def start_and_close_window(self):
        process = subprocess.Popen([self.installed_file("bin", "OrvaneTickets")], cwd=self.work, env=self.env,
                                   stdout=self.output, stderr=subprocess.STDOUT)
        self.processes.append(process)
        session.wait_for("the program's start", lambda: "End OrvaneTicketsApp::OnInit" in self.read_log())
        windows = session.Windows()
        window = session.wait_for("main dialog", lambda: windows.find("Orvane Tickets"))
        windows.close(window)
        self.assertEqual(process.wait(timeout=30), 0)

    def test_user_files_go_to_the_users_folders(self):
        templates = os.path.join(self.documents, "JDF Templates") + "/"
        self.start_and_close_window()

        # Config.xml: the delivered one, private, and remembering the
        # default template folder when the window closed.
        config_folder = os.path.join(self.config_home, "orvane-tickets")
        config = os.path.join(config_folder, "Config.xml")
        self.assertEqual(mode(config_folder), 0o700)
        self.assertEqual(mode(config), 0o600)
        with open(config, encoding="utf-8") as text:
            saved = text.read()
        self.assertIn("<JDFTemplateFolderPath>%s<" % templates, saved)
        self.assertIn(session.PASSWORD, saved)

        log = self.read_log()
        self.assertIn("[info] Installed layout: configuration in %s/, data in %s/, templates in %s"
                      % (config_folder, self.installed_file("share", "orvane-tickets"), templates), log)
        self.assertNotIn(session.PASSWORD, log)

        # The command line takes the same layout: the user's password and
        # the remembered folder.
        result = subprocess.run([self.installed_file("bin", "orvane-tickets"), "create", SERVER],
                                capture_output=True, text=True, env=self.env, cwd=self.work, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "%s: 1 virtual printer tickets, 1 preset tickets in %s%s\n"
                         % (SERVER, templates, SERVER))
        self.assertEqual(sorted(os.listdir(templates + SERVER)), ["Preset_Booklet.jdf", "VP_Office.jdf"])
        self.assertIn("[debug] Start CommandLine::Create", self.read_log())

        self.assertEqual(snapshot(self.prefix), self.installed)
        self.assertEqual(os.listdir(self.work), [])
        # Beside the documents only the single-instance lock.
        self.assertEqual([name for name in os.listdir(self.home) if name != "Papers" and "OrvaneTickets" not in name],
                         [])

    def test_command_line_alone_prepares_the_users_folders(self):
        result = subprocess.run([self.installed_file("bin", "orvane-tickets"), "create", SERVER],
                                capture_output=True, text=True, env=self.env, cwd=self.work, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        folder = os.path.join(self.documents, "JDF Templates", SERVER)
        self.assertEqual(sorted(os.listdir(folder)), ["Preset_Booklet.jdf", "VP_Office.jdf"])
        self.assertEqual(mode(os.path.join(self.config_home, "orvane-tickets", "Config.xml")), 0o600)
        self.assertIn("[info] Installed layout:", self.read_log())
        self.assertEqual(snapshot(self.prefix), self.installed)


if __name__ == "__main__":
    session.run_tests()

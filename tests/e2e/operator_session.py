"""Drives the real program as an operator would: a program folder of its own,
its windows found through X11 and the accessibility interface, every wait
bounded in time."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from Xlib import X, Xatom, display, protocol

STEP = 0.1
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


# The password of the delivered Config.xml, and calvex-sim's data for a
# server that takes it.
PASSWORD = "7d3a95c0e1b84f26a9c05d17e4b2f83c"
LOGIN = {"user": "admin", "client": "JDF_client", "password": PASSWORD}


def printer(name, hidden=False):
    return {"name": name, "hidden": hidden, "attributes": {"printer-state": "idle"}}


def preset(name, public):
    return {"name": name, "attributes": {"is public?": public}}


def wait_for(what, condition, timeout=30.0):
    """Polls condition until it returns something true; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(STEP)


def read_terminal(controller):
    """Everything a pseudo-terminal showed until its process closed it;
    closes the controller's end."""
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
    return shown


# The access libraries that the programs load from their own folder.
ACCESS_LIBRARIES = ("libnexilo10.so", "libnexilo_zelm.so")


def copy_access_libraries(built, folder):
    """Copies the access libraries of the program folder built into folder."""
    for library in ACCESS_LIBRARIES:
        shutil.copy2(os.path.join(built, library), folder)


class Program:
    """A copy of the built program folder in a temporary place, with the
    delivered Config.xml, without a Log folder, and with a home folder of its
    own for the single-instance lock."""

    def __init__(self, executable):
        self.root = tempfile.mkdtemp(prefix="orvane-e2e-")
        self.folder = os.path.join(self.root, "program")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        built = os.path.dirname(os.path.abspath(executable))
        os.makedirs(self.folder)
        shutil.copy2(executable, self.folder)
        copy_access_libraries(built, self.folder)
        shutil.copytree(os.path.join(built, "Configuration"),
                        os.path.join(self.folder, "Configuration"))
        shutil.copy2(os.path.join(SOURCE, "Configuration", "Config.xml"),
                     os.path.join(self.folder, "Configuration"))
        shutil.copy2(os.path.join(built, "OrvaneTickets.bmp"), self.folder)
        os.makedirs(os.path.join(self.folder, "JDF"))
        self.executable = os.path.join(self.folder, os.path.basename(executable))
        self.processes = []

    @property
    def log_path(self):
        return os.path.join(self.folder, "Log", "OrvaneTickets.log")

    def start(self, cwd=None):
        """Starts the program, by default from its own folder."""
        env = dict(os.environ, HOME=self.home)
        output = open(os.path.join(self.root, "output-%d.txt" % len(self.processes)), "w")
        process = subprocess.Popen([self.executable], cwd=cwd or self.folder, env=env,
                                   stdout=output, stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def log_messages(self):
        """The log's lines without their time and thread columns."""
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return [line.rstrip("\n").split("] ", 2)[2] for line in log]

    def wait_for_log(self, message, timeout=30.0):
        wait_for("log line " + message, lambda: message in self.log_messages(), timeout)

    def cleanup(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(self.root, ignore_errors=True)


class Windows:
    """Top-level X11 windows, found by title and closed politely."""

    def __init__(self):
        self.display = display.Display()
        self.root = self.display.screen().root
        self.wm_name = self.display.intern_atom("_NET_WM_NAME")
        self.utf8 = self.display.intern_atom("UTF8_STRING")
        self.protocols = self.display.intern_atom("WM_PROTOCOLS")
        self.delete = self.display.intern_atom("WM_DELETE_WINDOW")

    def _title(self, window):
        try:
            prop = window.get_full_property(self.wm_name, self.utf8)
            if prop:
                return prop.value.decode("utf-8", "replace")
            return window.get_wm_name()
        except Exception:  # the window went away while we looked
            return None

    def _all(self, window):
        try:
            children = window.query_tree().children
        except Exception:
            return
        for child in children:
            yield child
            yield from self._all(child)

    def find(self, title):
        for window in self._all(self.root):
            if self._title(window) == title:
                try:
                    if window.get_attributes().map_state == X.IsViewable:
                        return window
                except Exception:
                    continue
        return None

    def find_sized(self, width, height, slack=4):
        """A shown window about this size (a border may add a few pixels)."""
        for window in self._all(self.root):
            try:
                if window.get_attributes().map_state != X.IsViewable:
                    continue
                geometry = window.get_geometry()
            except Exception:  # the window went away while we looked
                continue
            if 0 <= geometry.width - width <= slack and 0 <= geometry.height - height <= slack:
                return window
        return None

    def close(self, window):
        """Asks the window to close, as the close box does."""
        event = protocol.event.ClientMessage(window=window, client_type=self.protocols,
                                             data=(32, [self.delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event)
        self.display.flush()


def accessible_apps(name):
    """Every running application with this accessible name."""
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    apps = (desktop.getChildAtIndex(index) for index in range(desktop.childCount))
    return [app for app in apps if app is not None and app.name == name]


def descendants(node):
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find_alert(app_name, timeout=30.0):
    """The first message box ("alert") that an application of this name shows."""
    import pyatspi

    def find():
        for app in accessible_apps(app_name):
            for node in descendants(app):
                if node.getRole() == pyatspi.ROLE_ALERT:
                    return node
        return None

    return wait_for("a message box", find, timeout)


def alert_texts(alert):
    import pyatspi
    return [node.name for node in descendants(alert)
            if node.getRole() == pyatspi.ROLE_LABEL and node.name]


def press(node, label):
    """Presses a push button inside node by its label."""
    import pyatspi
    for child in descendants(node):
        if child.getRole() == pyatspi.ROLE_PUSH_BUTTON and child.name == label:
            action = child.queryAction()
            for index in range(action.nActions):
                if action.getName(index) == "click":
                    action.doAction(index)
                    return
    raise AssertionError("no button " + label)


def find_role(node, role, name=None):
    """Every descendant with this role (and name, when given), in tree order."""
    return [child for child in descendants(node)
            if child.getRole() == role and (name is None or child.name == name)]


def main_window(app_name, title, timeout=30.0):
    """The accessible frame of a top-level window of the application."""
    import pyatspi

    def find():
        for app in accessible_apps(app_name):
            for index in range(app.childCount):
                window = app.getChildAtIndex(index)
                if window is not None and window.name == title and window.getRole() in (
                        pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME):
                    return window
        return None

    return wait_for("window " + title, find, timeout)


def centre(node):
    import pyatspi
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x + extents.width // 2, extents.y + extents.height // 2


class Input:
    """Real pointer and keyboard input through the X server (XTest)."""

    def __init__(self, windows):
        from Xlib.ext import xtest
        self.xtest = xtest
        self.display = windows.display

    def click(self, node):
        self.click_at(*centre(node))

    def click_at(self, x, y):
        self.xtest.fake_input(self.display, X.MotionNotify, x=x, y=y)
        self.xtest.fake_input(self.display, X.ButtonPress, 1)
        self.xtest.fake_input(self.display, X.ButtonRelease, 1)
        self.display.sync()

    def key(self, name):
        """Presses and releases one key by its X keysym name ("Tab", "Return")."""
        from Xlib import XK
        keycode = self.display.keysym_to_keycode(XK.string_to_keysym(name))
        self.xtest.fake_input(self.display, X.KeyPress, keycode)
        self.xtest.fake_input(self.display, X.KeyRelease, keycode)
        self.display.sync()

    def type(self, text):
        from Xlib import XK
        names = {".": "period", " ": "space", "-": "minus"}
        for character in text:
            keysym = XK.string_to_keysym(names.get(character, character))
            keycode = self.display.keysym_to_keycode(keysym)
            self.xtest.fake_input(self.display, X.KeyPress, keycode)
            self.xtest.fake_input(self.display, X.KeyRelease, keycode)
        self.display.sync()


class Simulator:
    """calvex-sim serving the servers of a data file, stopped with SIGTERM."""

    def __init__(self, executable, servers, folder):
        import json
        data = os.path.join(folder, "servers.json")
        with open(data, "w", encoding="utf-8") as out:
            json.dump({"servers": servers}, out, ensure_ascii=False)
        self.output = open(os.path.join(folder, "calvex-sim.txt"), "w+")
        self.process = subprocess.Popen([executable, data], stdout=self.output,
                                        stderr=subprocess.STDOUT)
        wait_for("calvex-sim to listen", self._ready, 10)

    def _ready(self):
        if self.process.poll() is not None:
            raise AssertionError("calvex-sim ended with %d" % self.process.returncode)
        with open(self.output.name) as output:
            return "calvex-sim: ready" in output.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        self.output.close()


def wait_for_label(dialog, text, timeout=30):
    """Waits until the dialog shows a label with this text (a status)."""
    import pyatspi
    wait_for("the label " + text, lambda: find_role(dialog, pyatspi.ROLE_LABEL, text), timeout)


class OperatorAtTheWindow:
    """Mixed into a TestCase: the program started from a folder of its own
    against calvex-sim serving servers, its main window found, and what an
    operator does there with more than one step."""

    def start_program(self, program, simulator, servers):
        import pyatspi
        self.program = Program(program)
        self.addCleanup(self.program.cleanup)
        self.simulator = Simulator(simulator, servers, self.program.root)
        self.addCleanup(self.simulator.stop)
        self.windows = Windows()
        self.input = Input(self.windows)
        self.process = self.program.start()
        self.program.wait_for_log("[debug] End OrvaneTicketsApp::OnInit")
        self.main = main_window("OrvaneTickets", "Orvane Tickets")
        self.server_field = find_role(self.main, pyatspi.ROLE_TEXT)[0]

    def server_entry(self):
        return self.server_field.queryText().getText(0, -1)

    def open_search(self):
        """Presses "Search" and waits for the automatic search to end."""
        import pyatspi
        self.input.click(find_role(self.main, pyatspi.ROLE_PUSH_BUTTON, "Search")[0])
        dialog = main_window("OrvaneTickets", "Search")
        wait_for_label(dialog, "Search done")
        return dialog

    def close_program(self):
        """Closes the Search dialog if it is open, then the program, which
        must end well."""
        search = self.windows.find("Search")
        if search:
            self.windows.close(search)
            wait_for("the Search dialog to close", lambda: not self.windows.find("Search"))
        self.windows.close(self.windows.find("Orvane Tickets"))
        self.assertEqual(self.process.wait(timeout=30), 0)


def create_template(dialog, pointer, windows, address, title=None):
    """In the main window dialog, with the Input pointer: types the address,
    presses "Create Template", and returns the message box's text; checks
    the box's title when one is given."""
    import pyatspi
    server_field = find_role(dialog, pyatspi.ROLE_TEXT)[0]
    press(dialog, "Clear")
    pointer.click(server_field)
    wait_for("focus in the server field",
             lambda: server_field.getState().contains(pyatspi.STATE_FOCUSED))
    pointer.type(address)
    wait_for("the typed address",
             lambda: server_field.queryText().getText(0, -1) == address)
    button = find_role(dialog, pyatspi.ROLE_PUSH_BUTTON, "Create Template")[0]
    pointer.click(button)
    alert = find_alert("OrvaneTickets")
    if title is not None:
        wait_for("the message box titled " + title, lambda: windows.find(title) is not None)
    text = " ".join(alert_texts(alert))
    press(alert, "OK")
    wait_for("the message box to close",
             lambda: alert.getState().contains(pyatspi.STATE_DEFUNCT)
             or not alert.getState().contains(pyatspi.STATE_SHOWING))
    return text


def run_tests():
    """Runs the calling test module with --program (and --simulator) from the
    command line; the paths are set in the module before any test runs."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--simulator")
    args, rest = parser.parse_known_args()
    module = sys.modules["__main__"]
    module.PROGRAM, module.SIMULATOR = args.program, args.simulator
    unittest.main(module=module, argv=[sys.argv[0]] + rest, verbosity=2)

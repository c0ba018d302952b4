"""A button pressed through the accessibility interface (a screen reader's
"activate", voice control) while the main window is being closed: the
press's command waits for the press's event to return, and by then the
window is going. The program must end well, open no window over the
closing one and do nothing of the command."""

import os
import signal
import subprocess
import threading
import unittest

import operator_session as session

PROGRAM = None
SIMULATOR = None

SERVERS = [
    {"address": "127.0.0.2", "name": "Alpha Press", "devices": ["Halden 9100"], "login": session.LOGIN,
     "printers": [session.printer("Office")]},
]

# The buttons whose commands open a window, each with the server entry that
# makes it open one, and the titles of the windows it would open.
PRESSES = [
    # Writes the server's tickets, then reports them in a message box.
    ("Create Template", "127.0.0.2", ("Information", "Error")),
    # The folder chooser ("..." to the eye).
    ("Browse", "", ("Choose a location...",)),
    ("Search", "", ("Search",)),
    # No ticket folder for that server: an error message.
    ("Open", "127.0.0.250", ("Error",)),
]


def waiting_sockets(pid):
    """How many of the process's sockets hold data that it has not read."""
    listing = subprocess.run(["ss", "-x", "-p", "-n"], capture_output=True, text=True, check=True).stdout
    marker = "pid=%d," % pid
    return sum(1 for line in listing.splitlines() if marker in line and int(line.split()[2]) > 0)


def stopped(pid):
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().rsplit(")", 1)[1].split()[0] == "T"


class PressAndCloseTest(session.OperatorAtTheWindow, unittest.TestCase):
    def press_while_closing(self, label):
        """Presses the button and closes the window so that the program
        receives both before it runs anything put off: it is stopped while
        the close and the press reach its sockets."""
        import pyatspi
        button = session.find_role(self.main, pyatspi.ROLE_PUSH_BUTTON, label)[0]
        action = button.queryAction()
        window = self.windows.find("Orvane Tickets")
        pid = self.process.pid
        os.kill(pid, signal.SIGSTOP)
        self.addCleanup(lambda: self.process.poll() is None and os.kill(pid, signal.SIGCONT))
        session.wait_for("the program to stop", lambda: stopped(pid))
        self.windows.close(window)
        self.windows.display.sync()
        session.wait_for("the close to reach the program", lambda: waiting_sockets(pid) >= 1)
        # The press is answered only once the program runs again.
        presser = threading.Thread(target=self.press_quietly, args=(action,), daemon=True)
        presser.start()
        session.wait_for("the press to reach the program", lambda: waiting_sockets(pid) >= 2)
        os.kill(pid, signal.SIGCONT)
        return presser

    @staticmethod
    def press_quietly(action):
        try:
            action.doAction(0)
        except Exception:  # the program may end before it answers
            pass

    def opened_windows(self, titles):
        """Waits for the program to end; the titles of the windows it opened
        meanwhile, each closed again so that the program can go on."""
        opened = []

        def ended():
            for title in titles:
                window = self.windows.find(title)
                if window is not None and title not in opened:
                    opened.append(title)
                    self.windows.close(window)
            return self.process.poll() is not None

        session.wait_for("the program to end", ended, 60)
        return opened

    def test_a_press_while_closing_does_nothing(self):
        for label, entry, titles in PRESSES:
            with self.subTest(button=label):
                try:
                    self.check_press_while_closing(label, entry, titles)
                finally:
                    self.doCleanups()

    def check_press_while_closing(self, label, entry, titles):
        self.start_program(PROGRAM, SIMULATOR, SERVERS)
        if entry:
            self.server_field.queryEditableText().setTextContents(entry)
            session.wait_for("the server entry", lambda: self.server_entry() == entry)

        presser = self.press_while_closing(label)
        opened = self.opened_windows(titles)
        presser.join(timeout=30)

        with open(os.path.join(self.program.root, "output-0.txt"), errors="replace") as output:
            shown = output.read()
        self.assertNotIn("Sanitizer", shown, shown[-3000:])
        self.assertEqual(self.process.returncode, 0, shown[-3000:])
        self.assertEqual(opened, [], "a window opened over the closing one")
        # The close saved the folder shown; no ticket was written.
        folder = os.path.join(self.program.folder, "JDF")
        with open(os.path.join(self.program.folder, "Configuration", "Config.xml")) as config:
            self.assertIn("<JDFTemplateFolderPath>" + folder + "/<", config.read())
        self.assertEqual(os.listdir(folder), [])

if __name__ == "__main__":
    session.run_tests()

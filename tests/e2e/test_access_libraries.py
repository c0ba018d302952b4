"""The access libraries beside the program are the ones it uses: a second
edition of both, under the same names, copied over the stand-in in a copied
program folder, serves the unchanged command line and window, which write
the second edition's names; and a folder without one of them does not start.
Nothing listens on the servers' addresses: only the second edition can
answer."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import operator_session as session

PROGRAM = None
SIMULATOR = None
COMMAND_LINE = None
SECOND_EDITION = None

# Second edition's printers and public preset, as tickets.
TICKETS = ["Preset_Second Edition Booklet.jdf", "VP_Second Edition Office.jdf",
           "VP_Second Edition Proof.jdf"]


def calls(path):
    with open(path, encoding="utf-8") as record:
        return record.read().splitlines()


class SecondEditionTest(unittest.TestCase):
    def setUp(self):
        self.program = session.Program(PROGRAM)
        self.addCleanup(self.program.cleanup)
        shutil.copy2(COMMAND_LINE, self.program.folder)
        session.copy_access_libraries(SECOND_EDITION, self.program.folder)
        self.record = os.path.join(self.program.root, "calls.txt")
        os.environ["NEXILO_SECOND_EDITION_CALLS"] = self.record
        self.addCleanup(os.environ.pop, "NEXILO_SECOND_EDITION_CALLS")

    def run_command(self, *args):
        command = os.path.join(self.program.folder, os.path.basename(COMMAND_LINE))
        env = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
        return subprocess.run([command, *args], capture_output=True, text=True, env=env, timeout=60)

    def test_command_line_writes_the_second_editions_names(self):
        tickets = os.path.join(self.program.root, "tickets")
        os.makedirs(tickets)
        result = self.run_command("create", "--folder", tickets, "127.0.0.171")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(tickets, "127.0.0.171"))), TICKETS)
        made = calls(self.record)
        self.assertEqual(made[0], "ZELM_connect3 127.0.0.171")
        for call in ("LP_getLogicalPrinterAttributesList 127.0.0.171",
                     "RESMAN_getResourceWithSettingsInContainer preset",
                     "INIT_disconnect 127.0.0.171"):
            self.assertIn(call, made)

        result = self.run_command("search", "--range", "127.0.0.170", "127.0.0.172")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Second Edition Server,Second Edition Device,127.0.0.200", result.stdout)
        self.assertIn("DISCOV_getCalvexList 127.0.0.170", calls(self.record))

    def test_window_writes_the_second_editions_names(self):
        windows = session.Windows()
        pointer = session.Input(windows)
        process = self.program.start()
        self.program.wait_for_log("[debug] End OrvaneTicketsApp::OnInit")
        dialog = session.main_window("OrvaneTickets", "Orvane Tickets")

        text = session.create_template(dialog, pointer, windows, "127.0.0.172")
        self.assertIn("Virtual Printers & Presets retrieval is successful.", text)
        folder = os.path.join(self.program.folder, "JDF", "127.0.0.172")
        self.assertEqual(sorted(os.listdir(folder)), TICKETS)
        with open(os.path.join(folder, "VP_Second Edition Proof.jdf"), encoding="utf-8") as ticket:
            self.assertIn('NamedFeatures="CalvexVirtualPrinter Second Edition Proof"', ticket.read())
        self.assertIn("ZELM_connect3 127.0.0.172", calls(self.record))

        windows.close(windows.find("Orvane Tickets"))
        self.assertEqual(process.wait(timeout=30), 0)
        self.assertEqual(calls(self.record)[-1], "INIT_disconnect 127.0.0.172")


class MissingLibraryTest(unittest.TestCase):
    def test_programs_do_not_start_without_either_library(self):
        root = tempfile.mkdtemp(prefix="orvane-missing-")
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        built = os.path.dirname(os.path.abspath(PROGRAM))
        for missing in session.ACCESS_LIBRARIES:
            folder = os.path.join(root, missing)
            os.makedirs(folder)
            for executable in (PROGRAM, COMMAND_LINE):
                shutil.copy2(executable, folder)
            session.copy_access_libraries(built, folder)
            os.remove(os.path.join(folder, missing))
            for executable in (PROGRAM, COMMAND_LINE):
                with self.subTest(missing=missing, program=os.path.basename(executable)):
                    result = subprocess.run([os.path.join(folder, os.path.basename(executable)),
                                             "--version"], capture_output=True, text=True, timeout=30)
                    self.assertEqual(result.returncode, 127)
                    self.assertIn("error while loading shared libraries: %s: cannot open shared "
                                  "object file" % missing, result.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--command-line", required=True)
    parser.add_argument("--second-edition", required=True)
    args, sys.argv[1:] = parser.parse_known_args()
    COMMAND_LINE, SECOND_EDITION = args.command_line, args.second_edition
    session.run_tests()

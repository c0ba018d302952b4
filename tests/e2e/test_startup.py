"""The real program started under the test display: its start-up log, the
single-instance lock, and a polite close."""

import os
import struct
import time
import unittest

import operator_session as session

PROGRAM = None


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.program = session.Program(PROGRAM)
        self.windows = session.Windows()

    def tearDown(self):
        self.program.cleanup()

    def start_main_dialog(self):
        process = self.program.start()
        self.program.wait_for_log("[debug] End OrvaneTicketsApp::OnInit")
        self.program.wait_for_log("[info] Portable layout: everything in " + self.program.folder + "/")
        window = session.wait_for("main dialog", lambda: self.windows.find("Orvane Tickets"))
        return process, window

    def test_startup_log_second_copy_and_close(self):
        self.assertFalse(os.path.exists(os.path.dirname(self.program.log_path)))
        first, window = self.start_main_dialog()

        self.assertEqual(self.program.log_messages(), [
            "[debug] End InitLogging",
            "[debug] Start OrvaneTicketsDlg::Init",
            "[debug] End OrvaneTicketsDlg::Init",
            "[debug] Start OrvaneTicketsDlg::GetInstalledPath",
            "[debug] End OrvaneTicketsDlg::GetInstalledPath",
            "[debug] Start ParseXML::LoadSaveConfigurationFile",
            "[debug] End ParseXML::LoadSaveConfigurationFile",
            "[debug] End OrvaneTicketsDlg::OrvaneTicketsDlg",
            "[debug] Start OrvaneTicketsDlg::SetDefaultValues",
            "[debug] End OrvaneTicketsDlg::SetDefaultValues",
            "[debug] End OrvaneTicketsApp::OnInit",
            "[info] Portable layout: everything in " + self.program.folder + "/",
        ])

        second = self.program.start()
        alert = session.find_alert("OrvaneTickets")
        self.assertIn("Another instance of Orvane Tickets is already running, aborting.",
                      " ".join(session.alert_texts(alert)))
        session.press(alert, "OK")
        self.assertNotEqual(second.wait(timeout=30), 0)
        self.assertIsNone(first.poll(), "the first copy must keep running")

        self.windows.close(window)
        self.assertEqual(first.wait(timeout=30), 0)
        messages = self.program.log_messages()
        self.assertEqual(messages[-5:], [
            "[debug] Start OrvaneTicketsDlg::OnClose",
            "[debug] Start ParseXML::SetJDFTemplatePath",
            "[debug] End ParseXML::SetJDFTemplatePath",
            "[debug] Start ParseXML::LoadSaveConfigurationFile",
            "[debug] End ParseXML::LoadSaveConfigurationFile",
        ])
        with open(os.path.join(self.program.folder, "Configuration", "Config.xml")) as config:
            self.assertIn("<JDFTemplateFolderPath>" + os.path.join(self.program.folder, "JDF") + "/<",
                          config.read())

    def test_starts_without_splash_bitmap(self):
        os.remove(os.path.join(self.program.folder, "OrvaneTickets.bmp"))
        process, window = self.start_main_dialog()
        self.windows.close(window)
        self.assertEqual(process.wait(timeout=30), 0)

    def watch_start(self, cwd, width, height):
        """Starts the program from cwd; whether a window of the splash's size
        showed before the main dialog, and the main dialog."""
        process = self.program.start(cwd)
        seen = False
        window = None
        deadline = time.monotonic() + 60
        while window is None and process.poll() is None and time.monotonic() < deadline:
            seen = seen or self.windows.find_sized(width, height) is not None
            window = self.windows.find("Orvane Tickets")
            time.sleep(0.05)
        self.assertIsNotNone(window, "no main dialog; exit code %s" % process.poll())
        return process, window, seen

    def test_splash_is_looked_up_in_the_working_directory(self):
        # Only the working directory's bitmap is shown, never the program folder's.
        os.remove(os.path.join(self.program.folder, "OrvaneTickets.bmp"))
        elsewhere = os.path.join(self.program.root, "elsewhere")
        os.makedirs(elsewhere)
        write_bitmap(os.path.join(elsewhere, "OrvaneTickets.bmp"), 333, 177)
        write_bitmap(os.path.join(self.program.folder, "OrvaneTickets.bmp"), 355, 199)
        process, window, seen = self.watch_start(elsewhere, 333, 177)
        self.assertTrue(seen, "the working directory's splash was not shown")
        self.windows.close(window)
        self.assertEqual(process.wait(timeout=30), 0)

        process, window, seen = self.watch_start(self.program.root, 355, 199)
        self.assertFalse(seen, "the program folder's bitmap was shown from another working directory")
        self.windows.close(window)
        self.assertEqual(process.wait(timeout=30), 0)

    def test_large_splash_closes_itself_without_harm(self):
        # Painting this takes longer than the splash's own one-second
        # time-out, so the splash closes itself before the pause begins.
        write_bitmap(os.path.join(self.program.folder, "OrvaneTickets.bmp"), 7000, 7000)
        process, window, _ = self.watch_start(self.program.folder, 7000, 7000)
        self.program.wait_for_log("[debug] End OrvaneTicketsApp::OnInit")
        self.program.wait_for_log("[info] Portable layout: everything in " + self.program.folder + "/")
        self.windows.close(window)
        self.assertEqual(process.wait(timeout=60), 0)


def write_bitmap(path, width, height):
    """A 24-bit BMP file of one grey."""
    row = (width * 3 + 3) & ~3
    size = 54 + row * height
    with open(path, "wb") as bitmap:
        bitmap.write(b"BM" + struct.pack("<IHHI", size, 0, 0, 54))
        bitmap.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, row * height, 2835, 2835, 0, 0))
        line = b"\x80" * row
        for _ in range(height):
            bitmap.write(line)


if __name__ == "__main__":
    session.run_tests()

"""The real program started under the test display: its start-up log, the
single-instance lock, and a polite close."""

import os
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
        window = session.wait_for("main dialog", lambda: self.windows.find("Orvane Tickets"))
        return process, window

    def test_startup_log_second_copy_and_close(self):
        self.assertFalse(os.path.exists(os.path.dirname(self.program.log_path)))
        first, window = self.start_main_dialog()

        self.assertEqual(self.program.log_messages(), [
            "[info] Portable layout: everything in " + self.program.folder + "/",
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


if __name__ == "__main__":
    session.run_tests()

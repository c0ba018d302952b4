"""An operator types a simulated print server's address into the real
program, presses "Create Template", reads the result and finds the tickets."""

import os
import unittest

import operator_session as session

PROGRAM = None
SIMULATOR = None
PASSWORD, LOGIN, printer, preset = session.PASSWORD, session.LOGIN, session.printer, session.preset


SERVERS = [
    {"address": "127.0.0.61", "name": "Press Room", "devices": ["Halden 9100"], "login": LOGIN,
     "features": {"UTF8_VERSION": "2"},
     "printers": [printer("Office"), printer("Office Hold"), printer("Proof", hidden=True),
                  printer("Café Flyer")],
     "presets": [preset("Booklet", "yes"), preset("Private", "no")]},
    {"address": "127.0.0.62", "name": "Proof Studio", "devices": [], "login": LOGIN,
     "features": {}, "printers": [printer("Office Print")], "presets": []},
    # Requests: 1 login, 2 printers, 3 resources.
    {"address": "127.0.0.64", "name": "Broken Printers", "devices": [], "login": LOGIN,
     "printers": [printer("Office")], "presets": [preset("Booklet", "yes")],
     "faults": {"malformedRequest": 2, "malformedKind": "garbage"}},
    {"address": "127.0.0.65", "name": "Broken Presets", "devices": [], "login": LOGIN,
     "printers": [printer("Office")], "presets": [preset("Booklet", "yes")],
     "faults": {"malformedRequest": 3, "malformedKind": "shape"}},
    {"address": "127.0.0.66", "name": "Odd Names", "devices": [], "login": LOGIN,
     "printers": [printer("Office"), printer("A4/A3 Proof"), printer("Proof")],
     "presets": [preset("Booklet", "yes")]},
]


class CreateTemplateTest(session.OperatorAtTheWindow, unittest.TestCase):
    def setUp(self):
        self.start_program(PROGRAM, SIMULATOR, SERVERS)

    def create(self, address, title=None):
        return session.create_template(self.main, self.input, self.windows, address, title)

    def test_tickets_for_printers_and_public_presets(self):
        folder = os.path.join(self.program.folder, "JDF", "127.0.0.61")
        text = self.create("127.0.0.61")
        self.assertIn("Virtual Printers & Presets retrieval is successful. JDF template is "
                      "successfully saved at", text)
        self.assertIn('"' + folder + '"', text)
        self.assertEqual(sorted(os.listdir(folder)),
                         ["Preset_Booklet.jdf", "VP_Café Flyer.jdf", "VP_Office.jdf",
                          "VP_Proof.jdf"])
        with open(os.path.join(folder, "VP_Café Flyer.jdf"), encoding="utf-8") as ticket:
            self.assertIn('NamedFeatures="CalvexVirtualPrinter Café Flyer"', ticket.read())

        log = self.program.log_messages()
        start = log.index("[debug] Start OrvaneTicketsDlg::WxButton_CreateClick")
        run = log[start:]
        self.assertEqual(run[-1], "[debug] End OrvaneTicketsDlg::WxButton_CreateClick")
        for line in ("[debug] Start Nexilo::ConnectToCalvex",
                     "[debug] Start ParseXML::LoadSaveMasterXMLFileVP",
                     "[debug] Start Nexilo::GetPresetNames"):
            self.assertIn(line, run)
        self.assertFalse(any(PASSWORD in line for line in log))
        self.close_program()

    def test_server_field_takes_at_most_fifteen_characters(self):
        import pyatspi
        field = session.find_role(self.main, pyatspi.ROLE_TEXT)[0]
        self.input.click(field)
        session.wait_for("focus in the server field",
                         lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
        self.input.type("127.000.000.0611")
        session.wait_for("fifteen characters",
                         lambda: field.queryText().getText(0, -1) == "127.000.000.061")
        self.close_program()

    def test_server_without_tickets_and_unreachable_address(self):
        text = self.create("127.0.0.62")
        self.assertIn('No virtual Printers or Presets found for Calvex address "127.0.0.62".', text)
        self.assertFalse(os.path.exists(os.path.join(self.program.folder, "JDF", "127.0.0.62")))
        # Nothing listens on this address: the connection fails fast.
        text = self.create("127.0.0.63")
        self.assertIn('Unable to connect to server "127.0.0.63". The server name or IP address '
                      'may be invalid.', text)
        self.close_program()

    def test_failures_are_told_beside_what_was_written(self):
        jdf = os.path.join(self.program.folder, "JDF")
        # The printer listing breaks; the stand-in then drops the connection,
        # so the preset listing fails too. Neither is "nothing found".
        text = self.create("127.0.0.64", title="Error")
        self.assertIn('Unable to list the virtual printers of server "127.0.0.64" (error -11).',
                      text)
        self.assertIn('Unable to list the presets of server "127.0.0.64" (error', text)
        self.assertNotIn("No virtual Printers or Presets found", text)
        self.assertFalse(os.path.exists(os.path.join(jdf, "127.0.0.64")))

        text = self.create("127.0.0.65", title="Error")
        self.assertIn("Virtual Printers retrieval is successful.", text)
        self.assertIn('Unable to list the presets of server "127.0.0.65" (error -11).', text)
        self.assertEqual(os.listdir(os.path.join(jdf, "127.0.0.65")), ["VP_Office.jdf"])

        # A name that cannot be a file name is skipped; the others are written.
        text = self.create("127.0.0.66", title="Error")
        self.assertIn("Virtual Printers & Presets retrieval is successful.", text)
        self.assertIn('Unable to save the JDF template for "A4/A3 Proof": the name cannot be '
                      'used as a file name.', text)
        self.assertEqual(sorted(os.listdir(os.path.join(jdf, "127.0.0.66"))),
                         ["Preset_Booklet.jdf", "VP_Office.jdf", "VP_Proof.jdf"])
        self.close_program()


if __name__ == "__main__":
    session.run_tests()

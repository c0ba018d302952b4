"""The manual pages as built for the package: groff formats them without a
warning, man shows them, and orvane-tickets(1) names every command and option
that the built orvane-tickets --help names, whole on an 80-column terminal."""

import argparse
import gzip
import os
import re
import subprocess
import sys
import unittest

PROGRAM = None
PAGES = None
NAMES = ("orvane-tickets", "OrvaneTickets")


def page_path(name):
    return os.path.join(PAGES, name + ".1.gz")


def shown(name):
    """The page as man shows it on an 80-column terminal, as plain text."""
    env = dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="", LC_ALL="C.UTF-8")
    result = subprocess.run(["man", "-l", page_path(name)], env=env, capture_output=True, text=True)
    assert result.returncode == 0 and result.stderr == "", result.stderr
    return result.stdout


class ManualPagesTest(unittest.TestCase):
    def test_pages_format_without_warnings(self):
        for name in NAMES:
            with self.subTest(page=name):
                with gzip.open(page_path(name)) as page:
                    source = page.read()
                result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=source,
                                        capture_output=True)
                self.assertEqual((result.returncode, result.stderr.decode()), (0, ""))
                self.assertIn("NAME", shown(name))

    def test_command_line_page_names_everything_of_help(self):
        help_text = subprocess.run([PROGRAM, "--help"], capture_output=True, text=True, check=True).stdout
        options = set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", help_text))
        commands = set(re.findall(r"^(?:Usage|  or): +orvane-tickets ([a-z]+)", help_text, re.M))
        self.assertTrue(options and commands, help_text)
        words = set(shown("orvane-tickets").split())
        # A word of the page may carry brackets or punctuation around it.
        words |= {word.strip("[]()|,.") for word in words}
        for word in sorted(options | commands):
            with self.subTest(word=word):
                self.assertTrue(word in words, "%s is not a whole word of orvane-tickets(1)" % word)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--pages", required=True)
    args, rest = parser.parse_known_args()
    PROGRAM, PAGES = args.program, args.pages
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

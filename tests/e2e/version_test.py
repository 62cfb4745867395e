"""One version: the program prints the project's version, the top entry of packaging/changelog is
that version, and the man page that the build installs is src/pgmembed.1 with that version and the
entry's date on its .TH line.

usage: version_test.py <source folder> <the build's man page> <version> [<emulator>...] <pgmembed>
"""

import email.utils
import os
import shlex
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from testlib import output, read_text as read  # noqa: E402

SOURCE, PAGE, VERSION = sys.argv[1:4]
PROGRAM = sys.argv[4:]  # the program, after the emulator that runs it


class Version(unittest.TestCase):
    def setUp(self):
        self.changelog = read(os.path.join(SOURCE, "packaging", "changelog"))

    def test_program_prints_this_version(self):
        out = output(*PROGRAM, "--version")
        self.assertEqual(out.replace(b"\r\n", b"\n"), f"pgmembed {VERSION}\n".encode())

    def test_changelog_top_entry_is_this_version(self):
        first = self.changelog.split("\n", 1)[0]
        self.assertTrue(first.startswith("pgmembed ("), first)
        logged = first.split("(", 1)[1].split(")", 1)[0]
        self.assertEqual(logged, VERSION,
                         "project(VERSION) has changed: packaging/changelog needs an entry for it")

    def test_man_page_shows_version_and_release_date(self):
        trailer = next(line for line in self.changelog.splitlines() if line.startswith(" -- "))
        released = email.utils.parsedate_to_datetime(trailer.split(">  ", 1)[1]).date()
        built = read(PAGE).split("\n", 1)
        source = read(os.path.join(SOURCE, "src", "pgmembed.1")).split("\n", 1)
        self.assertEqual(built[1], source[1], "only the .TH line may differ")
        th, source_th = shlex.split(built[0]), shlex.split(source[0])
        self.assertEqual(th[3:5], [released.isoformat(), f"pgmembed {VERSION}"])
        self.assertEqual(th[:3] + th[5:], source_th[:3] + source_th[5:])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

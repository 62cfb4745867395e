"""The man page: groff finds nothing to warn about, it has the sections users look for, it fits an
80-column terminal, its SYNOPSIS says what the usage message says, and its table of escapes is
what the program writes.

usage: manpage_test.py <pgmembed.1> [<emulator>...] <pgmembed>
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

PAGE, PROGRAM = sys.argv[1], sys.argv[2:]  # the program, after the emulator that runs it
if os.sep in PROGRAM[-1]:
    PROGRAM[-1] = os.path.abspath(PROGRAM[-1])
with open(PROGRAM[-1], "rb") as f:
    WINDOWS = f.read(2) == b"MZ"


class ManPage(unittest.TestCase):
    def setUp(self):
        if not shutil.which("groff"):
            if os.environ.get("CI") == "true":
                self.fail("groff is missing")
            self.skipTest("groff is not installed")

    def render(self):
        return subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", PAGE], check=True,
                              capture_output=True, text=True).stdout

    def test_no_warnings(self):
        p = subprocess.run(["groff", "-man", "-ww", "-z", PAGE], capture_output=True, text=True)
        self.assertEqual((p.returncode, p.stderr), (0, ""))

    def test_sections_and_synopsis(self):
        text = self.render()
        sections = re.findall(r"^([A-Z][A-Z ]+)$", text, re.M)
        for section in ["NAME", "SYNOPSIS", "DESCRIPTION", "OUTPUT FORMAT", "NAMES AND ESCAPES",
                        "OPTIONS", "EXIT STATUS", "DIAGNOSTICS", "EXAMPLES", "CAVEATS"]:
            self.assertIn(section, sections)
        synopsis = text.split("SYNOPSIS\n", 1)[1].split("\n\n", 1)[0].split()
        usage = subprocess.run(PROGRAM, capture_output=True, text=True).stderr.split()
        self.assertEqual(usage[0], "usage:")
        self.assertEqual(synopsis, ["pgmembed", "[options]", *usage[2:]])
        # The help's first line is the synopsis, and it lists the options the page describes.
        help_text = subprocess.run([*PROGRAM, "--help"], capture_output=True, text=True).stdout
        self.assertEqual(help_text.splitlines()[0].split()[2:], synopsis[1:])
        options = text.split("\nOPTIONS\n", 1)[1].split("\nOUTPUT FORMAT\n", 1)[0]
        described = sorted(set(re.findall(r"^ {7}(--[a-z]+)", options, re.M)))
        listed = sorted(set(re.findall(r"^ +(--[a-z]+)", help_text, re.M)))
        self.assertEqual(described, listed)
        self.assertGreaterEqual(len(listed), 5)

    def test_fits_80_columns(self):
        for line in self.render().splitlines():
            self.assertLessEqual(len(line), 80, line)

    @unittest.skipIf(WINDOWS, "Windows file names cannot hold these bytes")
    def test_escape_table_is_what_the_program_writes(self):
        table = self.render().split("written escaped:\n\n", 1)[1].split("\n\n", 1)[0]
        rows = [re.split(r" {2,}", line.strip()) for line in table.splitlines()]
        self.assertEqual(rows[0], ["in the path", "in the comment"])
        words = {"a line feed": "\n", "a carriage return": "\r"}
        self.assertGreaterEqual(len(rows), 7, table)
        with tempfile.TemporaryDirectory() as tmp:
            for row in rows[1:]:
                with self.subTest(row=row):
                    self.assertEqual(len(row), 2, "a row on one line, two columns")
                    raw, escaped = words.get(row[0], row[0]), row[1]
                    path = f"a{raw}b.pgm"
                    os.makedirs(os.path.join(tmp, os.path.dirname(path)), exist_ok=True)
                    with open(os.path.join(tmp, path), "wb") as f:
                        f.write(b"P5\n1 1\n255\n\x00")
                    subprocess.run([*PROGRAM, path, "out.c"], cwd=tmp, check=True)
                    with open(os.path.join(tmp, "out.c"), encoding="latin-1") as f:
                        comment = f.read().split("*/", 1)[0]
                    self.assertIn(f' * Converted from pgm file "a{escaped}b.pgm"\n', comment)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

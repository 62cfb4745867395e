"""The man page: groff finds nothing to warn about, it has the sections users look for, and its
SYNOPSIS says what the usage message says.

usage: manpage_test.py <pgmembed.1> [<emulator>...] <pgmembed>
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

PAGE, PROGRAM = sys.argv[1], sys.argv[2:]


class ManPage(unittest.TestCase):
    def setUp(self):
        if not shutil.which("groff"):
            if os.environ.get("CI") == "true":
                self.fail("groff is missing")
            self.skipTest("groff is not installed")

    def test_no_warnings(self):
        p = subprocess.run(["groff", "-man", "-ww", "-z", PAGE], capture_output=True, text=True)
        self.assertEqual((p.returncode, p.stderr), (0, ""))

    def test_sections_and_synopsis(self):
        text = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", PAGE], check=True,
                              capture_output=True, text=True).stdout
        sections = re.findall(r"^([A-Z][A-Z ]+)$", text, re.M)
        for section in ["NAME", "SYNOPSIS", "DESCRIPTION", "OUTPUT FORMAT", "NAMES AND ESCAPES",
                        "EXIT STATUS", "DIAGNOSTICS", "EXAMPLES", "CAVEATS"]:
            self.assertIn(section, sections)
        synopsis = text.split("SYNOPSIS\n", 1)[1].split("\n\n", 1)[0].split()
        usage = subprocess.run(PROGRAM, capture_output=True, text=True).stderr.split()
        self.assertEqual(usage[0], "usage:")
        self.assertEqual(synopsis, ["pgmembed", *usage[2:]])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

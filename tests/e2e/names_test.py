"""File names that try to escape the comment or the identifiers: what the comment prints and
the symbols that the compiler then defines.

The environment is e2elib's (tests/lib/e2elib.py): PGMEMBED, PGMEMBED_WRAPPER, CI.

usage: names_test.py [-v] [Class | Class.test ...]   or   names_test.py --list
"""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import testlib  # noqa: E402
from testlib import TIMEOUT, pgm  # noqa: E402
from e2elib import COMPILERS, Case, PROGRAM, WINDOWS, WRAPPER  # noqa: E402


@unittest.skipIf(WINDOWS, "Windows file names cannot hold control characters, * ? or \", and \\ "
                 "divides folders there; the escapes are the same code as on Linux")
# One entry, not one a compiler: the name "/*.pgm" is a file at the top of the file system,
# which two entries run side by side would write and read at once.
class CraftedNames(Case):
    def test_names_cannot_escape_the_comment(self):
        # Each path, and how the comment prints it.
        dirs, printed_dirs = ("/".join(f"d{i:02d}" + part * 40 for i in range(16))  # ~3,300 bytes
                              for part in ["x*/?\\", r"x*\/?\\"])
        names = [
            ("*/int evil;/*.pgm", r"*\/int evil;/\*.pgm", "__int_evil___"),
            ("/*.pgm", r"/\*.pgm", "__"),
            ("a\nint evil;\n.pgm", r"a\nint evil;\n.pgm", "a_int_evil__"),
            ("cr\r.pgm", r"cr\r.pgm", "cr_"),
            ("back\\", r"back\\", "back_"),
            ("tri??/img??", r"tri?\?/img?\?", "tri___img__"),
            ("tri\\\n*/x", r"tri\\\n*\/x", "tri____x"),
            ('quote".pgm', 'quote".pgm', "quote_"),
            ("\xff\xfe.pgm", "\xff\xfe.pgm", "__"),
            ("x[1];int evil;char y", "x[1];int evil;char y", "x_1__int_evil_char_y"),
            (dirs + "/img.pgm", printed_dirs + "/img.pgm", "d00x____x____x____x____x____x__"),
        ]
        outputs = [
            ("out*/.c", r"out*\/.c"),
            ("out\\", r"out\\"),
            ("out??/x??", r"out?\?/x?\?"),
            ("out\n*/ int evil;\r\n.c", r"out\n*\/ int evil;\r\n.c"),
            ("o" * 200 + "\\", "o" * 200 + r"\\"),
            (dirs + "/out*/\\", printed_dirs + r"/out*\/\\"),
        ]
        raw = lambda name: os.fsencode(name) if name.isascii() else name.encode("latin-1")
        for out, _ in outputs:
            os.makedirs(os.path.join(self.dir, os.path.dirname(out)), exist_ok=True)
        compilers = self.compilers(COMPILERS[:3], needed=False)
        for i, (name, printed, prefix) in enumerate(names):
            full = os.path.join(os.fsencode(self.dir), raw(name))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(pgm(1, 2, b"\x01\x02"))
            out, printed_out = outputs[i % len(outputs)]
            with self.subTest(name=name, out=out):
                p = subprocess.run([*WRAPPER, PROGRAM, raw(name), os.fsencode(out)],
                                   cwd=self.dir, capture_output=True, timeout=TIMEOUT)
                self.assertEqual(p.returncode, 0, p.stderr)
                out_path = os.path.join(os.fsencode(self.dir), os.fsencode(out))
                with open(out_path, "rb") as f:
                    text = f.read()
                # The comment is the first four lines, each path printed on its own line.
                self.assertEqual(text.split(b"\n")[:4],
                                 [b"/* " + raw(printed_out), b" *",
                                  b' * Converted from pgm file "' + raw(printed) + b'"', b" */"])
                self.assertEqual(text.count(b"*/"), 3)  # the comment's and the two field comments
                shutil.copyfile(out_path, self.path("crafted.c"))
                for compiler in compilers:
                    self.assertEqual(self.defined_symbols(compiler, "crafted.c"),
                                     sorted([prefix + "data", prefix + "pgm"]))
                os.unlink(out_path)


if __name__ == "__main__":
    testlib.main()

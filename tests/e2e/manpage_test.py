"""The man page: groff finds nothing to warn about, it has the sections users look for, it fits an
80-column terminal, its SYNOPSIS says what the usage message says, its table of escapes is what
the program writes, and its DIAGNOSTICS are the messages the program prints.

usage: manpage_test.py <pgmembed.1> [<emulator>...] <pgmembed>
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import testlib  # noqa: E402

PAGE, PROGRAM = sys.argv[1], sys.argv[2:]  # the program, after the emulator that runs it
if os.sep in PROGRAM[-1]:
    PROGRAM[-1] = os.path.abspath(PROGRAM[-1])
with open(PROGRAM[-1], "rb") as f:
    WINDOWS = f.read(2) == b"MZ"


class ManPage(unittest.TestCase):
    def setUp(self):
        testlib.need("groff")

    def render(self):
        return subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", PAGE], check=True,
                              capture_output=True, text=True).stdout

    def test_no_warnings(self):
        # ASCII too, as the Windows zip's text of the page is made: it has no ceiling brackets.
        for device in [[], ["-Tascii"]]:
            p = subprocess.run(["groff", "-man", "-ww", "-z", *device, PAGE], capture_output=True,
                               text=True)
            self.assertEqual((p.returncode, p.stderr), (0, ""), device)

    def test_sections_and_synopsis(self):
        text = self.render()
        sections = re.findall(r"^([A-Z][A-Z ]+)$", text, re.M)
        for section in ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "OUTPUT", "EXIT STATUS",
                        "DIAGNOSTICS", "CAVEATS", "EXAMPLES"]:
            self.assertIn(section, sections)
        synopsis = text.split("SYNOPSIS\n", 1)[1].split("\n\n", 1)[0].split()
        usage = subprocess.run(PROGRAM, capture_output=True, text=True).stderr.split()
        self.assertEqual(usage[0], "usage:")
        self.assertEqual(synopsis, ["pgmembed", "[options]", *usage[2:]])
        # The help's first line is the synopsis.
        help_text = subprocess.run([*PROGRAM, "--help"], capture_output=True, text=True).stdout
        self.assertEqual(help_text.splitlines()[0].split()[2:], synopsis[1:])

    def test_options_are_the_programs(self):
        """OPTIONS describes the options that --help lists, which the program's table of options
        makes, in the same order, each with a value where the program takes one."""
        with open(PAGE) as f:
            page = f.read()
        section = page.split("\n.SH OPTIONS\n", 1)[1].split("\n.SH ", 1)[0]
        tags = re.findall(r"^\.TP\n(.*)$", section, re.M)
        described = []
        for tag in tags:
            found = re.fullmatch(r'\.BI? \\-\\-([a-z]+(?:\\-[a-z]+)*)(?: " ([a-z]+)")?', tag)
            self.assertIsNotNone(found, tag)
            described.append(("--" + found.group(1).replace("\\-", "-"), found.group(2) or ""))
        help_text = subprocess.run([*PROGRAM, "--help"], capture_output=True, text=True).stdout
        listed = [(option, value.lower()) for option, value
                  in re.findall(r"^  (--[a-z]+(?:-[a-z]+)*)(?: ([A-Z]+)\b)?", help_text, re.M)]
        self.assertEqual(described, listed)
        self.assertGreaterEqual(len(listed), 8)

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

    def diagnostics(self):
        """The tags of DIAGNOSTICS, each as its plain text and its italic words' places."""
        page = subprocess.run(["groff", "-man", "-Tutf8", "-P-c", PAGE], check=True,
                              capture_output=True, text=True).stdout
        # Overstruck: "_\bx" is an italic x, "x\bx" a bold one (\b the backspace).
        lines = page.splitlines()
        plain = [re.sub(".\x08", "", line) for line in lines]
        start = plain.index("DIAGNOSTICS") + 1
        self.assertTrue(plain[start].startswith("       Every failure"), plain[start])
        self.assertEqual(plain[start + 1], "")
        tags = []
        for line in lines[start + 2:plain.index("", start + 2)]:
            if re.match(r" {7}\S", line):
                tags.append(re.findall(r"(_\x08)?(?:[^\x08]\x08)?([^\x08])", line[7:]))
        return tags

    def test_diagnostics_are_what_the_program_prints(self):
        """Each failure below prints a line that one tag of DIAGNOSTICS gives, with infile,
        outfile and file standing for the run's paths and every other italic word for some text;
        each tag is printed by one of them, or is reached only by a fault the end-to-end tests
        cause."""
        good = b"P5\n2 2\n255\n\x00\x01\x02\x03"
        cases = [
            ([], good, {}),
            (["--bogus", "in.pgm", "out.c"], good, {}),
            (["in.pgm", "out.c", "--name"], good, {}),
            (["--const=yes", "in.pgm", "out.c"], good, {}),
            (["", "out.c"], good, {}),
            (["--align", "3", "in.pgm", "out.c"], good, {}),
            (["in.pgm", "other.pgm"], good, {"outfile": "other.pgm"}),
            (["--header", "other.pgm", "in.pgm", "out.c"], good, {"file": "other.pgm"}),
            (["--section", "a b", "in.pgm", "out.c"], good, {}),
            (["--strings", "--cxx-strings", "in.pgm", "out.c"], good, {}),
            (["in.pgm", ""], good, {}),
            (["--name", "9lives", "in.pgm", "out.c"], good, {}),
            (["--header", "in.pgm", "in.pgm", "out.c"], good, {"file": "in.pgm"}),
            (["--header", "out.c", "in.pgm", "out.c"], good, {"file": "out.c"}),
            (["in.pgm", "out.c"], None, {}),
            (["in.pgm", "out.c"], b"P6\n2 2\n255\n\x00\x01\x02\x03", {}),
            (["in.pgm", "out.c"], b"P5\n2 2\n65535\n\x00\x01", {}),
            (["in.pgm", "out.c"], b"P5\n2 2\n255\n\x00", {}),
            (["in.pgm", "out.c"], b"P2 1 1 300 1\n", {}),
            (["in.pgm", "out.c"], b"P2 2 2 255 1 2\n", {}),
            (["in.pgm", "out.c"], b"P2 1 1 255 x\n", {}),
            (["in.pgm", "out.c"], b"P5 2 2 3\n\x00\x01\x02\x09", {}),
            (["--bits", "3", "in.pgm", "out.c"], good, {}),
            (["--pages", "--bits", "2", "in.pgm", "out.c"], good, {}),
            (["--lsb-first", "in.pgm", "out.c"], good, {}),
            (["--lsb-first", "--pages", "--bits", "1", "in.pgm", "out.c"], good, {}),
            (["in.pgm", "other.pbm"], good, {"outfile": "other.pbm"}),
            (["--header", "other.pbm", "in.pgm", "out.c"], good, {"file": "other.pbm"}),
            (["in.pgm", "out.c"], b"P1 2 1 0x", {}),
            (["in.pgm", "out.c"], b"P4 9 2\n\x00\x00\x00", {}),
            (["in.pgm", "no/out.c"], good, {"outfile": "no/out.c"}),
            (["--header", "no/h.h", "in.pgm", "out.c"], good, {"file": "no/h.h"}),
        ]
        # Each reached by a fault that the end-to-end tests cause (a shrinking file, a failed
        # allocation, a write that makes no progress) or by a command line of Windows only.
        unreached = {"infile: unexpected end of file", "malloc failed for size bytes",
                     "write: no bytes written", "out of memory", "word: error",
                     "outfile: replaced by another file as it was opened",
                     "file: replaced by another file as it was opened"}
        if not WINDOWS and os.path.exists("/dev/full"):
            cases.append((["in.pgm", "/dev/full"], good, {"outfile": "/dev/full"}))
        else:
            unreached.add("write: error")
        tags = self.diagnostics()
        texts = ["".join(c for _, c in tag) for tag in tags]
        self.assertLessEqual(unreached, set(texts))
        printed = set()
        with tempfile.TemporaryDirectory() as tmp:
            # Another image, which no run may overwrite.
            with open(os.path.join(tmp, "other.pgm"), "wb") as f:
                f.write(good)
            with open(os.path.join(tmp, "other.pbm"), "wb") as f:
                f.write(b"P4\n8 1\n\x00")
            for args, image, paths in cases:
                with self.subTest(args=args, image=image):
                    if os.path.exists(os.path.join(tmp, "in.pgm")):
                        os.remove(os.path.join(tmp, "in.pgm"))
                    if image is not None:
                        with open(os.path.join(tmp, "in.pgm"), "wb") as f:
                            f.write(image)
                    p = subprocess.run([*PROGRAM, *args], cwd=tmp, capture_output=True,
                                       timeout=120)
                    message = p.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
                    self.assertEqual((p.returncode, message.count("\n")), (1, 1), message)
                    words = {"infile": "in.pgm", "outfile": "out.c", "file": "h.h",
                             "word": None, **paths}
                    matched = [text for tag, text in zip(tags, texts)
                               if re.fullmatch(pattern(tag, words), message[:-1])]
                    self.assertEqual(len(matched), 1, f"{message!r} is given by {matched}")
                    printed.update(matched)
        self.assertEqual(set(texts) - printed, unreached)


def pattern(tag, words):
    """A tag as a regular expression: an italic word stands for the text that words gives it,
    or for any text; one given None stands for none."""
    out, i = "", 0
    while i < len(tag):
        if not tag[i][0]:
            out += re.escape(tag[i][1])
            i += 1
            continue
        j = i
        while j < len(tag) and tag[j][0]:
            j += 1
        word = "".join(c for _, c in tag[i:j])
        value = words.get(word, "")
        out += "(?!)" if value is None else re.escape(value) if value else ".+"
        i = j
    return out


if __name__ == "__main__":
    testlib.main([])

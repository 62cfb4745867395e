"""pgmembed against Netpbm, the reference reader: what pamtopnm reads from a file (or pamdepth 255
makes of it) is what the compiled C file must hold, byte for byte, where pgmembed takes the file.

Each table holds a file and what is expected of it: SAME (both read it, to the same image),
REFUSED (both refuse it), or one of the known differences: OURS (pgmembed alone reads it: the line
rule's files that Netpbm refuses), THEIRS (Netpbm alone reads it: pgmembed asks for white space
where Netpbm takes any byte) and DIFFERENT (both read it, to different images: the line rule's
reading of files that it has always read so). PGMEMBED names the program, PGMEMBED_WRAPPER what
runs it; CC the C compiler (cc).

usage: netpbm_test.py [-v] [suite ...]
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from testlib import TIMEOUT, need, show_program  # noqa: E402

PROGRAM = os.path.abspath(os.environ.get("PGMEMBED", "build/pgmembed"))
WRAPPER = shlex.split(os.environ.get("PGMEMBED_WRAPPER", ""))
CC = shlex.split(os.environ.get("CC", "cc"))

SAME, REFUSED = "same", "refused"
OURS, THEIRS, DIFFERENT = "pgmembed alone", "netpbm alone", "different"


def netpbm_image(tool, data):
    """The first image that the Netpbm tool (a command line) writes for the file data, as
    (width, height, maxval, raster), or None where it writes none. A tool reads every image of
    a stream, so bytes after the first image make it fail after writing that one."""
    out = subprocess.run(tool, input=data, capture_output=True, timeout=TIMEOUT).stdout
    bitmap = re.match(rb"P4\n(\d+) (\d+)\n", out)
    if bitmap:  # what pamtopnm makes of maxval 1: a bit a sample, 1 for black (0), rows in bytes
        width, height = (int(g) for g in bitmap.groups())
        row = (width + 7) // 8
        bits = out[bitmap.end():bitmap.end() + row * height]
        if len(bits) < row * height:
            return None
        raster = bytes(1 - (bits[y * row + x // 8] >> (7 - x % 8) & 1)
                       for y in range(height) for x in range(width))
        return width, height, 1, raster
    header = re.match(rb"P5\n(\d+) (\d+)\n(\d+)\n", out)
    if not header:
        return None
    width, height, maxval = (int(g) for g in header.groups())
    size = width * height * (2 if maxval > 255 else 1)
    raster = out[header.end():header.end() + size]
    # A tool writes each row as it reads it: a part of an image is a refusal.
    return (width, height, maxval, raster) if len(raster) == size else None


def pamtopnm(data):
    return netpbm_image(["pamtopnm"], data)


def pamdepth(data):
    return netpbm_image(["pamdepth", "255"], data)


def embedded(folder, files, options=()):
    """Converts each file of files (name: bytes) in folder with the options, then compiles one
    program of every file converted and runs it. Returns {name: (width, height, raster)} for
    the files converted, and {name: message} for the others."""
    images, refused, prefixes = {}, {}, []
    for i, (name, data) in enumerate(files.items()):
        prefix = f"case{i}"
        with open(os.path.join(folder, prefix + ".pgm"), "wb") as f:
            f.write(data)
        p = subprocess.run([*WRAPPER, PROGRAM, *options, prefix + ".pgm", prefix + ".c"],
                           cwd=folder, capture_output=True, timeout=TIMEOUT)
        if p.returncode == 0:
            prefixes.append((prefix, name))
        else:
            refused[name] = p.stderr.decode(errors="replace")
    if prefixes:
        with open(os.path.join(folder, "show.c"), "w") as f:
            f.write(show_program([p + ".c" for p, _ in prefixes], [p for p, _ in prefixes]))
        subprocess.run([*CC, "-o", "show", "show.c"], cwd=folder, check=True, timeout=TIMEOUT)
        out = subprocess.run([os.path.join(folder, "show")], check=True, capture_output=True,
                             timeout=TIMEOUT).stdout
        pos = 0
        for _, name in prefixes:
            line_end = out.index(b"\n", pos)
            width, height = (int(n) for n in out[pos:line_end].split())
            pos = line_end + 1 + width * height
            images[name] = (width, height, out[line_end + 1:pos])
    return images, refused


def outcome(images, name, reference):
    """What became of one file, by pgmembed's images and the reference's image."""
    ours = images.get(name)
    theirs = reference and (reference[0], reference[1], reference[3])
    if ours is None:
        return REFUSED if theirs is None else THEIRS
    if theirs is None:
        return OURS
    return SAME if ours == theirs else DIFFERENT


class Case(unittest.TestCase):
    def setUp(self):
        need("pamtopnm", "pamdepth")
        self.folder = tempfile.mkdtemp(prefix="pgmembed-netpbm-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def check_table(self, table, reference, options=()):
        """Each row (name, file, expected) turns out as expected, against reference's image."""
        files = {name: data for name, data, _ in table}
        self.assertEqual(len(files), len(table), "two rows of one name")
        images, refused = embedded(self.folder, files, options)
        for name, data, expected in table:
            with self.subTest(name=name, file=data[:40]):
                self.assertEqual(outcome(images, name, reference(data)), expected,
                                 refused.get(name, ""))


RASTER = bytes(range(65, 65 + 6))  # a 3 x 2 raster
LONG = bytes((i * 37 + 11) % 256 for i in range(64 * 48))  # a raster of up to 64 x 48

# Header shapes, with a raster of exactly the size Netpbm reads (so that it reads one image).
HEADERS = [
    ("three lines", b"P5\n3 2\n255\n" + RASTER, SAME),
    ("one line", b"P5 3 2 255\n" + RASTER, SAME),
    ("the maxval on the dimension line", b"P5\n3 2 255\n" + RASTER, SAME),
    ("a comment between the dimensions", b"P5 3\n# c\n2 255\n" + RASTER, SAME),
    ("comments after each number", b"P5#a\n3#b\n2#c\n255\n" + RASTER, SAME),
    ("a comment ended by a carriage return", b"P5 3\n# c\r2 255\n" + RASTER, SAME),
    ("tabs and carriage returns", b"P5\t3\r2\t\t255\n" + RASTER, SAME),
    ("comment lines", b"P5\n# made by hand\n3 2\n# twice\n# more\n255\n" + RASTER, SAME),
    ("dimensions on two lines", b"P5\n3\n2\n255\n" + RASTER, SAME),
    ("an empty line after the magic", b"P5\n\n3 2\n255\n" + RASTER, SAME),
    ("an empty line before the maxval", b"P5\n3 2\n\n255\n" + RASTER, SAME),
    ("the height's line holds the maxval", b"P5\n3\n2 255\n" + RASTER, SAME),
    ("a zero byte in a comment", b"P5\n3 2\n# \0\n255\n" + RASTER, SAME),
    ("leading zeros", b"P5 0003 02 000255\n" + RASTER, SAME),
    ("a raster beginning with '#'", b"P5 3 2 255\n#\n#abc", SAME),
    ("a raster of line feeds", b"P5\n3 2\n255\n" + b"\n" * 6, SAME),
    ("maxval 1", b"P5 3 2 1\n\0\1\1\0\0\1", SAME),
    ("maxval 100", b"P5\n3 2\n100\n\0\1\x20\x40\x63\x64", SAME),
    # A number right after the magic makes the header Netpbm's, whatever the raster's first
    # bytes, which the line rule would take for its dimension and maxval lines.
    ("a raster that begins like two header lines", b"P5 64 48 255\n1 1\n1\n" + LONG[6:], SAME),
    ("a raster that begins like a maxval line", b"P5 64\n48\n255\n7\n" + LONG[2:], SAME),
    ("a raster that begins like dimensions and a maxval", b"P5 8 8 255\n2 2\n9\n" + LONG[:58],
     SAME),
    ("a width alone on the magic line", b"P5 3\n3 2\n255\n" + RASTER, REFUSED),
    ("a number and text on the magic line", b"P5 3 made by hand\n3 2\n255\n" + RASTER,
     REFUSED),
    ("a comment on the magic line", b"P5 # 3 3\n3 2\n255\n" + RASTER, SAME),
    ("crlf line ends", b"P5\r\n3 2\r\n255\r\n" + RASTER, DIFFERENT),
    ("more text on the magic line", b"P5 is this\n3 2\n255\n" + RASTER, OURS),
    ("blanks after the maxval", b"P5\n3 2\n255 \n" + RASTER, DIFFERENT),
    # Netpbm takes the one byte after the maxval as white space, whatever it is.
    ("a blank after a one-line maxval", b"P5 3 2 255 " + RASTER, THEIRS),
    ("a comment after the maxval", b"P5 3 2 255#note\n" + RASTER, THEIRS),
    ("a carriage return after the maxval", b"P5 3 2 255\r" + RASTER, THEIRS),
    ("no white space after the magic", b"P53 2 255\n" + RASTER, THEIRS),
    ("a sign", b"P5 +3 2 255\n" + RASTER, REFUSED),
    ("maxval 0", b"P5 3 2 0\n" + RASTER, REFUSED),
    ("maxval 65536", b"P5 3 2 65536\n" + RASTER * 4, REFUSED),
    ("width 0", b"P5 0 2 255\n" + RASTER, REFUSED),
    ("a sample above the maxval", b"P5 3 2 3\n\0\1\2\3\4\0", REFUSED),
    ("one byte short", b"P5 3 2 255\n" + RASTER[:-1], REFUSED),
    ("no raster", b"P5\n3 2\n255\n", REFUSED),
    ("a vertical tab", b"P5\v3 2 255\n" + RASTER, REFUSED),
    ("P6", b"P6 1 2 255\n" + RASTER, REFUSED),
]

# Plain images: samples, comments and white space in any arrangement; a line feed at the end,
# since Netpbm wants a byte after the last number.
PLAIN = [
    ("one line", b"P2 3 2 255 0 1 2 253 254 255\n", SAME),
    ("one sample a line", b"P2\n3 2\n255\n" + b"".join(b"%d\n" % v for v in range(6)), SAME),
    ("rows split anywhere", b"P2\n3 2\n255\n10 20\n30 40 50\n60\n", SAME),
    ("comments between samples", b"P2 3 2 255\n1 # one\n2#two\n# 99\n3\r4\t5 6\n", SAME),
    ("comments ended by carriage returns", b"P2 3 2 255 1 #a\r2 3 #b\r4 5 6\r", SAME),
    ("comments in the header", b"P2#a\n3#b\n2\n#c\n255#d\n1 2 3 4 5 6\n", SAME),
    ("leading zeros", b"P2 3 2 255 000 001 0255 00000000000000000000000007 8 9\n", SAME),
    ("maxval 1", b"P2 3 2 1 0 1 1 0 0 1\n", SAME),
    ("maxval 9", b"P2\n3 2\n9\n0 9 8\n1 2 3\n", SAME),
    ("white space before the magic's end", b"P2\r\n3 2\r\n255\r\n1 2 3\r\n4 5 6\r\n", SAME),
    ("a row of 1000", b"P2 1000 1 255 " + b" ".join(b"%d" % (v % 256) for v in range(1000))
     + b"\n", SAME),
    ("a column of 1000", b"P2 1 1000 255\n" + b"".join(b"%d\n" % (v % 7) for v in range(1000)),
     SAME),
    ("a sample above the maxval", b"P2 3 2 9 1 2 3 4 5 10\n", REFUSED),
    ("a sample above 255", b"P2 3 2 255 1 2 3 4 5 256\n", REFUSED),
    ("too few samples", b"P2 3 2 255 1 2 3 4 5\n", REFUSED),
    ("too few, the last in a comment", b"P2 3 2 255 1 2 3 4 5 # 6\n", REFUSED),
    ("a sign", b"P2 3 2 255 1 2 3 4 5 -6\n", REFUSED),
    ("a letter", b"P2 3 2 255 1 2 3 4 5 x\n", REFUSED),
    ("maxval 0", b"P2 3 2 0 0 0 0 0 0 0\n", REFUSED),
    ("width 0", b"P2 0 2 255 1 2\n", REFUSED),
    ("width x height of 2^31", b"P2 65536 32768 255 1 2\n", REFUSED),
    ("a width beyond 32 bits", b"P2 4294967297 1 255 1\n", REFUSED),
    ("maxval 65536", b"P2 1 1 65536 1\n", REFUSED),
    ("a comma between samples", b"P2 3 2 255 1,2 3 4 5 6\n", THEIRS),
    ("a vertical tab between samples", b"P2 3 2 255 1\v2 3 4 5 6\n", THEIRS),
]

# Every sample value of each maxval, from bytes (or pairs of bytes) and from text.
MAXVALS = [1, 2, 3, 5, 7, 15, 16, 100, 127, 128, 254, 255, 256, 257, 1000, 1023, 1024, 4095,
           4096, 12345, 32767, 32768, 65534, 65535]


def every_value(maxval, plain):
    values = list(range(maxval + 1)) * (1 + 16 // (maxval + 1))  # 12 bytes at least
    if plain:
        text = b"\n".join(b" ".join(b"%d" % v for v in values[i:i + 16])
                          for i in range(0, len(values), 16))
        return b"P2\n%d 1\n%d\n" % (len(values), maxval) + text + b"\n"
    width = 2 if maxval > 255 else 1
    return (b"P5\n%d 1\n%d\n" % (len(values), maxval)
            + b"".join(v.to_bytes(width, "big") for v in values))


class Headers(Case):
    def test_header_shapes_against_pamtopnm(self):
        self.check_table(HEADERS, pamtopnm)


class Plain(Case):
    def test_plain_images_against_pamtopnm(self):
        self.check_table(PLAIN, pamtopnm)


class Scale(Case):
    def test_every_sample_of_each_maxval_against_pamdepth(self):
        table = [(f"{'P2' if plain else 'P5'} maxval {m}", every_value(m, plain), SAME)
                 for m in MAXVALS for plain in (False, True)]
        # A sample above the maxval is refused, as pamdepth refuses it.
        table += [("P5 above the maxval", b"P5\n2 1\n1000\n\x03\xe8\x03\xe9", REFUSED),
                  ("P2 above the maxval", b"P2 2 1 1000 1000 1001\n", REFUSED),
                  ("P5 of one byte above the maxval", b"P5\n3 1\n7\n\0\7\x08", REFUSED)]
        self.check_table(table, pamdepth, ["--scale"])


if __name__ == "__main__":
    unittest.main()

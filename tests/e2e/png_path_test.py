"""The README's path from a PNG to a program, run as the README writes it: its show.c and its
commands, taken from README.md's code blocks, on PNGs that netpbm's pnmtopng makes, one of each
depth a user brings (a colour and a grey 8-bit, a 4-bit, a 16-bit, a 1-bit). Each comes out as
netpbm reads it, mapped to 8 bits: what pngtopnm, ppmtopgm and pamdepth 255 make of the PNG is what
the compiled C file holds, byte for byte, and what show prints. PGMEMBED names the program,
PGMEMBED_WRAPPER what runs it; CC the C compiler (cc).

usage: png_path_test.py [-v] [Class.test ...]
   or: png_path_test.py --list
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import testlib  # noqa: E402
from testlib import TIMEOUT, cases, need, remove, show_program, write  # noqa: E402

PROGRAM = os.path.abspath(os.environ.get("PGMEMBED", "build/pgmembed"))
WRAPPER = shlex.split(os.environ.get("PGMEMBED_WRAPPER", ""))
CC = shlex.split(os.environ.get("CC", "cc"))
TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
README, PAGE = os.path.join(TOP, "README.md"), os.path.join(TOP, "src", "pgmembed.1")
WIDTH, HEIGHT = 13, 5


def netpbm(data, *tools):
    """What the netpbm tools, each a command line, make of data in a pipe."""
    for tool in tools:
        data = subprocess.run(tool, input=data, check=True, capture_output=True,
                              timeout=TIMEOUT).stdout
    return data


def pnm(magic, maxval, samples):
    """A binary PNM image of the size above: magic P5 (grey) or P6 (colour), its samples below
    maxval, each of two bytes above 255."""
    size = 2 if maxval > 255 else 1
    return (b"%s\n%d %d\n%d\n" % (magic, WIDTH, HEIGHT, maxval)
            + b"".join((s % (maxval + 1)).to_bytes(size, "big") for s in samples))


def header(data):
    """The magic, the width, the height and the maxval of netpbm's output, and where it ends."""
    found = re.match(rb"(P[4-6])\n(\d+) (\d+)\n(?:(\d+)\n)?", data)
    assert found, data[:40]
    magic, width, height, maxval = found.groups()
    return magic, int(width), int(height), int(maxval or 1), found.end()


PIXELS = [x * 7 + y * 11 + x * y for y in range(HEIGHT) for x in range(WIDTH)]
# Each PNG: its name, the image that pnmtopng makes it of, and what pngtopnm gives of it (the
# magic and the maxval), which is what a user's netpbm line starts from.
PNGS = [
    ("colour", pnm(b"P6", 255, [(p * 3 + c * 70) % 256 for p in PIXELS for c in range(3)]),
     (b"P6", 255)),
    ("grey 8-bit", pnm(b"P5", 255, [p * 5 for p in PIXELS]), (b"P5", 255)),
    ("grey 4-bit", pnm(b"P5", 15, PIXELS), (b"P5", 15)),
    ("grey 16-bit", pnm(b"P5", 65535, [p * 2999 for p in PIXELS]), (b"P5", 65535)),
    ("grey 1-bit", pnm(b"P5", 1, [p // 3 for p in PIXELS]), (b"P4", 1)),
]


class PngPath(testlib.TestCase):
    def setUp(self):
        need("pnmtopng", "pngtopnm", "ppmtopgm", "pamdepth")
        self.folder = tempfile.mkdtemp(prefix="pgmembed-png-path-")
        self.addCleanup(remove, self.folder)

    def png(self, name, source, magic, maxval):
        """Writes the PNG that pnmtopng makes of source as name; returns what netpbm reads from it
        in grey, 8 bits a sample: the raster of pngtopnm, ppmtopgm and pamdepth 255. pngtopnm
        reads the PNG as magic and maxval, the depth that the test is about."""
        png = netpbm(source, ["pnmtopng"])
        write(os.path.join(self.folder, name), png)
        self.assertEqual(header(netpbm(png, ["pngtopnm"]))[::3], (magic, maxval))
        grey = netpbm(png, ["pngtopnm"], ["ppmtopgm"], ["pamdepth", "255"])
        self.assertEqual(header(grey)[:4], (b"P5", WIDTH, HEIGHT, 255))
        raster = grey[header(grey)[4]:]
        self.assertEqual(len(raster), WIDTH * HEIGHT)
        return raster

    def shell(self, commands):
        """Runs the commands in a shell that stops at the first failure, with this pgmembed first
        on PATH and $CC the C compiler; they must succeed. Returns their standard output."""
        programs = os.path.join(self.folder, "bin")
        write(os.path.join(programs, "pgmembed"),
              "#!/bin/sh\nexec " + " ".join(map(shlex.quote, [*WRAPPER, PROGRAM])) + ' "$@"\n')
        os.chmod(os.path.join(programs, "pgmembed"), 0o755)
        env = dict(os.environ, PATH=programs + os.pathsep + os.environ["PATH"], CC=" ".join(CC))
        p = subprocess.run(["sh", "-e", "-c", commands], cwd=self.folder, env=env,
                           capture_output=True, timeout=TIMEOUT)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
        return p.stdout

    def assert_embeds(self, name, raster):
        """The C file name.c, compiled with a program of its own, holds the raster."""
        write(os.path.join(self.folder, "dump.c"), show_program([name + ".c"], [name]))
        subprocess.run([*CC, "-o", "dump", "dump.c"], cwd=self.folder, check=True,
                       timeout=TIMEOUT)
        dumped = subprocess.run([os.path.join(self.folder, "dump")], check=True,
                                capture_output=True, timeout=TIMEOUT).stdout
        self.assertEqual(dumped, b"%d %d\n" % (WIDTH, HEIGHT) + raster)

    @cases(PNGS)
    def test_the_readmes_path_from_a_png_to_a_program(self, rows):
        """The README's commands, run as they stand, make a program that prints the PNG as netpbm
        reads it, and a C file that holds netpbm's 8-bit samples."""
        (_, source, (magic, maxval)), = rows
        with open(README, encoding="utf-8") as f:
            readme = f.read()
        section = readme[readme.index("### From a PNG to a program\n"):]
        section = section[:section.index("\n## ")]
        show = re.search(r"```c\n(.*?)```", section, re.S).group(1)
        commands = re.search(r"```sh\n(.*?)```", section, re.S).group(1)
        self.assertIn("cc -o show show.c logo.c", commands)
        write(os.path.join(self.folder, "show.c"), show)
        raster = self.png("logo.png", source, magic, maxval)
        out = self.shell(commands.replace("cc -o", "$CC -o"))
        art = b"".join(bytes(b" .:-=+*#%@"[v // 26] for v in raster[y * WIDTH:(y + 1) * WIDTH])
                       + b"\n" for y in range(HEIGHT))
        self.assertEqual(out, art)
        self.assertNotEqual(out.strip(b" \n"), b"", "a program that prints only blanks")
        self.assert_embeds("logo", raster)

    @cases([row for row in PNGS if row[2] in [(b"P5", 15), (b"P5", 65535)]])
    def test_the_man_pages_scale_example(self, rows):
        """EXAMPLES' lines for icon.png, run as they stand on a 4-bit and a 16-bit PNG, embed the
        samples as pamdepth 255 maps them."""
        (_, source, (magic, maxval)), = rows
        with open(PAGE, encoding="utf-8") as f:
            page = f.read()
        examples = page[page.index("\n.SH EXAMPLES\n"):]
        lines = [line[2:].replace("\\-", "-") for line in examples.splitlines()
                 if line.startswith("$ ") and "icon." in line]
        self.assertIn("pgmembed --scale icon.pgm icon.c", lines)
        raster = self.png("icon.png", source, magic, maxval)
        self.shell("\n".join(lines))
        self.assert_embeds("icon", raster)


if __name__ == "__main__":
    testlib.main()

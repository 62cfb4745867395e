"""Packed pixels and PBM input, compiled: --bits 1, 2 and 4 against pamdepth's own samples in
every form, PBM files against Netpbm's reading of them, the layouts drawn back by the README's C
loop, the header's macros, and every refusal of the options and of PBM files.

The environment is e2elib's (tests/lib/e2elib.py): PGMEMBED, PGMEMBED_WRAPPER, CI.

usage: packing_test.py [-v] [Class | Class.test ...]   or   packing_test.py --list
"""

import os
import random
import re
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import testlib  # noqa: E402
from testlib import TIMEOUT, cases, need, pgm  # noqa: E402
from e2elib import PROGRAM, WRAPPER, Case, WARNINGS  # noqa: E402

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
MACROS = ["BITS", "STRIDE", "ROWS", "MAXVAL", "LSB_FIRST", "PAGES", "INVERTED"]
# Each form: its option, the file's suffix, and the compiler that builds it with a C or C++ main.
FORMS = [
    ("numbers", [], "c", ["gcc", "-std=c11", "-pedantic"]),
    ("strings", ["--strings"], "c", ["clang", "-std=c99", "-pedantic"]),
    ("cxx_strings", ["--cxx-strings"], "cpp", ["g++", "-std=c++17", "-pedantic"]),
]


def dump_program(prefixes, cxx):
    """A program that includes each prefix's header and prints, for each, its macros, the
    structure's width and height, sizeof the array, a line feed and the array's bytes."""
    text = "".join(f'#include "{p}.h"\n' for p in prefixes)
    text += "#include <cstdio>\n" if cxx else "#include <stdio.h>\n"
    text += "int main(void)\n{\n"
    std = "std::" if cxx else ""
    for p in prefixes:
        values = ", ".join(f"PGMEMBED_{p}_{m}" for m in MACROS)
        text += (f'\t{std}printf("%d %d %d %d %d %d %d %d %d %u\\n", {values}, {p}pgm.width, '
                 f"{p}pgm.height, (unsigned)sizeof {p}data);\n"
                 f"\t{std}fwrite({p}pgm.data, 1, sizeof {p}data, stdout);\n")
    return text + "\treturn 0;\n}\n"


def parse_dump(out, prefixes):
    """What dump_program printed: for each prefix, (macros as a dict, width, height, bytes)."""
    images = {}
    for p in prefixes:
        line, out = out.split(b"\n", 1)
        numbers = [int(n) for n in line.split()]
        macros = dict(zip(MACROS, numbers))
        size = numbers[-1]
        images[p] = (macros, numbers[7], numbers[8], out[:size])
        out = out[size:]
    assert out == b"", out[:40]
    return images


def unpack(data, width, height, bits, lsb_first=False, pages=False):
    """The test's own reading of a packed array: the values row by row."""
    if pages:
        return [data[(y // 8) * width + x] >> (y % 8) & 1 for y in range(height)
                for x in range(width)]
    stride = (width * bits + 7) // 8
    values = []
    for y in range(height):
        for x in range(width):
            bit = x * bits % 8
            shift = bit if lsb_first else 8 - bits - bit
            values.append(data[y * stride + x * bits // 8] >> shift & ((1 << bits) - 1))
    return values


def padding_is_zero(data, width, height, bits):
    """Whether the bits after each row's last pixel are 0."""
    stride = (width * bits + 7) // 8
    used = width * bits
    for y in range(height):
        row = int.from_bytes(data[y * stride:(y + 1) * stride], "big")
        if row & ((1 << (stride * 8 - used)) - 1):
            return False
    return True


def netpbm_samples(data):
    """The width, height, maxval and samples of a P5 file as pamdepth writes it."""
    header = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    assert header, data[:40]
    width, height, maxval = map(int, header.groups())
    raster = data[header.end():]
    if maxval > 255:
        return width, height, maxval, [raster[i] << 8 | raster[i + 1]
                                       for i in range(0, 2 * width * height, 2)]
    return width, height, maxval, list(raster[:width * height])


def plain_pbm_pixels(text):
    """The pixels of a P1 file as pnmtoplainpnm writes it: 1 for black."""
    words = re.sub(rb"#[^\n]*", b"", text).split()
    assert words[0] == b"P1", text[:20]
    width, height = int(words[1]), int(words[2])
    bits = b"".join(words[3:])
    return width, height, [int(chr(c)) for c in bits[:width * height]]


def image_of(width, height, maxval, seed):
    """A P5 image of random samples, the maxval and 0 among them, two bytes each above 255."""
    rng = random.Random(seed)
    samples = [rng.randint(0, maxval) for _ in range(width * height)]
    samples[0], samples[-1] = maxval, 0
    if maxval > 255:
        raster = b"".join(s.to_bytes(2, "big") for s in samples)
    else:
        raster = bytes(samples)
    return b"P5\n%d %d\n%d\n" % (width, height, maxval) + raster


class PackedCase(Case):
    def build_and_dump(self, compiler, suffix, names):
        """Compiles each name.<suffix> with a main that dumps them all, runs it, and returns
        parse_dump's reading."""
        cxx = suffix == "cpp"
        main = self.write("main." + suffix, dump_program(names, cxx))
        exe = self.path("dump")
        p = subprocess.run([*compiler, *WARNINGS, "-o", exe, main,
                            *(f"{n}.{suffix}" for n in names)],
                           cwd=self.dir, capture_output=True, timeout=TIMEOUT)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace")[:3000])
        out = subprocess.run([exe], check=True, capture_output=True, timeout=TIMEOUT).stdout
        return parse_dump(out, names)

    def pack(self, name, infile, *options, suffix="c"):
        self.assert_converts(*options, "--name", name, "--header", name + ".h", infile,
                             f"{name}.{suffix}")


class AgainstNetpbm(PackedCase):
    @cases(FORMS)
    def test_bits_are_pamdepths_samples(self, forms):
        """--bits 1, 2 and 4 of 8-bit, maxval-15 and 16-bit images of odd widths, in each form,
        compiled: unpacked, each value is pamdepth (2^N - 1)'s sample, each row padded with 0."""
        need("pamdepth")
        for _, option, suffix, compiler in forms:
            names, expected = [], {}
            for maxval in [255, 15, 65535]:
                for width in [1, 7, 13, 4097]:
                    height = 2 if width > 13 else 5
                    infile = self.write(f"in{maxval}_{width}.pgm",
                                        image_of(width, height, maxval, maxval * 10007 + width))
                    for bits in [1, 2, 4]:
                        name = f"m{maxval}w{width}b{bits}"
                        self.pack(name, infile, "--bits", str(bits), *option, suffix=suffix)
                        depth = subprocess.run(["pamdepth", str((1 << bits) - 1), self.path(infile)],
                                               check=True, capture_output=True,
                                               timeout=TIMEOUT).stdout
                        expected[name] = (width, height, bits, netpbm_samples(depth))
                        names.append(name)
            for name, (macros, width, height, data) in \
                    self.build_and_dump(compiler, suffix, names).items():
                w, h, bits, (dw, dh, dmaxval, samples) = expected[name]
                with self.subTest(form=option, image=name):
                    self.assertEqual((width, height, dw, dh), (w, h, w, h))
                    stride = (w * bits + 7) // 8
                    self.assertEqual(macros, {"BITS": bits, "STRIDE": stride, "ROWS": h,
                                              "MAXVAL": (1 << bits) - 1, "LSB_FIRST": 0,
                                              "PAGES": 0, "INVERTED": 0})
                    self.assertEqual(dmaxval, (1 << bits) - 1)
                    self.assertEqual(len(data), stride * h)
                    self.assertEqual(unpack(data, w, h, bits), samples)
                    self.assertTrue(padding_is_zero(data, w, h, bits))

    def test_pbm_files_are_netpbms_pixels(self):
        """A pamditherbw P4 and its pnmtoplainpnm P1, a P4 whose padding bits are 1 and an 8x1
        P4 of 8 bytes: with --bits 1, the PBM's own rows with the bits flipped and the padding 0;
        without it, a byte a pixel, white 1. Netpbm reads each pixel as we do."""
        need("pamditherbw", "pamtopnm", "pnmtoplainpnm")
        width, height = 37, 11
        gradient = bytes((x * 255 // (width - 1) + y * 7) % 256 for y in range(height)
                         for x in range(width))
        self.write("grey.pgm", pgm(width, height, gradient))
        # pamditherbw writes a PAM of black and white, which pamtopnm makes a P4.
        pam = subprocess.run(["pamditherbw", "-fs", self.path("grey.pgm")], check=True,
                             capture_output=True, timeout=TIMEOUT).stdout
        p4 = subprocess.run(["pamtopnm"], input=pam, check=True, capture_output=True,
                            timeout=TIMEOUT).stdout
        self.assertTrue(p4.startswith(b"P4"), p4[:20])
        self.write("dither.pbm", p4)
        p1 = subprocess.run(["pnmtoplainpnm", self.path("dither.pbm")], check=True,
                            capture_output=True, timeout=TIMEOUT).stdout
        self.write("plain.pbm", p1)
        files = {
            "dither": ("dither.pbm", p4[-((width + 7) // 8 * height):], width, height),
            "plain": ("plain.pbm", p4[-((width + 7) // 8 * height):], width, height),
            "padding": (self.write("padding.pbm", b"P4\n5 2\n\xaf\x57"), b"\xaf\x57", 5, 2),
            "eight": (self.write("eight.pbm", b"P4\n8 1\n\x0f"), b"\x0f", 8, 1),
        }
        self.assertEqual(len(self.read("eight.pbm")), 8)
        names = []
        for name, (infile, _, _, _) in files.items():
            self.pack(name, infile, "--bits", "1")
            self.pack(name + "_bytes", infile)
            names += [name, name + "_bytes"]
        dumped = self.build_and_dump(["gcc", "-std=c11", "-pedantic"], "c", names)
        for name, (infile, rows, w, h) in files.items():
            with self.subTest(image=name):
                stride = (w + 7) // 8
                flipped = bytes(b ^ 0xff for b in rows)
                mask = (0xff << (stride * 8 - w)) & 0xff
                expected = bytes(b & mask if (i + 1) % stride == 0 else b
                                 for i, b in enumerate(flipped))
                macros, width_, height_, data = dumped[name]
                self.assertEqual((width_, height_, macros["BITS"], macros["MAXVAL"]), (w, h, 1, 1))
                self.assertEqual(data, expected)
                # Netpbm's reading of the same file: 1 is black.
                plain = subprocess.run(["pnmtoplainpnm", self.path(infile)], check=True,
                                       capture_output=True, timeout=TIMEOUT).stdout
                self.assertEqual(plain_pbm_pixels(plain),
                                 (w, h, [1 - v for v in unpack(data, w, h, 1)]))
                macros, _, _, data = dumped[name + "_bytes"]
                self.assertEqual((macros["BITS"], macros["MAXVAL"], macros["STRIDE"]), (8, 1, w))
                self.assertEqual(list(data), unpack(expected, w, h, 1))


def readme_pixel_function():
    """The README's C function that reads one pixel of any layout, from its code block."""
    text = testlib.read_text(README)
    found = re.search(r"```c\n(/\* The value of pixel .*?\n}\n)```", text, re.S)
    assert found, "README.md has no C block that begins /* The value of pixel"
    return found.group(1)


# Each layout, with an image whose samples each option maps exactly: its options and the input's
# samples, from which the value of each pixel is sample // divisor.
LAYOUTS = [
    ("pages_128x64", 128, 64, 255, ["--bits", "1", "--pages"]),
    ("pages_20x13", 20, 13, 255, ["--bits", "1", "--pages"]),
    ("pages_3x1", 3, 1, 255, ["--bits", "1", "--pages"]),
    ("lsb1_13x3", 13, 3, 255, ["--bits", "1", "--lsb-first"]),
    ("lsb2_13x3", 13, 3, 255, ["--bits", "2", "--lsb-first"]),
    ("lsb4_13x3", 13, 3, 255, ["--bits", "4", "--lsb-first"]),
    ("rows1_13x3", 13, 3, 255, ["--bits", "1"]),
    ("rows2_7x2", 7, 2, 255, ["--bits", "2"]),
    ("rows4_7x2", 7, 2, 255, ["--bits", "4"]),
    ("bytes_5x2", 5, 2, 255, []),
    ("bits8_5x2", 5, 2, 255, ["--bits", "8"]),
    ("invert1_13x2", 13, 2, 255, ["--bits", "1", "--invert"]),
    ("invert_pages_9x9", 9, 9, 255, ["--bits", "1", "--pages", "--invert"]),
    ("invert_bytes_5x2", 5, 2, 100, ["--invert"]),
]


class Layouts(PackedCase):
    def test_the_readmes_loop_draws_each_layout_back(self):
        """Each layout, read by the README's C function through the header's macros, gives the
        image back, pixel by pixel; the array holds STRIDE x ROWS bytes."""
        function = readme_pixel_function()
        program = "#include <stdio.h>\n"
        program += "".join(f'#include "{name}.h"\n' for name, *_ in LAYOUTS)
        program += function + "int main(void)\n{\n\tunsigned x, y;\n"
        expected = b""
        for name, w, h, maxval, options in LAYOUTS:
            bits = int(options[1]) if options[:1] == ["--bits"] else 8
            levels = (1 << bits) - 1 if bits < 8 else maxval
            rng = random.Random(name)
            values = [rng.randint(0, levels) for _ in range(w * h)]
            # Samples that every mapping takes to the value exactly: multiples of maxval/levels.
            samples = [v * maxval // levels for v in values]
            if "--invert" in options:
                values = [levels - v for v in values]
            self.write(name + ".pgm", b"P5\n%d %d\n%d\n" % (w, h, maxval) + bytes(samples))
            self.pack(name, name + ".pgm", *options)
            m = f"PGMEMBED_{name}_"
            program += (
                f'\tprintf("%d %d\\n", (int)(sizeof {name}data == {m}STRIDE * {m}ROWS), {m}INVERTED);\n'
                f"\tfor (y = 0; y < {h}; y++) {{\n\t\tfor (x = 0; x < {w}; x++)\n"
                f'\t\t\tprintf(" %u", pixel({name}data, {m}BITS, {m}STRIDE, {m}LSB_FIRST, '
                f"{m}PAGES, x, y));\n"
                f'\t\tprintf("\\n");\n\t}}\n')
            expected += b"1 %d\n" % ("--invert" in options)
            for y in range(h):
                expected += b"".join(b" %d" % v for v in values[y * w:(y + 1) * w]) + b"\n"
        program += "\treturn 0;\n}\n"
        self.write("draw.c", program)
        sources = [f"{name}.c" for name, *_ in LAYOUTS]
        exe = self.path("draw")
        p = subprocess.run(["gcc", "-std=c89", "-pedantic", *WARNINGS, "-o", exe, "draw.c",
                            *sources], cwd=self.dir, capture_output=True, timeout=TIMEOUT)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace")[:3000])
        out = subprocess.run([exe], check=True, capture_output=True, timeout=TIMEOUT).stdout
        self.assertEqual(out.splitlines(), expected.splitlines())

    def test_the_c_files_comment_says_the_layout(self):
        """With the new options the C file's comment says the layout in words; without them it
        stays as it was, and only the header gains the macros, each defined."""
        self.write("in.pgm", pgm(13, 2, bytes(26)))
        for options, words in [
            (["--bits", "1"], b"1 bit a pixel, rows most significant bit first, 2 bytes a row"),
            (["--bits", "2", "--lsb-first"],
             b"2 bits a pixel, rows least significant bit first, 4 bytes a row"),
            (["--bits", "1", "--pages"], b"1 bit a pixel, pages of 8 rows, the top row in the "
                                         b"least significant bit, 13 bytes a page"),
            (["--invert"], b"a byte a pixel, inverted (255 - value)"),
        ]:
            with self.subTest(options=options):
                self.assert_converts(*options, "in.pgm", "out.c")
                self.assertIn(b"\n * " + words + b"\n", self.read("out.c").split(b"*/")[0])
        self.assert_converts("--header", "in.h", "in.pgm", "plain.c")
        self.assertEqual(self.read("plain.c").split(b"*/")[0],
                         b'/* plain.c\n *\n * Converted from pgm file "in.pgm"\n ')
        header = self.read("in.h")
        for macro, value in [("BITS", 8), ("STRIDE", 13), ("ROWS", 2), ("MAXVAL", 255),
                             ("LSB_FIRST", 0), ("PAGES", 0), ("INVERTED", 0)]:
            self.assertIn(b"\n#define PGMEMBED_in_%s %d\n" % (macro.encode(), value), header)


PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "pgmembed.1")


def page_examples(*words):
    """The shell commands of the man page's EXAMPLES blocks that hold each of words, without the
    prompts, as a shell reads them."""
    section = testlib.read_text(PAGE).split("\n.SH EXAMPLES\n", 1)[1].split("\n.SH ", 1)[0]
    blocks = [b.replace("\\-", "-").replace("\\e", "\\")
              for b in re.findall(r"\.EX\n(.*?)\n\.EE", section, re.S)]
    text = next(b for b in blocks if all(w in b for w in words))
    return "\n".join(line[2:] if line.startswith("$ ") else line for line in text.splitlines())


class ManPageExamples(PackedCase):
    def test_from_a_png_to_a_display(self):
        """The man page's two examples run as written on PNGs: the SSD1306 logo holds the pages of
        the PBM that its netpbm line makes, white 1, as the README's lines make it too, and the
        4-bit image holds pamdepth 15's samples of its PGM, two a byte."""
        need("pnmtopng", "pngtopnm", "ppmtopgm", "pamditherbw", "pamtopnm", "pamdepth")
        width, height = 128, 64
        grey = bytes((x * 2 + y * 3) % 256 for y in range(height) for x in range(width))
        for name in ["logo", "photo"]:
            png = subprocess.run(["pnmtopng"], input=pgm(width, height, grey), check=True,
                                 capture_output=True, timeout=TIMEOUT).stdout
            self.write(name + ".png", png)
        # pgmembed on the PATH, through the wrapper or emulator that runs the program here.
        bin_dir = self.path("bin")
        self.write("bin/pgmembed", "#!/bin/sh\nexec %s \"$@\"\n"
                   % " ".join(shlex.quote(word) for word in [*WRAPPER, PROGRAM]))
        os.chmod(os.path.join(bin_dir, "pgmembed"), 0o755)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        for words in [("pamditherbw", "--pages"), ("--bits 4",)]:
            script = page_examples(*words)
            p = subprocess.run(["bash", "-e", "-c", script], cwd=self.dir, env=env,
                               capture_output=True, timeout=TIMEOUT)
            self.assertEqual(p.returncode, 0, script + p.stderr.decode(errors="replace"))
        # The README's lines for the same logo, in a folder of their own, make the same files.
        readme = testlib.read_text(README)
        lines = re.search(r"### Packed pixels\n.*?```sh\n(.*?)```", readme, re.S).group(1)
        os.makedirs(self.path("readme"))
        os.symlink(self.path("logo.png"), self.path("readme/logo.png"))
        p = subprocess.run(["bash", "-e", "-c", lines], cwd=self.path("readme"), env=env,
                           capture_output=True, timeout=TIMEOUT)
        self.assertEqual(p.returncode, 0, lines + p.stderr.decode(errors="replace"))
        # pamditherbw -fs starts from random errors: each folder's array is its own PBM's pages.
        self.assertEqual(self.read("readme/logo.h"), self.read("logo.h"))
        pbm = self.read("readme/logo.pbm")
        self.assertTrue(pbm.startswith(b"P4\n128 64\n"), pbm[:20])
        array = self.read("readme/logo.c").split(b"] = {\n", 1)[1].split(b"\n};", 1)[0]
        values = bytes(int(v, 16) for v in re.findall(rb"0x([0-9a-f]{2})", array))
        self.assertEqual(unpack(values, width, height, 1, pages=True),
                         [1 - v for v in unpack(pbm[len(b"P4\n128 64\n"):], width, height, 1)])
        dumped = self.build_and_dump(["gcc", "-std=c11", "-pedantic"], "c", ["logo", "photo"])
        macros, w, h, data = dumped["logo"]
        pbm = self.read("logo.pbm")
        self.assertTrue(pbm.startswith(b"P4\n128 64\n"), pbm[:20])
        black = unpack(pbm[len(b"P4\n128 64\n"):], w, h, 1)
        self.assertEqual((macros["PAGES"], macros["STRIDE"], macros["ROWS"], len(data)),
                         (1, 128, 8, 1024))
        self.assertEqual(unpack(data, w, h, 1, pages=True), [1 - v for v in black])
        macros, w, h, data = dumped["photo"]
        depth = subprocess.run(["pamdepth", "15", self.path("photo.pgm")], check=True,
                               capture_output=True, timeout=TIMEOUT).stdout
        self.assertEqual((macros["BITS"], len(data)), (4, 64 * 64))
        self.assertEqual(unpack(data, w, h, 4), netpbm_samples(depth)[3])


class Refusals(PackedCase):
    def test_refusals(self):
        """Each bad combination, depth, PBM file and sample that packing cannot take: the exact
        message, and no output."""
        good = self.write("in.pgm", pgm(2, 1, b"\x00\xff"))
        self.write("line15.pgm", b"P5\n2 1\n15\n\x0f\x10")
        self.write("line1000.pgm", b"P5\n1 1\n1000 x\n\x03\xe8")
        self.write("short.pbm", b"P4\n9 2\n\x00\x00\x00")
        self.write("bad.pbm", b"P1\n3 1\n0 1 2\n")
        self.write("few.pbm", b"P1\n3 1\n0 1\n")
        self.write("tiny.pbm", b"P4 8\n")
        self.write("image.pbm", b"P4\n8 1\n\x00")
        self.write("plain.pbm", b"P1\n1 1\n0\n")
        for args, message in [
            (["--bits", "3", good], 'bits "3" is not 1, 2, 4 or 8'),
            (["--bits", "16", good], 'bits "16" is not 1, 2, 4 or 8'),
            (["--bits", "01", good], 'bits "01" is not 1, 2, 4 or 8'),
            (["--bits=0", good], 'bits "0" is not 1, 2, 4 or 8'),
            (["--bits", " 1", good], 'bits " 1" is not 1, 2, 4 or 8'),
            (["--bits=", good], 'option "--bits" needs a value'),
            (["--pages", good], 'option "--pages" needs "--bits 1"'),
            (["--pages", "--bits", "2", good], 'option "--pages" needs "--bits 1"'),
            (["--pages", "--bits", "8", good], 'option "--pages" needs "--bits 1"'),
            (["--lsb-first", good], 'option "--lsb-first" needs "--bits" 1, 2 or 4'),
            (["--lsb-first", "--bits", "8", good], 'option "--lsb-first" needs "--bits" 1, 2 or 4'),
            (["--lsb-first", "--pages", "--bits", "1", good],
             'options "--lsb-first" and "--pages" cannot be given together'),
            (["--invert=1", good], 'option "--invert" takes no value'),
            (["--bits", "1", "line15.pgm"], 'file "line15.pgm" has sample number 2 above its maxval 15'),
            (["--invert", "line15.pgm"], 'file "line15.pgm" has sample number 2 above its maxval 15'),
            (["--bits", "4", "line1000.pgm"], 'file "line1000.pgm" is not a pgm'),
            (["short.pbm"], 'file "short.pbm" is truncated: its raster has 3 bytes and needs 4'),
            (["bad.pbm"], 'file "bad.pbm" has no 0 or 1 where pixel number 3 should be'),
            (["few.pbm"], 'file "few.pbm" is truncated: its raster has 2 samples and needs 3'),
            (["tiny.pbm"], 'file "tiny.pbm" is not a pgm'),
            ([good, "image.pbm"], 'output "image.pbm" is a pbm image'),
            (["--header", "plain.pbm", good, "out.c"], 'header "plain.pbm" is a pbm image'),
        ]:
            with self.subTest(args=args):
                outfile = [] if args[-1] in ("out.c", "image.pbm") else ["out.c"]
                self.assert_fails([*args, *outfile], message.encode() + b"\n")
                self.assertFalse(os.path.exists(self.path("out.c")))
        self.assertEqual(self.read("image.pbm"), b"P4\n8 1\n\x00")
        self.assertEqual(self.read("plain.pbm"), b"P1\n1 1\n0\n")


if __name__ == "__main__":
    testlib.main()

"""The README's recipes for builds without CMake, with the installed pgmembed on PATH: its Makefile,
run out of the tree with VPATH on two images, and examples/meson, built with meson and ninja.

usage: recipes_test.py <pgmembed build dir> <pgmembed source dir> [-v] [Class.test ...]
   or: recipes_test.py <pgmembed build dir> <pgmembed source dir> --list
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import testlib  # noqa: E402
from testlib import image, install_in_scratch, need, output, remove, run, show_program  # noqa: E402

BUILD, SOURCE = (os.path.abspath(p) for p in sys.argv[1:3])

# The headers are named after the C names, as pgmembed_add_image names them.
MAIN = show_program(["logo.h", "title_screen.h", "icon_2x.h"], ["logo", "title_screen", "icon_2x"])


def one_bit(printed):
    """What a program that shows an image prints of it with --bits 1: "width height", a line feed
    and each row a bit a pixel, most significant first, padded to a byte, as pamdepth 1 maps it."""
    head, raster = printed.split(b"\n", 1)
    width, height = map(int, head.split())
    rows = b""
    for y in range(height):
        bits = [(s + 127) // 255 for s in raster[y * width:(y + 1) * width]]
        bits += [0] * (-width % 8)
        rows += bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
    return head + b"\n" + rows


def symbol_address(program, symbol):
    """The address nm gives the symbol in the program, which must be read-only data (R)."""
    out = subprocess.run(["nm", "--defined-only", program], check=True, capture_output=True,
                         text=True, timeout=60).stdout
    found = re.search(rf"^([0-9a-f]+) R {symbol}$", out, re.M)
    assert found, out
    return int(found.group(1), 16)


def decoy_env(folder):
    """The environment with a pgmembed first on PATH that fails: where it runs, the test fails."""
    decoy = os.path.join(folder, "decoy")
    os.makedirs(decoy)
    with open(os.path.join(decoy, "pgmembed"), "w") as f:
        f.write("#!/bin/sh\necho the pgmembed on PATH ran >&2\nexit 3\n")
    os.chmod(os.path.join(decoy, "pgmembed"), 0o755)
    return dict(ENV, PATH=decoy + os.pathsep + ENV["PATH"])


def setUpModule():
    global SCRATCH, ENV
    SCRATCH, prefix = install_in_scratch(BUILD, "recipes")
    ENV = dict(os.environ, PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"])


def tearDownModule():
    remove(SCRATCH)


class Make(unittest.TestCase):
    def test_the_readmes_makefile_out_of_the_tree(self):
        need("make")
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        section = readme[readme.index("## In a Makefile\n"):]
        makefile = re.search(r"```make\n(.*?)```", section, re.S)
        self.assertIsNotNone(makefile, "no make block in the README's section")
        # The block is run as it stands: its images are the ones made here, one of them with a
        # name that is no C identifier.
        self.assertIn("\nIMAGES = logo title-screen icon@2x\n", makefile.group(1))
        # pgmembed is the one on PATH unless make is told another (see the test below).
        self.assertTrue(makefile.group(1).startswith("PGMEMBED ?= pgmembed\n"), makefile.group(1))
        src, build = os.path.join(SCRATCH, "make", "src"), os.path.join(SCRATCH, "make", "build")
        os.makedirs(src)
        os.makedirs(build)
        with open(os.path.join(src, "Makefile"), "w") as f:
            f.write(makefile.group(1))
        with open(os.path.join(src, "main.c"), "w") as f:
            f.write(MAIN)

        def write(name, data):
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)

        def make():
            return run("make", "-f", "../src/Makefile", "-j", "6", cwd=build, env=ENV)

        def check(expected):
            rc, out = make()
            self.assertEqual(rc, 0, out)
            game = output(os.path.join(build, "game"), timeout=60)
            self.assertEqual(game, expected)

        logo, logo_printed = image(8, 8, 1)
        title, title_printed = image(5, 3, 2)
        icon, icon_printed = image(2, 2, 7)
        # The README gives the icon --bits 1.
        self.assertIn("\nPGMFLAGS_icon@2x = --bits 1\n", makefile.group(1))
        icon_printed = one_bit(icon_printed)
        write("logo.pgm", logo)
        write("title-screen.pgm", title)
        write("icon@2x.pgm", icon)
        check(logo_printed + title_printed + icon_printed)
        # The image given options of its own is read-only and aligned as they ask.
        self.assertEqual(symbol_address(os.path.join(build, "game"), "title_screendata") % 64, 0)
        self.assertEqual(run("make", "-f", "../src/Makefile", "-q", cwd=build, env=ENV)[0], 0,
                         "a second make has work to do")
        # Make keeps the C files it made, as the README says.
        self.assertLessEqual({"logo.c", "title_screen.c", "icon_2x.c"}, set(os.listdir(build)))

        # A new size of one image: its header changes, and main.o is compiled again.
        title, title_printed = image(3, 2, 3)
        write("title-screen.pgm", title)
        check(logo_printed + title_printed + icon_printed)

        # A 16-bit image, given --scale as the README says.
        write("icon@2x.pgm", b"P5\n2 2\n65535\n\x00\x00\x80\x00\xff\xff\x01\x01")
        rc, out = run("make", "-f", "../src/Makefile", "PGMFLAGS_icon@2x=--scale", cwd=build,
                      env=ENV)
        self.assertEqual(rc, 0, out)
        self.assertEqual(output(os.path.join(build, "game"), timeout=60),
                         logo_printed + title_printed + b"2 2\n\x00\x80\xff\x01")
        write("icon@2x.pgm", icon)

        # Other file names that are no identifier: each as pgmembed_add_image would name it.
        for stem, prefix in [("1up", "_1up"), ("a+b,c", "a_b_c"), ("v1.2", "v1"),
                             ("x" * 40, "x" * 31)]:
            with self.subTest(stem=stem):
                write(stem + ".pgm", image(2, 1, 5)[0])
                rc, out = run("make", "-f", "../src/Makefile", "IMAGES=" + stem, prefix + ".o",
                              cwd=build, env=ENV)
                self.assertEqual(rc, 0, out)
                rc, out = run("nm", "--defined-only", prefix + ".o", cwd=build)
                self.assertEqual(sorted(line.split()[-1] for line in out.splitlines()),
                                 [prefix + "data", prefix + "pgm"], out)
                with open(os.path.join(build, prefix + ".h")) as f:
                    self.assertIn(f"extern unsigned char {prefix}data[2];\n", f.read())

        # A rejected image fails every build until it is mended.
        write("logo.pgm", b"GIF89a, not a pgm\n")
        for attempt in range(2):
            rc, out = make()
            self.assertNotEqual(rc, 0, out)
            self.assertIn('file "../src/logo.pgm" is not a pgm', out, attempt)
        logo, logo_printed = image(4, 4, 4)
        write("logo.pgm", logo)
        check(logo_printed + title_printed + icon_printed)

    def test_the_readmes_makefile_with_strings(self):
        """The README's advice for a large image, --strings added to the command: make's built-in
        rule compiles the file as C. The pgmembed that runs is the one that PGMEMBED names on
        make's command line, as the README says, not the one on PATH, which fails."""
        need("make")
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        section = readme[readme.index("## In a Makefile\n"):readme.index("## In a Meson build\n")]
        self.assertIn("add `--strings` to the command", " ".join(section.split()))
        self.assertIn("`make -f ../src/Makefile PGMEMBED=", section)
        makefile = re.search(r"```make\n(.*?)```", section, re.S).group(1)
        self.assertEqual(makefile.count("\t$(PGMEMBED) --name"), 1, makefile)
        src = os.path.join(SCRATCH, "make-strings", "src")
        build = os.path.join(SCRATCH, "make-strings", "build")
        os.makedirs(src)
        os.makedirs(build)
        with open(os.path.join(src, "Makefile"), "w") as f:
            f.write(makefile.replace("\t$(PGMEMBED) --name", "\t$(PGMEMBED) --strings --name"))
        with open(os.path.join(src, "main.c"), "w") as f:
            f.write(MAIN)
        logo, logo_printed = image(40, 30, 5)
        title, title_printed = image(1, 1, 6)
        icon, icon_printed = image(3, 1, 8)
        icon_printed = one_bit(icon_printed)
        for name, data in [("logo.pgm", logo), ("title-screen.pgm", title), ("icon@2x.pgm", icon)]:
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        rc, out = run("make", "-f", "../src/Makefile", "-j", "6", "CFLAGS=-Wall -Wextra -Werror",
                      "PGMEMBED=" + shutil.which("pgmembed", path=ENV["PATH"]), cwd=build,
                      env=decoy_env(os.path.join(SCRATCH, "make-strings")))
        self.assertEqual(rc, 0, out)
        with open(os.path.join(build, "logo.c"), "rb") as f:
            self.assertIn(b"unsigned char logodata[1200] =\n\t\"", f.read())
        game = output(os.path.join(build, "game"), timeout=60)
        self.assertEqual(game, logo_printed + title_printed + icon_printed)


class Meson(unittest.TestCase):
    def build_textart(self, recipe, build):
        """Sets up and builds the meson project in the folder recipe; its textart prints what
        examples/textart.expected holds."""
        rc, out = run("meson", "setup", build, recipe, env=ENV)
        self.assertEqual(rc, 0, out)
        rc, out = run("ninja", "-C", build, env=ENV)
        self.assertEqual(rc, 0, out)
        textart = output(os.path.join(build, "textart"), timeout=60)
        with open(os.path.join(SOURCE, "examples", "textart.expected"), "rb") as f:
            self.assertEqual(textart, f.read())

    def test_the_example(self):
        need("meson", "ninja")
        # The README shows the example's recipe as it stands.
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        shown = re.search(r"```meson\n(.*?)```", readme, re.S)
        self.assertIsNotNone(shown, "no meson block in the README")
        with open(os.path.join(SOURCE, "examples", "meson", "meson.build")) as f:
            self.assertEqual(shown.group(1), f.read())
        build = os.path.join(SCRATCH, "meson")
        self.build_textart(os.path.join(SOURCE, "examples", "meson"), build)
        self.assertEqual(symbol_address(os.path.join(build, "textart"), "sampledata") % 64, 0)
        # The packed image, drawn back from its pages: each pixel as pamdepth 1 maps the sample.
        with open(os.path.join(SOURCE, "examples", "sample.pgm"), "rb") as f:
            sample = f.read()
        header = re.match(rb"P5\n(?:#[^\n]*\n)*(\d+) (\d+)\n255\n", sample)
        width, height, raster = int(header[1]), int(header[2]), sample[header.end():]
        drawn = b"".join(bytes(ord("#") if s >= 128 else ord(".") for s in raster[y * width:][:width])
                         + b"\n" for y in range(height))
        self.assertEqual(output(os.path.join(build, "pages"), timeout=60), drawn)

    def test_images_named_after_their_c_names_with_a_native_file(self):
        """The README's advice: outputs named after the C names, as pgmembed_add_image names them,
        and pgmembed named in a native file rather than found on PATH."""
        need("meson", "ninja")
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = " ".join(f.read().split())
        self.assertIn("`output: ['title_screen.c', 'title_screen.h']`", readme)
        self.assertIn("--native-file build/pgmembed.ini", readme)
        project = os.path.join(SCRATCH, "meson-names", "project")
        os.makedirs(project)
        title, title_printed = image(5, 3, 9)
        icon, icon_printed = image(2, 2, 10)
        for name, data in [("title-screen.pgm", title), ("icon@2x.pgm", icon),
                           ("main.c", show_program(["title_screen.h", "icon_2x.h"],
                                                   ["title_screen", "icon_2x"]).encode())]:
            with open(os.path.join(project, name), "wb") as f:
                f.write(data)
        with open(os.path.join(project, "meson.build"), "w") as f:
            f.write("project('names', 'c')\n"
                    "pgmembed = find_program('pgmembed')\n"
                    "images = []\n"
                    "foreach image : [['title-screen', 'title_screen'], ['icon@2x', 'icon_2x']]\n"
                    "  images += custom_target(image[1], input: image[0] + '.pgm',\n"
                    "    output: [image[1] + '.c', image[1] + '.h'],\n"
                    "    command: [pgmembed, '--name', image[1], '--header', '@OUTPUT1@',\n"
                    "              '@INPUT@', '@OUTPUT0@'])\n"
                    "endforeach\n"
                    "executable('show', 'main.c', images)\n")
        native = os.path.join(SCRATCH, "meson-names", "pgmembed.ini")
        installed = shutil.which("pgmembed", path=ENV["PATH"])
        with open(native, "w") as f:
            f.write(f"[binaries]\npgmembed = '{installed}'\n")
        build = os.path.join(SCRATCH, "meson-names", "build")
        rc, out = run("meson", "setup", build, project, "--native-file", native)
        self.assertEqual(rc, 0, out)
        rc, out = run("ninja", "-C", build)
        self.assertEqual(rc, 0, out)
        self.assertEqual(output(os.path.join(build, "show"), timeout=60),
                         title_printed + icon_printed)

    def test_the_readmes_commands(self):
        """The README's two ways to set up the example, run as they stand from a tree with
        examples/ and pgmembed's build folder: with pgmembed on PATH, and with the native file,
        each ahead of a pgmembed on PATH that fails; git ignores the native file."""
        need("meson", "ninja")
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        section = readme[readme.index("## In a Meson build\n"):readme.index("## Tests\n")]
        blocks = [[line[4:] for line in block.splitlines()] for block
                  in re.findall(r"\n\n((?:    .*\n)+)", section)]
        self.assertEqual(len(blocks), 2, blocks)
        tree = os.path.join(SCRATCH, "meson-readme")
        shutil.copytree(os.path.join(SOURCE, "examples"), os.path.join(tree, "examples"))
        os.makedirs(os.path.join(tree, "build"))
        os.symlink(shutil.which("pgmembed", path=ENV["PATH"]),
                   os.path.join(tree, "build", "pgmembed"))
        with open(os.path.join(SOURCE, "examples", "textart.expected"), "rb") as f:
            expected = f.read()
        env = decoy_env(tree)
        for block in blocks:
            with self.subTest(commands=block):
                remove(os.path.join(tree, "build-meson"))
                p = subprocess.run(["sh", "-e", "-c", "\n".join(block)], cwd=tree, env=env,
                                   capture_output=True, text=True, timeout=testlib.CMAKE_TIMEOUT)
                self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
                self.assertEqual(output(os.path.join(tree, "build-meson", "textart"),
                                        timeout=60), expected)
        native = re.search(r"--native-file (\S+)", blocks[1][-1]).group(1)
        self.assertTrue(os.path.exists(os.path.join(tree, native)), native)
        if os.path.isdir(os.path.join(SOURCE, ".git")) or os.path.isfile(
                os.path.join(SOURCE, ".git")):
            rc, out = run("git", "-C", SOURCE, "check-ignore", "-q", native)
            self.assertEqual(rc, 0, f"git does not ignore {native}")

    def test_the_example_with_strings(self):
        """The README's advice for a large image: '--strings' added to the command."""
        need("meson", "ninja")
        with open(os.path.join(SOURCE, "README.md")) as f:
            self.assertIn("add `'--strings'` to the command", " ".join(f.read().split()))
        examples = os.path.join(SCRATCH, "meson-strings", "examples")
        shutil.copytree(os.path.join(SOURCE, "examples"), examples)
        recipe = os.path.join(examples, "meson", "meson.build")
        with open(recipe) as f:
            text = f.read()
        self.assertEqual(text.count("command: [pgmembed, "), 2, text)  # the packed one too
        with open(recipe, "w") as f:
            f.write(text.replace("command: [pgmembed, ", "command: [pgmembed, '--strings', "))
        build = os.path.join(SCRATCH, "meson-strings", "build")
        self.build_textart(os.path.join(examples, "meson"), build)
        with open(os.path.join(build, "sample.c"), "rb") as f:
            self.assertIn(b"#error", f.read())


if __name__ == "__main__":
    testlib.main(sys.argv[3:])

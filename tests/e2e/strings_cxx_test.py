"""The --cxx-strings form, compiled and linked: the raster byte for byte at the symbol and sizeof
W x H through the header in every C++ standard with no warning, for g++ and each clang; the
symbol's section, size and alignment for ELF, Mach-O and COFF; the links that LTO, static
archives and -fno-toplevel-reorder make; and the #error for C and other compilers.

The environment is e2elib's (tests/lib/e2elib.py): PGMEMBED, PGMEMBED_WRAPPER, CI.

usage: strings_cxx_test.py [-v] [Class | Class.test ...]   or   strings_cxx_test.py --list
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import testlib  # noqa: E402
from testlib import TIMEOUT, need, show_program  # noqa: E402
from e2elib import (STRICT, STRINGS_IMAGES, CxxCase, elf_sections, read_object,  # noqa: E402
                    symbol_sections)

CXX_COMPILERS = ["g++", "clang++", "clang++-19", "clang++-22"]
# clang 14 names C++23 by its draft's name.
CXX_STANDARDS = [[c, f"-std={'c++2b' if c == 'clang++' and std == 'c++23' else std}"]
                 for c in CXX_COMPILERS for std in ["c++98", "c++11", "c++17", "c++20", "c++23"]]
# The images of the --strings tests, and lines of 256 samples and about them.
IMAGES = {**STRINGS_IMAGES,
          "l255": (255, 1, bytes(range(255))),
          "l256": (16, 16, bytes(range(255, -1, -1))),
          "l257": (257, 1, bytes(range(256)) + b"\x80")}
ERROR = (b"this file holds its image as assembler lines (pgmembed --cxx-strings): compile it as "
         b"C++ with GCC or Clang, or convert the image again without --cxx-strings")


def nm_sizes(obj, nm="nm"):
    """Each defined symbol of an object: (nm's letter, size or None)."""
    out = subprocess.run([nm, "-S", "--defined-only", obj], check=True, capture_output=True,
                         text=True, timeout=TIMEOUT).stdout
    symbols = {}
    for fields in (line.split() for line in out.splitlines()):
        if len(fields) == 4:
            symbols[fields[3]] = (fields[2], int(fields[1], 16))
        elif len(fields) == 3:
            symbols[fields[2]] = (fields[1], None)
    return symbols


class EveryStandard:
    """For the compiler CXX: one program of two files, the images' own files (named by --name)
    and main.cpp, which sees each image through its header and prints its sizes, sizeof and the
    bytes at the symbol, in every C++ standard. The images' files are converted with --header,
    and again with --cxx-strings alone, the plainest use, whose file declares its names itself
    all the same."""

    def test_every_image_in_every_standard(self):
        self.write("images.cpp", "".join(f'#include "{n}.cpp"\n' for n in IMAGES))
        self.write("main.cpp", show_program([n + ".h" for n in IMAGES], IMAGES, cxx=True))
        expected = b"".join(b"%d %d\n" % (w, h) + raster for w, h, raster in IMAGES.values())
        for alone in [False, True]:
            for name, (w, h, raster) in IMAGES.items():
                self.convert(name, w, h, raster, "--name", name)
                if alone:
                    self.assert_converts("--cxx-strings", "--name", name, name + ".pgm",
                                         name + ".cpp")
            for compiler in self.compilers([c for c in CXX_STANDARDS if c[0] == self.CXX]):
                with self.subTest(compiler=compiler, alone=alone):
                    exe = self.path("show")
                    self.build([*compiler, *STRICT, "-o", exe, "images.cpp", "main.cpp"])
                    out = subprocess.run([exe], check=True, capture_output=True, timeout=TIMEOUT)
                    self.assertEqual(out.stdout, expected)


# One suite a compiler, so that each stays short.
class CxxStandardsGxx(EveryStandard, CxxCase):
    CXX = "g++"


class CxxStandardsClang14(EveryStandard, CxxCase):
    CXX = "clang++"


class CxxStandardsClang19(EveryStandard, CxxCase):
    CXX = "clang++-19"


class CxxStandardsClang22(EveryStandard, CxxCase):
    CXX = "clang++-22"


class CxxStringsCompiled(CxxCase):
    def test_placement(self):
        """--const, --align and --section: the array at its symbol with its size, in its
        section, which is writable exactly without --const, aligned to at least N; the structure
        elsewhere under --section."""
        raster = bytes(range(1, 16))  # not zero: in .data, not .bss
        # arguments, N, the array's section, whether it is writable
        variants = [([], 1, ".data", True),
                    (["--const"], 1, ".rodata", False),
                    (["--align", "64"], 64, ".data", True),
                    (["--section", ".img"], 1, ".img", True),
                    (["--align=4096", "--section=.img", "--const"], 4096, ".img", False),
                    (["--const", "--section", ".rodata.img", "--align", "32"], 32, ".rodata.img",
                     False)]
        for compiler in self.compilers([[c, "-std=c++11"] for c in CXX_COMPILERS]):
            for args, align, section, writable in variants:
                with self.subTest(compiler=compiler, args=args):
                    self.convert("logo", 5, 3, raster, *args)
                    obj = self.path("logo.o")
                    self.build([*compiler, *STRICT, "-c", "-o", obj, "logo.cpp"])
                    letters = "R" if not writable else "D"
                    self.assertEqual(nm_sizes(obj)["logodata"], (letters, 15))
                    symbols = symbol_sections(obj)
                    self.assertEqual(symbols["logodata"], section)
                    if "--section" in " ".join(args):
                        self.assertNotEqual(symbols["logopgm"], section)
                    flags, alignment = elf_sections(obj)[section]
                    self.assertEqual("W" in flags, writable, flags)
                    self.assertGreaterEqual(alignment, align)

    def test_c_and_other_compilers_stop_at_the_error(self):
        self.convert("x", 70, 64, IMAGES["long"][2])
        # Microsoft's compiler itself is not here; clang told it is no GCC and no Clang stands
        # in for it, and for any other.
        compilers = [["gcc", "-x", "c"], ["clang", "-x", "c"],
                     ["clang++", "-U__GNUC__", "-U__clang__"]]
        self.assert_stops_at_the_error(compilers, "x.cpp", ERROR)

    def test_the_silenced_warning_is_real(self):
        """Without its pragma, clang -pedantic warns of the asm statement's string, longer than
        the 65,536 characters C++ compilers must take; so the matrix above does try it."""
        self.convert("x", 70, 64 * 4, IMAGES["long"][2] * 4)
        text = self.read("x.cpp")
        line = b'#pragma GCC diagnostic ignored "-Woverlength-strings"\n'
        self.assertIn(line, text)
        self.write("bare.cpp", text.replace(line, b""))
        for compiler in self.compilers([["clang++-22", "-std=c++17"]]):
            p = subprocess.run([*compiler, *STRICT, "-c", "-o", self.path("bare.o"), "bare.cpp"],
                               cwd=self.dir, capture_output=True, timeout=TIMEOUT)
            self.assertNotEqual(p.returncode, 0)
            self.assertIn(b"overlength-strings", p.stderr)


class Links:
    """The links of one program, main.cpp and later.cpp around the image's file: as plain objects
    and from a static archive, with and without -flto, with the toolchain's own archiver, and
    under g++ -fno-toplevel-reorder. The program writes to the array, to the structure and to a
    writable object that follows the image in the same file, and prints the raster."""

    MAIN = (b'#include "logo.h"\n#include <cstdio>\nextern int after;\nint main()\n{\n'
            b"\tlogodata[0] = static_cast<unsigned char>(logodata[0] + 1);\n"
            b"\tlogopgm.width += 1;\n\tafter += 1;\n"
            b'\tstd::printf("%d %d\\n", logopgm.width, after);\n'
            b"\tstd::fwrite(logodata, 1, sizeof logodata, stdout);\n\treturn 0;\n}\n")
    # A program that takes only the array: the archive's member must be found by it alone.
    ARRAY_ONLY = (b'#include "logo.h"\n#include <cstdio>\nint main()\n{\n'
                  b"\tstd::fwrite(logodata, 1, sizeof logodata, stdout);\n\treturn 0;\n}\n")

    def setUp(self):
        super().setUp()
        self.raster = bytes((i * 167 + 13) % 256 for i in range(5 * 3))
        self.convert("logo", 5, 3, self.raster)
        self.write("image.cpp", b'#include "logo.cpp"\nint after = 41;\n')
        self.write("main.cpp", self.MAIN)
        self.write("only.cpp", self.ARRAY_ONLY)

    def link(self, cxx, archiver, flags, image_flags, main="main.cpp"):
        """Builds and runs the program; returns the link's result and the program's output."""
        objects = []
        for source, extra in [(main, []), ("image.cpp", image_flags)]:
            objects.append(self.path(source + ".o"))
            self.build([cxx, "-std=c++11", *STRICT, *flags, *extra, "-c", "-o", objects[-1],
                        source])
        if archiver:
            archive = self.path("libimage.a")
            if os.path.exists(archive):
                os.remove(archive)
            self.build([archiver, "rcs", archive, objects[1]])
            objects[1] = archive
        exe = self.path("show")
        p = subprocess.run([cxx, *flags, "-o", exe, *objects], cwd=self.dir, capture_output=True,
                           timeout=TIMEOUT)
        if p.returncode != 0:
            return p, None
        return p, subprocess.run([exe], check=True, capture_output=True, timeout=TIMEOUT).stdout

    def test_links(self):
        expected = b"6 42\n" + bytes([(self.raster[0] + 1) % 256]) + self.raster[1:]
        for cxx, archiver, flags in self.CASES:
            if len(self.compilers([[cxx], [archiver]], needed=False)) < 2:
                continue
            for through in [None, archiver]:
                with self.subTest(cxx=cxx, archiver=through, flags=flags):
                    # g++ lists no symbol of a top-level asm statement in its LTO objects: the
                    # image's file is compiled without LTO, as pgmembed_add_image does.
                    image_flags = ["-fno-lto"] if cxx == "g++" and "-flto" in flags else []
                    p, out = self.link(cxx, through, flags, image_flags)
                    self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
                    self.assertEqual(out, expected)
                    _, out = self.link(cxx, through, flags, image_flags, main="only.cpp")
                    self.assertEqual(out, self.raster)



class CxxLinksGcc(Links, CxxCase):
    CASES = [("g++", "gcc-ar", flags) for flags in [[], ["-flto"], ["-fno-toplevel-reorder"],
                                                    ["-flto", "-fno-toplevel-reorder"]]]
    CASES += [("g++", "llvm-ar", [])]

    def test_why_gcc_lto_needs_the_remedy(self):
        """Without -fno-lto on the image's file, g++ -flto does not find the array alone in a
        gcc-ar archive, as pgmembed(1) says: the remedy above is needed."""
        if len(self.compilers([["g++"], ["gcc-ar"]], needed=False)) < 2:
            return
        p, _ = self.link("g++", "gcc-ar", ["-flto"], [], main="only.cpp")
        self.assertNotEqual(p.returncode, 0)
        self.assertIn(b"undefined reference to `logodata'", p.stderr)


class CxxLinksClang14(Links, CxxCase):
    CASES = [("clang++", "llvm-ar", flags) for flags in [[], ["-flto"]]]


class CxxLinksClang22(Links, CxxCase):
    CASES = [("clang++-22", "llvm-ar-22", flags) for flags in [[], ["-flto"], ["-flto=thin"]]]


class CxxStringsObjectFormats(CxxCase):
    """Mach-O and COFF, for which nothing here links: clang-22 compiles for macOS, for the MSVC
    ABI (x86-64, and x86, whose C names begin with '_') and for MinGW, and MinGW's g++ compiles.
    Read from each object: the raster at the array's symbol, in its section, which is aligned to
    at least N and writable exactly without --const; a section of its own holds the raster
    alone."""

    def test_object_formats(self):
        tools = need("clang++-22", "llvm-readobj-22", "llvm-objcopy-22")
        clang = tools["clang++-22"]
        raster = bytes((i * 167 + 13) % 256 for i in range(15))
        cases = []  # compiler, options, the array's section, its symbol
        for target, prefix in [("x86_64-apple-macos11", "_"), ("x86_64-pc-windows-msvc", ""),
                               ("i686-pc-windows-msvc", "_"), ("x86_64-w64-mingw32", "")]:
            macho = "apple" in target
            own = "__DATA,__img" if macho else ".img"
            cases += [([clang, f"--target={target}", "-nostdinc++"], args,
                       section if macho else section.split(",")[-1], prefix + "logodata")
                      for args, section in [
                          ([], "__DATA,__data" if macho else ".data"),
                          (["--const"], "__TEXT,__const" if macho else ".rdata"),
                          (["--align", "64", "--section", own], own),
                          (["--const", "--align", "4096", "--section",
                            "__TEXT,__img" if macho else ".img"],
                           "__TEXT,__img" if macho else ".img")]]
        for compiler in self.compilers([["x86_64-w64-mingw32-g++-posix"]], needed=False):
            cases += [(compiler, args, section, "logodata") for args, section in [
                ([], ".data"), (["--const"], ".rdata"),
                (["--align", "64", "--section", ".img"], ".img"),
                (["--const", "--align", "4096", "--section", ".img"], ".img")]]
        for compiler, args, section, symbol in cases:
            with self.subTest(compiler=compiler, args=args):
                self.convert("logo", 5, 3, raster, *args)
                obj = self.path("logo.o")
                self.build([*compiler, "-std=c++17", *STRICT, "-c", "-o", obj, "logo.cpp"])
                sections, symbols = read_object(tools["llvm-readobj-22"], obj)
                number, value = symbols[symbol]
                name, address, size, align, writable = sections[number]
                self.assertEqual(name, section)
                self.assertEqual(writable, "--const" not in args)
                wanted = int(args[args.index("--align") + 1]) if "--align" in args else 1
                self.assertGreaterEqual(align, wanted)
                dump = self.path("section.bin")
                subprocess.run([tools["llvm-objcopy-22"], f"--dump-section={section}={dump}",
                                obj, self.path("copy.o")], check=True, timeout=TIMEOUT)
                with open(dump, "rb") as f:
                    contents = f.read()
                offset = value - address
                self.assertEqual(contents[offset:offset + 15], raster)
                if "--section" in args:
                    # GNU as pads a COFF section to its alignment.
                    self.assertEqual(contents[:15], raster)
                    self.assertEqual(contents[15:], bytes(len(contents) - 15))
                    self.assertLessEqual(size, max(15, wanted))


if __name__ == "__main__":
    testlib.main()

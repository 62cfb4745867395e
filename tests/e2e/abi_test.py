"""What the arrays owe the ABI of each target. The --cxx-strings array aligned to at least 16
bytes on every target, which x86-64 gives every array of 16 bytes or more and clang++ -O2 reads
with aligned loads: run after an object of odd size, and read from the objects of ELF, Mach-O and
COFF. Every form's array hidden in a shared library built with -fvisibility=hidden (the C++ form
under PGMEMBED_HIDDEN). A section with a comma, a Mach-O segment and section, refused elsewhere.

The environment is e2elib's (tests/lib/e2elib.py): PGMEMBED, PGMEMBED_WRAPPER, CI.

usage: abi_test.py [-v] [Class | Class.test ...]   or   abi_test.py --list
"""

import os
import platform
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import testlib  # noqa: E402
from testlib import TIMEOUT, need  # noqa: E402
from e2elib import STRICT, WARNINGS, CxxCase, read_object, symbol_addresses  # noqa: E402

# What the ABI lets the compiler assume of an array of 16 bytes or more on x86-64, and what
# pgmembed gives the array on every target.
LEAST = 16

SUM = (b'#include "image.h"\n#include <cstdio>\nint main()\n{\n\tunsigned sum = 0;\n'
       b"\tfor (unsigned char c : imagedata)\n\t\tsum += c;\n"
       b'\tstd::printf("%u\\n", sum);\n\treturn 0;\n}\n')


def elf_placement(obj, symbols):
    """For each of the symbols of an ELF object: (its section, the section's alignment, the
    symbol's offset in it), read with readelf."""
    sections = {}
    out = subprocess.run(["readelf", "-SW", obj], check=True, capture_output=True, text=True,
                         timeout=TIMEOUT).stdout
    for m in re.finditer(r"^\s*\[\s*(\d+)\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+"
                         r"[0-9a-f]+\s+[A-Za-z]*\s+\d+\s+\d+\s+(\d+)$", out, re.M):
        sections[int(m.group(1))] = (m.group(2), int(m.group(3)))
    out = subprocess.run(["readelf", "-sW", obj], check=True, capture_output=True, text=True,
                         timeout=TIMEOUT).stdout
    found = {}
    for fields in (line.split() for line in out.splitlines()):
        if len(fields) == 8 and fields[7] in symbols and fields[6].isdigit():
            name, align = sections[int(fields[6])]
            found[fields[7]] = (name, align, int(fields[1], 16))
    return found


def readobj_placement(readobj, obj, symbols):
    """The same for a Mach-O or COFF object, read with llvm-readobj."""
    sections, values = read_object(readobj, obj)
    found = {}
    for symbol in symbols:
        if symbol in values:
            number, value = values[symbol]
            name, address, _, align, _ = sections[number]
            found[symbol] = (name, align, value - address)
    return found


class Aligned(CxxCase):
    def test_clang_reads_the_array_after_an_odd_object(self):
        """A program that sums the array through the header, compiled at -O2, where clang++ loads
        it 16 bytes at a time with movdqa, linked with an object of 1 or 9 bytes of data before
        the image's: it runs and sums right, and the array's address is a multiple of 16. So
        too with --align 4, which is raised to 16."""
        if platform.machine() not in ("x86_64", "AMD64"):
            self.skipTest("the crash is x86-64's")
        raster = bytes((i * 37 + 11) % 256 for i in range(64 * 64))
        self.write("main.cpp", SUM)
        for compiler in self.compilers([["clang++"], ["clang++-22"], ["g++"]]):
            for args in [[], ["--align", "4"], ["--const", "--align", "8"]]:
                for odd in [1, 9]:
                    with self.subTest(compiler=compiler, args=args, odd=odd):
                        self.convert("image", 64, 64, raster, "--name", "image", *args)
                        self.write("odd.cpp", "char odd[%d] = {1};\n" % odd)
                        objects = []
                        for source in ["main.cpp", "odd.cpp", "image.cpp"]:
                            objects.append(self.path(source[:-4] + ".o"))
                            self.build([*compiler, "-std=c++11", "-O2", *STRICT, "-c", "-o",
                                        objects[-1], source])
                        exe = self.path("sum")
                        self.build([*compiler, "-o", exe, *objects])
                        p = subprocess.run([exe], capture_output=True, timeout=TIMEOUT)
                        self.assertEqual((p.returncode, p.stdout), (0, b"%d\n" % sum(raster)),
                                         "address %#x" % symbol_addresses(exe)["imagedata"])
                        self.assertEqual(symbol_addresses(exe)["imagedata"] % LEAST, 0)

    def test_every_object_format(self):
        """Two images in one file, of 15 and 21 bytes, so that the second follows the first in
        its section: for each target, the section of each array aligned to at least 16 (or
        --align's 64) and each symbol at an offset in it that is a multiple of that."""
        tools = need("readelf", "llvm-readobj-22")
        elf = [["g++"], ["clang++"], ["aarch64-linux-gnu-g++"],
               ["clang++-22", "--target=aarch64-linux-gnu"]]
        macho = [["clang++-22", "--target=x86_64-apple-darwin", "-nostdinc++"],
                 ["clang++-22", "--target=arm64-apple-macos11", "-nostdinc++"]]
        coff = [["clang++-22", "--target=x86_64-pc-windows-msvc", "-nostdinc++"],
                ["clang++-22", "--target=i686-pc-windows-msvc", "-nostdinc++"],
                ["clang++-22", "--target=x86_64-w64-mingw32", "-nostdinc++"],
                ["x86_64-w64-mingw32-g++-posix"]]
        self.write("images.cpp", '#include "first.cpp"\n#include "second.cpp"\n')
        for compiler in self.compilers(elf + macho + coff):
            prefix = "_" if compiler in macho or "--target=i686-pc-windows-msvc" in compiler \
                else ""
            for args, least in [([], LEAST), (["--const"], LEAST), (["--align", "4"], LEAST),
                                (["--const", "--align", "2"], LEAST), (["--align", "64"], 64)]:
                with self.subTest(compiler=compiler, args=args):
                    self.convert("first", 5, 3, bytes(range(1, 16)), "--name", "first", *args)
                    self.convert("second", 7, 3, bytes(range(1, 22)), "--name", "second", *args)
                    obj = self.path("images.o")
                    self.build([*compiler, "-std=c++17", *STRICT, "-c", "-o", obj, "images.cpp"])
                    symbols = [prefix + "firstdata", prefix + "seconddata"]
                    if compiler in elf:
                        found = elf_placement(obj, symbols)
                    else:
                        found = readobj_placement(tools["llvm-readobj-22"], obj, symbols)
                    self.assertEqual(sorted(found), sorted(symbols))
                    self.assertEqual(found[symbols[0]][0], found[symbols[1]][0])
                    for symbol, (section, align, offset) in found.items():
                        self.assertGreaterEqual(align, least, (symbol, section))
                        self.assertEqual(offset % least, 0, (symbol, section, offset))


# Each shared library's function: the first byte of its own image, through the structure.
LIBRARY = (b'#include "logo.h"\n#ifdef __cplusplus\nextern "C"\n#endif\n'
           b'__attribute__((visibility("default"))) int FIRST(void);\n'
           b"int FIRST(void) { return logopgm.data[0]; }\n")
TWO_LIBRARIES = (b"#include <stdio.h>\nint a_first(void);\nint b_first(void);\n"
                 b'int main(void)\n{\n\tprintf("%c%c\\n", a_first(), b_first());\n'
                 b"\treturn 0;\n}\n")
# The forms, with the compilers (C, C++) that compile them: the C++ form by the C++ compiler.
HIDDEN_FORMS = [([], 0), (["--const"], 0), (["--strings"], 0), (["--cxx-strings"], 1),
                (["--cxx-strings", "--const"], 1)]


class Hidden(CxxCase):
    """Two shared libraries, each built with -fvisibility=hidden and holding an image named logo
    whose first byte is A in one and B in the other, and each returning its image's first byte:
    the program prints "AB" in every form, the C++ form under PGMEMBED_HIDDEN; there the array
    is hidden on ELF and private to its image on Mach-O."""

    def libraries(self, compiler, args, flags):
        """Builds liba.so and libb.so and the program, and returns what it prints."""
        for lib in "ab":
            folder = self.path(lib)
            os.makedirs(folder, exist_ok=True)
            self.write(f"{lib}/logo.pgm", b"P5\n4 1\n255\n" + lib.upper().encode() + b"xyz")
            self.assert_converts(*args, "--name", "logo", "--header", f"{lib}/logo.h",
                                 f"{lib}/logo.pgm", f"{lib}/logo.c")
            self.write(f"{lib}/lib.c", LIBRARY)
            self.build([*compiler, *WARNINGS, "-fPIC", "-fvisibility=hidden", *flags,
                        f"-DFIRST={lib}_first", "-shared", "-o", f"lib{lib}.so", f"{lib}/logo.c",
                        f"{lib}/lib.c"])
        self.write("main.c", TWO_LIBRARIES)
        self.build(["cc", "-o", "show", "main.c", "-L" + self.dir, "-la", "-lb",
                    "-Wl,-rpath," + self.dir])
        return subprocess.run([self.path("show")], check=True, capture_output=True,
                              timeout=TIMEOUT).stdout

    def test_two_libraries_read_their_own_images(self):
        for pair in [["gcc", "g++"], ["clang", "clang++"]]:
            if len(self.compilers([[c] for c in pair], needed=False)) < 2:
                continue
            for args, language in HIDDEN_FORMS:
                compiler = [pair[language]] + (["-x", "c++"] if language else [])
                with self.subTest(compiler=compiler, args=args):
                    self.assertEqual(self.libraries(compiler, args, ["-DPGMEMBED_HIDDEN"]),
                                     b"AB\n")

    def test_without_the_macro_the_cxx_form_is_exported(self):
        """Why the macro is needed: without it, the second library takes the first one's array,
        and the program prints "AA"."""
        for cxx in self.compilers([["g++"], ["clang++"]]):
            with self.subTest(compiler=cxx):
                self.assertEqual(self.libraries([*cxx, "-x", "c++"], ["--cxx-strings"], []),
                                 b"AA\n")

    def test_the_symbol_is_hidden_in_the_object(self):
        """ELF for x86-64 and aarch64, Mach-O: the array's symbol hidden (private extern) under
        the macro, and global without it."""
        tools = need("readelf", "llvm-readobj-22")
        self.convert("logo", 4, 4, bytes(range(16)), "--name", "logo")
        cases = [(["g++"], "elf"), (["clang++"], "elf"), (["aarch64-linux-gnu-g++"], "elf"),
                 (["clang++-22", "--target=x86_64-apple-darwin", "-nostdinc++"], "mach-o"),
                 (["clang++-22", "--target=arm64-apple-macos11", "-nostdinc++"], "mach-o")]
        for compiler in self.compilers([c for c, _ in cases]):
            kind = dict((tuple(c), k) for c, k in cases)[tuple(compiler)]
            for flags, hidden in [(["-DPGMEMBED_HIDDEN"], True), ([], False)]:
                with self.subTest(compiler=compiler, hidden=hidden):
                    obj = self.path("logo.o")
                    self.build([*compiler, *STRICT, "-fvisibility=hidden", *flags, "-c", "-o",
                                obj, "logo.cpp"])
                    if kind == "elf":
                        out = testlib.output("readelf", "-sW", obj).decode()
                        line = next(x for x in out.splitlines() if x.endswith(" logodata"))
                        self.assertEqual(line.split()[4:6],
                                         ["GLOBAL", "HIDDEN" if hidden else "DEFAULT"], line)
                    else:
                        out = testlib.output(tools["llvm-readobj-22"], "--symbols", obj).decode()
                        block = out[out.index("Name: _logodata "):].split("}")[0]
                        self.assertIn("Extern", block)
                        self.assertEqual("PrivateExtern" in block, hidden, block)


SEGMENT_ERROR = (b"section a,1 names a Mach-O segment and its section, and this target is not "
                 b"Mach-O: convert the image again with a section name without a comma")
# Each form, by its file's name, with the compilers that compile it: for ELF on x86-64 and
# aarch64, and for COFF with the MSVC ABI and MinGW.
COMMA_FORMS = [
    ([], "logo.c", [["gcc"], ["clang"], ["g++", "-x", "c++"], ["clang++", "-x", "c++"],
                    ["aarch64-linux-gnu-gcc"], ["x86_64-w64-mingw32-gcc"],
                    ["clang-22", "--target=x86_64-pc-windows-msvc"]]),
    (["--const"], "logo.c", [["gcc"], ["g++", "-x", "c++"], ["clang++", "-x", "c++"]]),
    (["--strings"], "logo.c", [["gcc"], ["clang"], ["x86_64-w64-mingw32-gcc"],
                               ["clang-22", "--target=x86_64-pc-windows-msvc"]]),
    (["--cxx-strings"], "logo.cpp", [["g++"], ["clang++"], ["aarch64-linux-gnu-g++"],
                                     ["x86_64-w64-mingw32-g++-posix"],
                                     ["clang++-22", "--target=x86_64-pc-windows-msvc",
                                      "-nostdinc++"]]),
]


class SectionWithAComma(CxxCase):
    def test_only_mach_o_takes_a_comma(self):
        """A section of segment and section is an #error on ELF and COFF in every form, where
        GNU as would read ",1" as a subsection of section a."""
        self.write("logo.pgm", b"P5\n4 4\n255\n" + bytes(range(16)))
        for args, source, compilers in COMMA_FORMS:
            with self.subTest(args=args):
                self.assert_converts(*args, "--section", "a,1", "--header", "logo.h",
                                     "logo.pgm", source)
                self.assert_stops_at_the_error(compilers, source, SEGMENT_ERROR)

    def test_mach_o_keeps_its_segment_and_section(self):
        """On Mach-O each form puts the array in section __img of segment __DATA, or of
        __TEXT under --const."""
        tools = need("llvm-readobj-22")
        self.write("logo.pgm", b"P5\n4 4\n255\n" + bytes(range(16)))
        for args, source, compiler in [
                ([], "logo.c", ["clang-22", "-x", "c"]),
                ([], "logo.c", ["clang++-22", "-x", "c++", "-nostdinc++"]),
                (["--strings"], "logo.c", ["clang-22", "-x", "c"]),
                (["--cxx-strings"], "logo.cpp", ["clang++-22", "-nostdinc++"])]:
            for const in [False, True]:
                segment = "__TEXT" if const else "__DATA"
                with self.subTest(args=args, compiler=compiler, const=const):
                    self.assert_converts(*args, *(["--const"] if const else []), "--section",
                                         segment + ",__img", "logo.pgm", source)
                    obj = self.path("logo.o")
                    self.build([*compiler, "--target=x86_64-apple-darwin", *WARNINGS, "-c",
                                "-o", obj, source])
                    sections, symbols = read_object(tools["llvm-readobj-22"], obj)
                    self.assertEqual(sections[symbols["_logodata"][0]][0], segment + ",__img")


if __name__ == "__main__":
    testlib.main()

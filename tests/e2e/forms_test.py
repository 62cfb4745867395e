"""The output's forms, compiled: the default array's rows and bytes, and the --strings form in
every C standard and on clang's ABIs. The --cxx-strings form is in strings_cxx_test.py.

The environment is e2elib's (tests/lib/e2elib.py): PGMEMBED, PGMEMBED_WRAPPER, CI.

usage: forms_test.py [-v] [Class | Class.test ...]   or   forms_test.py --list
"""

import os
import random
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import testlib  # noqa: E402
from testlib import TIMEOUT, cases, need, pgm, show_program  # noqa: E402
from e2elib import COMPILERS, Case, STRINGS_IMAGES, WARNINGS, compiled_symbols  # noqa: E402


class Output(Case):
    def test_row_layout(self):
        for size, body in [
            (1, b"\t0x00"),
            (8, b"\t0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07"),
            (9, b"\t0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,\n\t0x08"),
            (16, b"\t0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,\n"
                 b"\t0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f"),
            (17, b"\t0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,\n"
                 b"\t0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,\n\t0x10"),
        ]:
            with self.subTest(size=size):
                self.write("r.pgm", pgm(size, 1, range(size)))
                text = self.convert("r.pgm", "r.c")
                self.assertTrue(text.endswith(
                    b"unsigned char rdata[%d] = {\n%s\n};\n\nstruct pgmdata rpgm = {\n"
                    b"\t%d, /* width */\n\t1, /* height */\n\trdata\n};\n" % (size, body, size)))

    @cases(COMPILERS)
    def test_compiled_bytes_match_the_input(self, compilers):
        rng = random.Random(7)
        images = {
            "one": (1, 1, b"\x80"),
            "eight": (4, 2, bytes(range(0xf8, 0x100))),
            "nine": (3, 3, rng.randbytes(9)),
            "sixteen": (16, 1, rng.randbytes(16)),
            "seventeen": (17, 1, rng.randbytes(17)),
            "all": (16, 16, bytes(range(256))),
            "grey35": (8, 4, b"#" * 32),  # every sample is '#'
            "big": (300, 200, rng.randbytes(60000)),
        }
        for name, (w, h, raster) in images.items():
            self.write(name + ".pgm", pgm(w, h, raster))
            self.convert(name + ".pgm", name + ".c")
        for compiler in self.compilers(compilers):
            for name, (w, h, raster) in images.items():
                with self.subTest(compiler=compiler, image=name):
                    out = self.compile_and_dump(compiler, [name + ".c"], [name])
                    self.assertEqual(out, b"%d %d\n" % (w, h) + raster)

    def test_two_generated_files_in_one_translation_unit(self):
        self.write("a.pgm", pgm(2, 1, b"ab"))
        self.write("b.pgm", pgm(1, 3, b"xyz"))
        self.convert("a.pgm", "a.c")
        self.convert("b.pgm", "b.c")
        for compiler in self.compilers():
            with self.subTest(compiler=compiler):
                out = self.compile_and_dump(compiler, ["a.c", "b.c"], ["a", "b"])
                self.assertEqual(out, b"2 1\nab1 3\nxyz")

    def test_headers_read_as_pgm_readers_do(self):
        # Comments, split dimensions and a raster that starts with '#' or holds trailing data.
        compiler = self.compilers(COMPILERS[1:2])[0]
        for header, raster in [
            (b"P5\n# made by hand\n# twice\n3 2\n# after the dimensions\n255\n", b"#\n#abc"),
            (b"P5\n3\n2\n255\n", b"abcdef"),
            (b"P5\n\n3 2\n255\n", b"abcdef"),
            (b"P5\r\n3 2\r\n255\r\n", b"\r\n\r\n\r\n"),
            (b"P5\n3 2\n255\n", b"#\n#\n\x00\n"),
        ]:
            with self.subTest(header=header, raster=raster):
                self.write("h.pgm", header + raster)
                self.convert("h.pgm", "h.c")
                out = self.compile_and_dump(compiler, ["h.c"], ["h"])
                self.assertEqual(out, b"3 2\n" + raster)


# The --strings form is for C only: every C compiler of Debian 12 and the two newest clangs, in
# every C standard, strict. clang 21 and later know -Wunterminated-string-initialization, which
# gcc 15 also has; Debian 12 has no gcc 15, so that path is not tried here.
STRING_COMPILERS = ["gcc", "clang", "clang-19", "clang-22"]
STRING_STANDARDS = [[c, f"-std={std}", "-pedantic"] for c in STRING_COMPILERS
                    for std in ["c89", "c99", "c11", "c17", "c2x"]]
# The C++ compiler beside each C compiler.
STRING_CXX = {"gcc": "g++", "clang": "clang++", "clang-19": "clang++-19", "clang-22": "clang++-22"}
STRINGS_ERROR = (b"this file holds its image as C string literals (pgmembed --strings): compile "
                 b"it as C, or convert the image again without --strings")


class StringsForm(Case):
    """The --strings form, compiled: the raster byte for byte and sizeof W x H in every C standard
    with no warning, the const array in read-only data and the plain one in writable data, C++
    stopped at the #error, and a C++ program that links the C-compiled file through the header."""

    IMAGES = STRINGS_IMAGES

    def convert_all(self, *options):
        for name, (w, h, raster) in self.IMAGES.items():
            self.write(name + ".pgm", pgm(w, h, raster))
            p = self.run_pgmembed("--strings", *options, "--header", name + ".h", name + ".pgm",
                                  name + ".c")
            self.assertEqual((p.returncode, p.stdout, p.stderr), (0, b"", b""))

    def expected(self):
        return b"".join(b"%d %d\n" % (w, h) + raster for w, h, raster in self.IMAGES.values())

    @cases(STRING_STANDARDS)
    def test_every_image_in_every_standard(self, compilers):
        self.convert_all()
        # sizeof is the defined array's, in the translation unit of the definitions.
        for compiler in self.compilers(compilers):
            with self.subTest(compiler=compiler):
                out = self.compile_and_dump(compiler, [n + ".c" for n in self.IMAGES],
                                            list(self.IMAGES))
                self.assertEqual(out, self.expected())

    @cases(STRING_STANDARDS)
    def test_const_in_read_only_data_and_plain_in_writable_data(self, compilers):
        self.write("ro.pgm", pgm(70, 64, self.IMAGES["long"][2]))
        self.assert_converts("--strings", "--const", "ro.pgm", "ro.c")
        self.assert_converts("--strings", "--name", "rw", "ro.pgm", "rw.c")
        for compiler in self.compilers(compilers):
            with self.subTest(compiler=compiler):
                self.assertEqual(compiled_symbols(self, compiler, "ro.c"),
                                 {"rodata": "R", "ropgm": "R"})
                self.assertEqual(compiled_symbols(self, compiler, "rw.c"),
                                 {"rwdata": "D", "rwpgm": "D"})

    def test_cxx_and_msvc_stop_at_the_error(self):
        self.write("x.pgm", pgm(70, 64, self.IMAGES["long"][2]))
        self.assert_converts("--strings", "x.pgm", "x.c")
        compilers = [[STRING_CXX[c], "-x", "c++"] for c in STRING_COMPILERS]
        # Microsoft's compiler itself is not here; gcc told it is one stands in.
        compilers.append(["gcc", "-D_MSC_VER=1930"])
        self.assert_stops_at_the_error(compilers, "x.c", STRINGS_ERROR)
        # clang-cl, which has no limit on the length of a literal, compiles it as C.
        for compiler in self.compilers([["clang-cl-22", "/nologo", "/c", "/TC", "/W4", "/WX"]]):
            p = subprocess.run([*compiler, "/Fox.obj", "x.c"], cwd=self.dir, capture_output=True,
                               timeout=TIMEOUT)
            self.assertEqual(p.returncode, 0, (p.stdout + p.stderr).decode(errors="replace"))

    @cases(STRING_COMPILERS, key=lambda compiler: compiler)
    def test_cxx_program_links_the_c_file_through_the_header(self, compilers):
        self.convert_all("--const")
        self.write("plain.pgm", pgm(33, 2, self.IMAGES["l65"][2] + b"!"))
        self.assert_converts("--strings", "--header", "plain.h", "plain.pgm", "plain.c")
        names = [*self.IMAGES, "plain"]
        self.write("main.cpp", show_program([n + ".h" for n in names], names, cxx=True).encode())
        expected = self.expected() + b"33 2\n" + self.IMAGES["l65"][2] + b"!"
        pairs = [([c, "-std=c99", "-pedantic"], [STRING_CXX[c], "-std=c++11", "-pedantic"])
                 for c in compilers]
        for cc, cxx in pairs:
            if len(self.compilers([cc, cxx], needed=False)) < 2:
                continue  # the missing one is skipped by name
            with self.subTest(compilers=[cc[0], cxx[0]]):
                objects = []
                for source, build in [("main.cpp", cxx)] + [(n + ".c", cc) for n in names]:
                    obj = self.path(source + ".o")
                    p = subprocess.run([*build, *WARNINGS, "-c", "-o", obj, source],
                                       cwd=self.dir, capture_output=True, timeout=TIMEOUT)
                    self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
                    objects.append(obj)
                exe = self.path("show")
                subprocess.run([cxx[0], "-o", exe, *objects], check=True, capture_output=True,
                               timeout=TIMEOUT)
                out = subprocess.run([exe], check=True, capture_output=True,
                                     timeout=TIMEOUT).stdout
                self.assertEqual(out, expected)

    def test_the_silenced_warnings_are_real(self):
        """Without its pragma and its attribute, the long image fails the strict builds: gcc's
        -Woverlength-strings, and clang 22's -Wunterminated-string-initialization. So the matrix
        above does try both."""
        self.write("x.pgm", pgm(70, 64, self.IMAGES["long"][2]))
        self.assert_converts("--strings", "x.pgm", "x.c")
        text = self.read("x.c")
        for compiler, line, warning in [
            (["gcc", "-std=c99", "-pedantic"],
             b'#pragma GCC diagnostic ignored "-Woverlength-strings"\n', b"overlength-strings"),
            (["clang-22", "-std=c11"], b"__attribute__((nonstring))\n",
             b"unterminated-string-initialization"),
        ]:
            for found in self.compilers([compiler]):
                with self.subTest(compiler=found):
                    self.assertIn(line, text)
                    self.write("bare.c", text.replace(line, b""))
                    p = subprocess.run([*found, *WARNINGS, "-c", "-o", self.path("bare.o"),
                                        "bare.c"], cwd=self.dir, capture_output=True,
                                       timeout=TIMEOUT)
                    self.assertNotEqual(p.returncode, 0)
                    self.assertIn(warning, p.stderr)


def section_bytes(readobj, obj, section):
    """The bytes of section in the object file obj (ELF or COFF), from llvm-readobj's hex dump."""
    out = subprocess.run([readobj, f"--hex-dump={section}", obj], check=True, capture_output=True,
                         text=True, timeout=60).stdout
    # "0x00000010 40414243 44454647 48494a4b 4c4d4e4f @ABCDEFGHIJKLMNO"
    return b"".join(bytes.fromhex(line[11:46].replace(" ", ""))
                    for line in out.splitlines() if re.match(r"0x[0-9a-f]{8} ", line))


class StringsOnClangAbis(Case):
    """The --strings form under clang 14, 19 and 22 for Linux and for the MSVC ABI (where clang
    does not define __GNUC__), and under clang-cl: free of warnings under -pedantic, with and
    without placement, and the array's section holding the raster byte for byte."""

    FORMS = [[], ["--align", "64"], ["--section", ".img"], ["--section", ".img", "--align", "64"],
             ["--const", "--section", ".img"]]

    def test_every_form_on_both_abis(self):
        readobj = need("llvm-readobj")["llvm-readobj"]
        # Longer than the 4095 characters of a C99 string, and a whole number of 64-byte lines.
        raster = random.Random(22).randbytes(70 * 64)
        self.write("long.pgm", pgm(70, 64, raster))
        for number, form in enumerate(self.FORMS):
            self.assert_converts("--strings", *form, "long.pgm", f"f{number}.c")
        strict = ["-std=c99", "-pedantic", *WARNINGS, "-c"]
        compilers = [[f"clang-{version}", f"--target={target}", *strict]
                     for version in ["14", "19", "22"]
                     for target in ["x86_64-linux-gnu", "x86_64-pc-windows-msvc"]]
        compilers += [[f"clang-cl-{version}", "/nologo", "/c", "/TC", "/W4", "/WX",
                       "/clang:-pedantic"] for version in ["14", "19", "22"]]
        for compiler in self.compilers(compilers):
            for number, form in enumerate(self.FORMS):
                with self.subTest(compiler=compiler[:2], form=form):
                    obj = self.path(f"f{number}.o")
                    out = [f"/Fo{obj}"] if compiler[0].startswith("clang-cl") else ["-o", obj]
                    p = subprocess.run([*compiler, *out, f"f{number}.c"], cwd=self.dir,
                                       capture_output=True, timeout=TIMEOUT)
                    self.assertEqual((p.returncode, p.stdout + p.stderr), (0, b""))
                    if "--section" in form:
                        self.assertEqual(section_bytes(readobj, obj, ".img"), raster)

    def test_no_pragma_for_gcc_before_4_6(self):
        """A compiler that defines __GNUC__ below 4.6 does not know "#pragma GCC diagnostic
        push": pcc (4.3) compiles the file, and gcc told it is 4.3 sees none of the pragmas."""
        self.write("x.pgm", pgm(70, 64, random.Random(43).randbytes(70 * 64)))
        self.assert_converts("--strings", "--const", "--header", "x.h", "x.pgm", "x.c")
        for compiler in self.compilers([["pcc", "-c"]]):
            p = subprocess.run([*compiler, "-o", self.path("x.o"), "x.c"], cwd=self.dir,
                               capture_output=True, timeout=TIMEOUT)
            self.assertEqual((p.returncode, p.stdout + p.stderr), (0, b""))
        for compiler in self.compilers([["gcc", "-E", "-U__GNUC__", "-U__GNUC_MINOR__",
                                         "-D__GNUC__=4", "-D__GNUC_MINOR__=3"]]):
            p = subprocess.run([*compiler, "x.c"], cwd=self.dir, capture_output=True,
                               timeout=TIMEOUT)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertNotIn(b"#pragma GCC diagnostic", p.stdout)

    def assert_converts(self, *args):
        p = self.run_pgmembed(*args)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (0, b"", b""))


if __name__ == "__main__":
    testlib.main()

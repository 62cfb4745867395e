"""--align and --section as compilers and linkers see them: ELF, COFF and Mach-O.

The environment is e2elib's (tests/lib/e2elib.py): PGMEMBED, PGMEMBED_WRAPPER, CI.

usage: placement_test.py [-v] [Class | Class.test ...]   or   placement_test.py --list
"""

import os
import random
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import testlib  # noqa: E402
from testlib import TIMEOUT, cases, need, pgm  # noqa: E402
from e2elib import (Case, STANDARDS, WARNINGS, compiled_symbols,  # noqa: E402
                    compiler_and_standard, elf_sections, symbol_addresses, symbol_sections)


class Placement(Case):
    """--align and --section as compilers and linkers see them."""

    @cases(STANDARDS, key=compiler_and_standard)
    def test_placement_compiles_everywhere(self, compilers):
        """--align and --section, alone and together, with and without --const and (in C)
        --strings, in every C and C++ standard under -pedantic: no warning, the array alone in its section, whose alignment
        is at least N and which is writable exactly without --const; linked after objects of odd
        size, the array's address is a multiple of N and it holds the image."""
        raster = random.Random(20).randbytes(15)
        self.write("logo.pgm", pgm(5, 3, raster))
        # arguments, N, the array's section, whether it is writable
        variants = [(["--align", "64"], 64, ".data", True),
                    (["--section", ".img"], 1, ".img", True),
                    (["--align=4096", "--section=.img", "--const"], 4096, ".img", False),
                    (["--const", "--section", ".rodata.img", "--align", "32"], 32, ".rodata.img",
                     False)]
        self.write("odd.c", b"unsigned char odd_data[3] = {1, 2, 3};\n"
                            b"#ifdef __cplusplus\nextern const unsigned char odd_rodata[5];\n#endif\n"
                            b"const unsigned char odd_rodata[5] = {1, 2, 3, 4, 5};\n")
        self.write("main.c", b'#include "logo.h"\n#include <stdio.h>\n'
                             b"int main(void)\n{\n\tfwrite(logodata, 1, sizeof logodata, stdout);\n"
                             b"\treturn 0;\n}\n")
        linked = {"gcc", "clang", "g++", "clang++"}
        for compiler in self.compilers(compilers):
            # And each again with --strings, for C.
            strings = [] if "c++" in compiler else [
                (args + ["--strings"], align, section, writable)
                for args, align, section, writable in variants]
            for args, align, section, writable in variants + strings:
                with self.subTest(compiler=compiler, args=args):
                    self.assert_converts(*args, "--header", "logo.h", "logo.pgm", "logo.c")
                    self.assertEqual(compiled_symbols(self, compiler, "logo.c").keys(),
                                     {"logodata", "logopgm"})
                    sections = elf_sections(self.path("sym.o"))
                    symbols = symbol_sections(self.path("sym.o"))
                    self.assertEqual(symbols["logodata"], section)
                    if "--section" in " ".join(args):
                        self.assertNotEqual(symbols["logopgm"], section)
                    flags, alignment = sections[section]
                    self.assertEqual("W" in flags, writable, flags)
                    self.assertGreaterEqual(alignment, align)
                    if compiler[0] not in linked or compiler[1] not in ("-std=c11", "-std=c++11"):
                        continue
                    objects = []
                    for source in ["odd.c", "logo.c", "main.c"]:
                        objects.append(self.path(source + ".o"))
                        p = subprocess.run([*compiler, *WARNINGS, "-c", "-o", objects[-1], source],
                                           cwd=self.dir, capture_output=True, timeout=TIMEOUT)
                        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
                    exe = self.path("show")
                    subprocess.run([compiler[0], "-o", exe, *objects], check=True,
                                   capture_output=True, timeout=TIMEOUT)
                    addresses = symbol_addresses(exe)
                    self.assertEqual(addresses["logodata"] % align, 0, hex(addresses["logodata"]))
                    out = subprocess.run([exe], check=True, capture_output=True, timeout=60).stdout
                    self.assertEqual(out, raster)

    def test_standard_spellings_and_the_error(self):
        """Where the compiler is not known as GCC, Clang or MSVC (here GCC and Clang with their
        own macros undefined): C11's _Alignas and C++11's alignas align the array; an older
        standard, or a section, stops at the #error rather than dropping the request."""
        self.write("logo.pgm", pgm(5, 3, bytes(range(1, 16))))  # not zero: in .data, not .bss
        hidden = ["-U__GNUC__", "-U__clang__"]
        aligned = "this compiler is not known to align logodata to 64 bytes"
        placed = "this compiler is not known to put logodata in section .img"
        for compiler, args, error in [
            (["gcc", "-std=c11"], ["--align", "64"], None),
            (["clang", "-std=c11"], ["--align", "64"], None),
            (["g++", "-std=c++11", "-x", "c++"], ["--align", "64"], None),
            (["clang++", "-std=c++11", "-x", "c++"], ["--align", "64"], None),
            (["gcc", "-std=c99"], ["--align", "64"], aligned),
            (["clang++", "-std=c++98", "-x", "c++"], ["--align", "64"], aligned),
            (["gcc", "-std=c11"], ["--section", ".img"], placed),
        ]:
            if not self.compilers([compiler]):
                continue
            with self.subTest(compiler=compiler, args=args):
                self.assert_converts(*args, "logo.pgm", "logo.c")
                obj = self.path("logo.o")
                p = subprocess.run([*compiler, *hidden, *WARNINGS, "-pedantic", "-c", "-o", obj,
                                    "logo.c"], cwd=self.dir, capture_output=True, text=True,
                                   timeout=TIMEOUT)
                if error is None:
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertGreaterEqual(elf_sections(obj)[".data"][1], 64)
                else:
                    self.assertNotEqual(p.returncode, 0)
                    self.assertIn(f'"{error}"', p.stderr)

    def test_placement_for_msvc_and_mach_o(self):
        """The MSVC spelling (#pragma section, __declspec), as clang compiles it for the MSVC ABI,
        and a Mach-O segment and section: the array alone in its section, aligned and read-only
        exactly under --const."""
        found = need("clang", "llvm-readobj")
        clang, readobj = found["clang"], found["llvm-readobj"]
        self.write("logo.pgm", pgm(5, 3, bytes(15)))
        for target, section, segment, language in [
            ("x86_64-pc-windows-msvc", ".img", None, "c"),
            ("x86_64-pc-windows-msvc", ".img", None, "c++"),
            ("x86_64-apple-macos11", "__DATA,__img", "__DATA", "c"),
            ("x86_64-apple-macos11", "__TEXT,__img", "__TEXT", "c++"),
        ]:
            for const in [False, True]:
                if segment == "__TEXT" and not const or segment == "__DATA" and const:
                    continue
                with self.subTest(target=target, section=section, language=language, const=const):
                    self.assert_converts("--align", "64", "--section", section,
                                         *(["--const"] if const else []), "logo.pgm", "logo.c")
                    obj = self.path("logo.o")
                    p = subprocess.run([clang, f"--target={target}", "-x", language, "-nostdinc++",
                                        *WARNINGS,
                                        "-pedantic", "-c", "-o", obj, "logo.c"], cwd=self.dir,
                                       capture_output=True, timeout=TIMEOUT)
                    self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
                    out = subprocess.run([readobj, "--sections", "--symbols", obj], check=True,
                                         capture_output=True, text=True, timeout=60).stdout
                    name = section.split(",")[-1]
                    text = out[out.index(f"Name: {name} ("):]
                    text = text[:text.index("\n  }")]
                    if segment is None:
                        self.assertIn("IMAGE_SCN_ALIGN_64BYTES", text)
                        self.assertIn("IMAGE_SCN_MEM_READ", text)
                        self.assertEqual("IMAGE_SCN_MEM_WRITE" in text, not const)
                        number = re.search(r"Number: (\d+)", out[:out.index(f"Name: {name} (")]
                                           .rsplit("Section {", 1)[1]).group(1)
                        # Without --const, C++ for MSVC decorates the name: ?logodata@@3PAEA.
                        symbol = out[re.search(r"Name: \S*logodata\S*\n", out).start():]
                        self.assertRegex(symbol[:300], rf"Section: {re.escape(name)} \({number}\)")
                    else:
                        self.assertIn(f"Segment: {segment} (", text)
                        self.assertIn("Alignment: 6\n", text)  # 2 to the 6th
                        symbol = out[out.index("Name: _logodata ("):]
                        self.assertRegex(symbol[:400], rf"Section: {name} ")


if __name__ == "__main__":
    testlib.main()

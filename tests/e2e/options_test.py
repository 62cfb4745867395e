"""The command line and its options: usage, help and version, mistakes refused before anything
is opened, replacing an output, --name, --input-name, --header and --const, compiled.

The environment is e2elib's (tests/lib/e2elib.py): PGMEMBED, PGMEMBED_WRAPPER, CI.

usage: options_test.py [-v] [Class | Class.test ...]   or   options_test.py --list
"""

import os
import random
import resource
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import testlib  # noqa: E402
from testlib import TIMEOUT, cases, need, pgm  # noqa: E402
from e2elib import (COMPILERS, Case, PROGRAM, STANDARDS, WARNINGS, WINDOWS, WRAPPER,  # noqa: E402
                    compiled_symbols, compiler_and_standard, system_error)


class CommandLine(Case):
    def test_usage(self):
        self.write("in.pgm", pgm(1, 1, b"x"))
        # wine names a program by its DOS path, on the drive Z: that is /.
        program = "Z:" + PROGRAM.replace("/", "\\") if WINDOWS else PROGRAM
        for argv0, args, name in [
            (None, [], program),
            (None, ["in.pgm"], program),
            ("conv", ["in.pgm"], "conv"),
            ("", ["in.pgm"], "pgmembed"),  # a command line with no program name
        ]:
            if WRAPPER and argv0 is not None:
                continue
            with self.subTest(argv0=argv0, args=args):
                self.assert_fails(args, f"usage: {name} infile outfile\n".encode(), argv0=argv0)
                self.assertEqual(sorted(os.listdir(self.dir)), ["in.pgm"])

    def test_more_than_two_paths_is_a_usage_error(self):
        # As a glob or a rule with two prerequisites gives them: nothing may be overwritten.
        for name in ["a.pgm", "b.pgm", "c.pgm"]:
            self.write(name, pgm(1, 1, b"x"))
        for args in [["a.pgm", "b.pgm", "c.pgm"], ["a.pgm", "b.pgm", "out.c", "more"],
                     ["--const", "a.pgm", "b.pgm", "out.c"]]:
            with self.subTest(args=args):
                p = self.run_pgmembed(*args)
                self.assertEqual(p.returncode, 1)
                self.assertTrue(p.stderr.startswith(b"usage: ") and
                                p.stderr.endswith(b" infile outfile\n"), p.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), ["a.pgm", "b.pgm", "c.pgm"])
                self.assertEqual(self.read("b.pgm"), pgm(1, 1, b"x"))

    def test_longer_file_is_replaced_whole(self):
        self.write("in.pgm", pgm(2, 1, b"\x01\x02"))
        expected = self.convert("in.pgm", "out.c")
        self.write("out.c", b"/* an older, longer file */\n" * 1000)
        self.assertEqual(self.convert("in.pgm", "out.c"), expected)

    def test_in_place(self):
        self.write("pic.pgm", pgm(2, 1, b"\x01\x02"))
        text = self.convert("pic.pgm", "pic.pgm")
        self.assertTrue(text.startswith(b"/* pic.pgm\n *\n * Converted from pgm file \"pic.pgm\"\n"))
        self.assertIn(b"unsigned char picdata[2] = {\n\t0x01, 0x02\n};", text)

    def test_dash_is_a_file_name(self):
        self.write("-", pgm(1, 1, b"\x07"))
        text = subprocess.run([*WRAPPER, PROGRAM, "-", "-"], cwd=self.dir, input=b"",
                              capture_output=True, timeout=TIMEOUT)
        self.assertEqual(text.returncode, 0, text.stderr)
        self.assertIn(b"Converted from pgm file \"-\"", self.read("-"))

    def test_rejected_input_leaves_the_output_alone(self):
        self.write("bad.pgm", b"P6\n1 1\n255\nx")
        os.mkdir(self.path("dir.pgm"))
        self.write("out.c", b"keep me")
        old = time.time() - 3600
        os.utime(self.path("out.c"), (old, old))
        before = os.stat(self.path("out.c"))
        for infile in ["bad.pgm", "dir.pgm", "missing.pgm"]:
            with self.subTest(infile=infile):
                self.assertEqual(self.run_pgmembed(infile, "out.c").returncode, 1)
                self.assertEqual(self.read("out.c"), b"keep me")
                self.assertEqual(os.stat(self.path("out.c")).st_mtime_ns, before.st_mtime_ns)
                self.assertEqual(self.run_pgmembed(infile, "new.c").returncode, 1)
                self.assertFalse(os.path.exists(self.path("new.c")))


class Options(Case):
    def test_help_and_version(self):
        for args in [["--help"], ["in.pgm", "--help", "--bogus"], ["--name", "9", "--help"],
                     ["--version", "--help"], ["--version"], ["a", "b", "c", "--version"]]:
            with self.subTest(args=args):
                p = self.run_pgmembed(*args)
                self.assertEqual((p.returncode, p.stderr), (0, b""))
                if next(a for a in args if a in ("--help", "--version")) == "--help":
                    self.assertTrue(p.stdout.startswith(b"usage: "), p.stdout)
                    self.assertIn(b" [options] infile outfile\n", p.stdout.split(b"\n")[0] + b"\n")
                    for option in [b"--name", b"--const", b"--header", b"--help", b"--version"]:
                        self.assertIn(option, p.stdout)
                    # Below the usage line, which names the program as run, every line fits a
                    # terminal of 80 columns.
                    for line in p.stdout.split(b"\n")[1:]:
                        self.assertLessEqual(len(line), 80, line)
                else:
                    self.assertRegex(p.stdout, rb"^pgmembed \d+\.\d+\.\d+\n$")
                self.assertEqual(os.listdir(self.dir), [])

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_help_that_cannot_be_written_fails(self):
        for option in ["--help", "--version"]:
            with self.subTest(option=option), open("/dev/full", "wb") as full:
                p = subprocess.run([*WRAPPER, PROGRAM, option], stdout=full, stderr=subprocess.PIPE,
                                   timeout=120)
                self.assertEqual(p.returncode, 1)
                self.assertEqual(p.stderr.replace(b"\r\n", b"\n"), system_error("write", "ENOSPC"))

    def test_mistakes_are_refused_before_anything_is_opened(self):
        # A mistake of each kind; the unit tests of the driver hold every mistake and its message.
        self.write("in.pgm", pgm(1, 1, b"x"))
        for args, message in [
            (["--bogus", "in.pgm", "out.c"], b'unknown option "--bogus"\n'),
            (["--bogus", "--const=x", "in.pgm", "out.c"], b'unknown option "--bogus"\n'),
            (["in.pgm", "out.c", "--name"], b'option "--name" needs a value\n'),
            (["--const=yes", "in.pgm", "out.c"], b'option "--const" takes no value\n'),
            (["--cxx-strings", "in.pgm", "out.c", "--strings"],
             b'options "--strings" and "--cxx-strings" cannot be given together\n'),
            (["--name", "9lives", "in.pgm", "out.c"],
             b'name "9lives" is not a C identifier of at most 31 characters\n'),
            (["", "out.c"], b"the input path is empty\n"),
            (["in.pgm", ""], b"the output path is empty\n"),
            (["--align", "3", "in.pgm", "out.c"],
             b'alignment "3" is not a power of two from 1 to 4096 in decimal\n'),
            # Bytes beyond ASCII as the command line hands them over, which Windows does in UTF-16.
            (["--section", "\u00e9", "in.pgm", "out.c"],
             'section "\u00e9" is not ASCII letters, digits, "_", "." and one ","\n'.encode()),
            (["--header", "in.pgm", "in.pgm", "out.c"], b'header "in.pgm" is the input file\n'),
            (["--header", "./in.pgm", "in.pgm", "out.c"], b'header "./in.pgm" is the input file\n'),
            (["--header=out.c", "in.pgm", "out.c"], b'header "out.c" is the output file\n'),
            (["--header=./out.c", "in.pgm", "out.c"], b'header "./out.c" is the output file\n'),
            (["--header=sub/../out.c", "in.pgm", "out.c"],
             b'header "sub/../out.c" is the output file\n'),
        ]:
            with self.subTest(args=args):
                os.makedirs(self.path("sub"), exist_ok=True)
                self.assert_fails(args, message)
                self.assertEqual(sorted(os.listdir(self.dir)), ["in.pgm", "sub"])
                self.assertEqual(self.read("in.pgm"), pgm(1, 1, b"x"))

    @unittest.skipIf(WINDOWS, "hard links and existing outputs by another name: POSIX names")
    def test_header_that_is_the_input_or_output_by_another_name(self):
        self.write("in.pgm", pgm(1, 1, b"x"))
        self.write("out.c", b"keep me")
        os.link(self.path("in.pgm"), self.path("link.pgm"))
        os.symlink("out.c", self.path("link.c"))
        for args, message in [
            (["--header", "link.pgm", "in.pgm", "out.c"], b'header "link.pgm" is the input file\n'),
            (["--header", "link.c", "in.pgm", "out.c"], b'header "link.c" is the output file\n'),
            (["--header", self.path("out.c"), "in.pgm", "out.c"],
             b'header "' + os.fsencode(self.path("out.c")) + b'" is the output file\n'),
        ]:
            with self.subTest(args=args):
                self.assert_fails(args, message)
                self.assertEqual(self.read("out.c"), b"keep me")
                self.assertEqual(self.read("in.pgm"), pgm(1, 1, b"x"))

    def test_options_anywhere_and_the_last_one_wins(self):
        self.write("-in.pgm", pgm(2, 1, b"ab"))  # one dash: a file name, as ever
        self.write("--odd.pgm", pgm(2, 1, b"ab"))
        for args, output, name in [
            (["--name", "first", "-in.pgm", "--name=logo", "out.c"], "out.c", "logo"),
            (["-in.pgm", "--name", "logo", "out.c"], "out.c", "logo"),
            (["-in.pgm", "out.c", "--name=logo"], "out.c", "logo"),
            (["-in.pgm", "out.c", "--name", "logo"], "out.c", "logo"),
            (["--name=logo", "--", "--odd.pgm", "--out.c"], "--out.c", "logo"),
            (["-in.pgm", "-out.c"], "-out.c", "_in"),
        ]:
            with self.subTest(args=args):
                p = self.run_pgmembed(*args)
                self.assertEqual((p.returncode, p.stdout, p.stderr), (0, b"", b""))
                text = self.read(output)
                self.assertIn(b"unsigned char %sdata[2] = {\n\t0x61, 0x62\n};" % name.encode(), text)
                self.assertIn(b"struct pgmdata %spgm = {" % name.encode(), text)
                os.unlink(self.path(output))

    def test_the_last_header_counts(self):
        self.write("in.pgm", pgm(2, 1, b"ab"))
        self.assert_converts("--header", "first.h", "in.pgm", "--header=last.h", "out.c")
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.pgm", "last.h", "out.c"])
        self.assertIn(b"extern unsigned char indata[2];\n", self.read("last.h"))

    def test_name_does_not_change_the_comment(self):
        self.write("in.pgm", pgm(2, 1, b"ab"))
        self.convert("in.pgm", "plain.c")
        p = self.run_pgmembed("--name", "n" * 31, "in.pgm", "named.c")
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertEqual(self.read("named.c"),
                         self.read("plain.c").replace(b"plain.c", b"named.c")
                         .replace(b"indata", b"n" * 31 + b"data").replace(b"inpgm", b"n" * 31 + b"pgm"))

    def test_input_name_changes_only_how_the_comments_name_the_input(self):
        """--input-name replaces the input's path in the head comments of the C file and the
        header, escaped as a path is; the file read, the names made from its path, and the
        messages stay those of the path given."""
        os.mkdir(self.path("sub"))
        self.write("sub/my-img.pgm", pgm(2, 1, b"ab"))
        self.assert_converts("sub/my-img.pgm", "plain.c", "--header", "plain.h")
        plain = {ext: self.read("plain." + ext) for ext in ["c", "h"]}
        self.assertIn(b'"sub/my-img.pgm"', plain["c"])
        # The strictest reader of a comment: C89 with trigraphs.
        compilers = self.compilers(COMPILERS[:1], needed=False)
        # The name given, and how the comments print it.
        for given, printed in [
            ("assets/logo.pgm", b"assets/logo.pgm"),
            ("/elsewhere/other name.pgm", b"/elsewhere/other name.pgm"),
            ("9lives.pgm", b"9lives.pgm"),  # names no file here, and makes no prefix
            ("*/int evil;/*", rb"*\/int evil;/\*"),
            ("a\nint evil;\r\n", rb"a\nint evil;\r\n"),
            ("tri??/x??", rb"tri?\?/x?\?"),
            ("back\\", rb"back\\"),
        ]:
            with self.subTest(given=given):
                self.assert_converts("--input-name", given, "sub/my-img.pgm", "plain.c",
                                     "--header", "plain.h")
                for ext in ["c", "h"]:
                    self.assertEqual(self.read("plain." + ext),
                                     plain[ext].replace(b'"sub/my-img.pgm"', b'"%s"' % printed))
                for compiler in compilers:
                    self.assertEqual(self.defined_symbols(compiler, "plain.c"),
                                     ["sub_my_imgdata", "sub_my_imgpgm"])
        # A failure names the file that was read, not the name for the comments.
        self.write("p6.pgm", b"P6\n1 1\n255\nxyz")
        for args, message in [
            (["--input-name", "sub/my-img.pgm", "missing.pgm", "out.c"],
             system_error("missing.pgm", "ENOENT")),
            (["p6.pgm", "out.c", "--input-name=sub/my-img.pgm"], b'file "p6.pgm" is not a pgm\n'),
            (["--input-name=", "sub/my-img.pgm", "out.c"],
             b'option "--input-name" needs a value\n'),
        ]:
            with self.subTest(args=args):
                self.assert_fails(args, message)
                self.assertFalse(os.path.exists(self.path("out.c")))

    @cases(STANDARDS, key=compiler_and_standard)
    def test_const_and_header_compile_everywhere(self, compilers):
        """The read-only and the plain form, with their headers, in every C and C++ standard: no
        warning, also where casts are warned about, read-only data with external (and in C++, C)
        linkage, sizeof through the header, and two images' files and headers in one translation
        unit."""
        rng = random.Random(11)
        images = {"logo": (5, 3, rng.randbytes(15)), "splash": (3, 3, rng.randbytes(9))}
        for name, (w, h, raster) in images.items():
            self.write(name + ".pgm", pgm(w, h, raster) + b"\n")
        self.assert_converts("--const", "--header", "logo.h", "logo.pgm", "logo.c")
        self.assert_converts("splash.pgm", "--header=splash.h", "splash.c")
        # The header's constants, at compile time: a negative array size in C, static_assert in
        # C++.
        main = ('#include "logo.h"\n#include "splash.h"\n#include "logo.h"\n#include <stdio.h>\n'
                "typedef char logo_is_5_by_3[PGMEMBED_logo_WIDTH == 5 && PGMEMBED_logo_HEIGHT == 3"
                " ? 1 : -1];\n"
                "typedef char splash_is_3_by_3[PGMEMBED_splash_WIDTH == 3 && "
                "PGMEMBED_splash_HEIGHT == 3 ? 1 : -1];\n"
                "#if defined(__cplusplus) && __cplusplus >= 201103L\n"
                "static_assert(PGMEMBED_logo_WIDTH * PGMEMBED_logo_HEIGHT == sizeof logodata, \"\");\n"
                "static_assert(PGMEMBED_splash_WIDTH == 3 && PGMEMBED_splash_HEIGHT == 3, \"\");\n"
                "#endif\n"
                "int main(void)\n{\n"
                '\tprintf("%d %d %d\\n", logopgm.width, logopgm.height, (int)sizeof logodata);\n'
                "\tfwrite(logopgm.data, 1, sizeof logodata, stdout);\n"
                '\tprintf("%d %d %d\\n", splashpgm.width, splashpgm.height, (int)sizeof splashdata);\n'
                "\tfwrite(splashpgm.data, 1, sizeof splashdata, stdout);\n"
                "\treturn 0;\n}\n")
        self.write("main.c", main.encode())
        self.write("both.c", b'#include "logo.c"\n#include "splash.c"\n')
        expected = b"5 3 15\n" + images["logo"][2] + b"3 3 9\n" + images["splash"][2]
        for compiler in self.compilers(compilers):
            with self.subTest(compiler=compiler):
                # The const file's initialiser casts the array's const away for the structure's
                # pointer, which a user's build may warn about.
                strict = ["-Wcast-qual", "-Wundef"] + \
                    (["-Wold-style-cast"] if "c++" in compiler else [])
                symbols = compiled_symbols(self, compiler, "logo.c", strict)
                self.assertEqual(symbols, {"logodata": "R", "logopgm": "R"})
                self.assertEqual(compiled_symbols(self, compiler, "splash.c", strict),
                                 {"splashdata": "D", "splashpgm": "D"})
                compiled_symbols(self, compiler, "both.c", strict)
                objects = []
                for source in ["main.c", "logo.c", "splash.c"]:
                    obj = self.path(source + ".o")
                    subprocess.run([*compiler, *WARNINGS, "-pedantic", "-c", "-o", obj, source],
                                   cwd=self.dir, check=True, capture_output=True, timeout=120)
                    objects.append(obj)
                exe = self.path("show")
                subprocess.run([compiler[0], "-o", exe, *objects], check=True, capture_output=True,
                               timeout=120)
                out = subprocess.run([exe], check=True, capture_output=True, timeout=60).stdout
                self.assertEqual(out, expected)

    def test_declared_before_defined(self):
        """With --header or --const, in either form, both names are declared extern before they
        are defined, in C as in C++, as clang's -Wmissing-variable-declarations asks; the file of
        no options is as it always was, and draws the warning."""
        self.write("in.pgm", pgm(3, 1, b"abc"))
        strict = ["-Wmissing-variable-declarations"]
        for options, compilers in [
            (["--header", "in.h"], [["clang", "-std=c89"], ["clang", "-std=c11"],
                                    ["clang++", "-std=c++98", "-x", "c++"],
                                    ["clang++", "-std=c++20", "-x", "c++"]]),
            (["--const"], [["clang", "-std=c99"], ["clang++", "-std=c++11", "-x", "c++"]]),
            (["--strings", "--header", "in.h"], [["clang", "-std=c11"]]),
            (["--strings", "--const"], [["clang", "-std=c17"]]),
        ]:
            self.assert_converts(*options, "in.pgm", "in.c")
            for compiler in self.compilers(compilers):
                with self.subTest(options=options, compiler=compiler):
                    self.assertEqual(set(compiled_symbols(self, compiler, "in.c", strict)),
                                     {"indata", "inpgm"})
        self.assert_converts("in.pgm", "in.c")
        for compiler in self.compilers([["clang", "-std=c11"]]):
            p = subprocess.run([*compiler, *WARNINGS, *strict, "-c", "-o", "in.o", "in.c"],
                               cwd=self.dir, capture_output=True, timeout=120)
            self.assertIn(b"-Wmissing-variable-declarations", p.stderr)

    def test_header_links_on_the_msvc_abi(self):
        """The MSVC ABI decorates a C++ object's name with its type: the C file, compiled as C or
        as C++, defines the plain C names that C++ code which includes the header refers to, and
        the two link."""
        need("clang", "lld-link", "llvm-nm")
        self.write("logo.pgm", pgm(3, 1, b"abc"))
        self.write("user.cpp", b'#include "logo.h"\n'
                   b"int main() { return logopgm.width + logodata[0] + int(sizeof logodata); }\n")
        msvc = ["clang", "--target=x86_64-pc-windows-msvc", *WARNINGS, "-pedantic", "-c"]
        for options in [[], ["--const"]]:
            self.assert_converts(*options, "--header", "logo.h", "logo.pgm", "logo.c")
            for language in ["c", "c++"]:
                with self.subTest(options=options, language=language):
                    for args in [["-x", language, "logo.c", "-o", "logo.obj"],
                                 ["user.cpp", "-o", "user.obj"]]:
                        p = subprocess.run([*msvc, *args], cwd=self.dir, capture_output=True,
                                           timeout=120)
                        self.assertEqual((p.returncode, p.stderr), (0, b""))
                    nm = subprocess.run(["llvm-nm", "--defined-only", "logo.obj"], cwd=self.dir,
                                        check=True, capture_output=True, timeout=60)
                    defined = [line.split()[-1] for line in nm.stdout.decode().splitlines()
                               if line.split()[-2] != "a"]  # not the object's own attributes
                    self.assertEqual(sorted(defined), ["logodata", "logopgm"])
                    p = subprocess.run(["lld-link", "/nologo", "/nodefaultlib", "/entry:main",
                                        "/subsystem:console", "user.obj", "logo.obj",
                                        "/out:user.exe"], cwd=self.dir, capture_output=True,
                                       timeout=120)
                    self.assertEqual((p.returncode, p.stdout + p.stderr), (0, b""))

    @unittest.skipIf(WINDOWS, "Windows has no file size limit; wine's own server would hit it")
    def test_a_header_past_the_file_size_limit_is_not_begun(self):
        # The C file, of about 400 bytes, fits in the limit of 1,000 bytes; the header, of about
        # 1,200 (its path is long), does not. Both are reserved before either is written: the
        # old C file and the old header stay as they were.
        self.write("in.pgm", pgm(2, 1, b"ab"))
        header = "./" * 400 + "h.h"
        self.write("h.h", b"/* the old header */\n" * 100)
        self.write("out.c", b"/* the old C file */\n")
        limit = 1000

        def preexec():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        self.assert_fails(["--header", header, "in.pgm", "out.c"], system_error(header, "EFBIG"),
                          preexec=preexec, restore_signals=False)
        self.assertEqual(self.read("out.c"), b"/* the old C file */\n")
        self.assertEqual(self.read("h.h"), b"/* the old header */\n" * 100)

    def test_a_header_that_cannot_be_opened(self):
        # Both files are opened before either is written: the new C file goes again.
        self.write("in.pgm", pgm(2, 1, b"ab"))
        self.assert_fails(["--header", "nodir/in.h", "in.pgm", "out.c"],
                          system_error("nodir/in.h", "ENOENT"))
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.pgm"])


if __name__ == "__main__":
    testlib.main()

"""What the end-to-end tests share: the program and how to run it, the platform's error texts,
the compilers and standards the generated files must compile in, and a test case that runs the
program in a folder of its own and compiles what it writes.

The program is named by PGMEMBED; PGMEMBED_WRAPPER (for instance "valgrind -q --error-exitcode=99")
is put before it on every command line; PGMEMBED_SANITIZED=1 says it was built with ASan;
PGMEMBED_FAULT_SHIM names the library that injects faults by LD_PRELOAD (tests/e2e/fault_shim.c).
PGMEMBED_ERRORS names a program built like it that prints the C library's error texts
(tests/e2e/system_errors.c); without it, the texts of this interpreter's C library are expected.

A compiler that is missing skips what needs it, by name; in CI (CI=true) it fails the test.
Only helpers are defined here, no tests: a test class here would run in every file that imports it.
"""

import errno
import fcntl
import functools
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import testlib
from testlib import TIMEOUT, missing, pgm, show_program

PROGRAM = os.path.abspath(os.environ.get("PGMEMBED", "build/pgmembed"))
WRAPPER = shlex.split(os.environ.get("PGMEMBED_WRAPPER", ""))
SANITIZED = os.environ.get("PGMEMBED_SANITIZED") == "1"
FAULT_SHIM = os.environ.get("PGMEMBED_FAULT_SHIM", "")


def is_windows_program(path):
    try:
        with open(path, "rb") as f:
            return f.read(2) == b"MZ"
    except OSError:  # not built yet, when the suites are listed
        return False


WINDOWS = is_windows_program(PROGRAM)  # run by wine
# Two things that wine, not the program, does to a run, both seen in the Windows step (the evidence
# is in tests/cross/wine-launcher.sh): it ends a run now and then with status 1 and no output at
# all, where pgmembed prints a message with every failure; and the first program of a new wine
# server lends its standard error to wine's own processes, so that a crash of winedevice.exe is
# reported there ("wine: Unhandled page fault ... starting debugger...") while pgmembed itself
# ends with status 0. The first is started once more; the second's lines are taken out of a
# successful run's output. Every other outcome counts as it is.
WINE_SYSTEM_CRASH = re.compile(rb"wine: Unhandled [^\n]*, starting debugger\.\.\.\r?\n")


def is_32_bit_program(path):
    try:
        with open(path, "rb") as f:
            return f.read(5) == b"\x7fELF\x01"
    except OSError:
        return False


# A 32-bit process has no block of 2 GiB: there the largest inputs stop at malloc, which
# tests/cross/i686.sh checks.
NO_2_GIB_BLOCK = "a 32-bit process cannot hold 2 GiB" if is_32_bit_program(PROGRAM) else ""


@functools.cache
def system_errors():
    helper = os.environ.get("PGMEMBED_ERRORS")
    if not helper:
        return {name: os.strerror(getattr(errno, name))
                for name in ["EACCES", "EFBIG", "EIO", "EISDIR", "ENOENT", "ENOSPC",
                             "ENOTDIR", "EOVERFLOW"]}
    out = subprocess.run([*WRAPPER, helper], check=True, capture_output=True,
                         timeout=TIMEOUT).stdout
    return dict(line.split(" ", 1) for line in out.decode().splitlines())


# The Windows C runtime reports some faults with another errno: a directory cannot be opened
# there at all, and a path through a file is a path that does not exist.
WINDOWS_ERRNO = {"EISDIR": "EACCES", "ENOTDIR": "ENOENT"}


def system_error(prefix, name):
    """The message for a system error: "<prefix>: <the platform's text for errno name>"."""
    if WINDOWS:
        name = WINDOWS_ERRNO.get(name, name)
    return f"{prefix}: {system_errors()[name]}\n".encode()


# The C and C++ modes in which every generated file must compile, free of warnings.
COMPILERS = [
    ["gcc", "-std=c89", "-pedantic", "-trigraphs"],
    ["gcc", "-std=c11"],
    ["g++", "-std=c++17", "-x", "c++"],
    # -pedantic reports a file that does not end in a line feed.
    ["clang", "-std=c99", "-pedantic"],
    ["clang++", "-std=c++20", "-x", "c++"],
]
WARNINGS = ["-Wall", "-Wextra", "-Werror"]


class Case(testlib.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pgmembed-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        testlib.write(self.path(name), data)
        return name

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def feed(self, data, piece=4099, pause=0.0, fifo=None, pipe_size=None):
        """Writes data (bytes, or an iterable of pieces) from a thread, in pieces with pauses,
        into a new pipe (of pipe_size bytes, if given), whose read end it returns, or into the
        FIFO at the path fifo; then closes it. The thread ends with the test, passed or failed: the cleanup closes the read
        end, or opens and closes the FIFO for reading, so that a write or an open that waits for a
        reader that has gone fails."""
        pieces = data
        if isinstance(data, bytes):
            pieces = (data[i:i + piece] for i in range(0, len(data), piece))
        read_end = None
        if fifo is None:
            read_end, write_end = os.pipe()
            if pipe_size:
                fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, pipe_size)
            open_writer = functools.partial(os.fdopen, write_end, "wb", buffering=0)
        else:
            open_writer = functools.partial(open, fifo, "wb", buffering=0)

        def write_all():
            try:
                with open_writer() as f:
                    for chunk in pieces:
                        f.write(chunk)
                        if pause:
                            time.sleep(pause)
            except BrokenPipeError:
                pass  # the program stopped reading; its status tells

        thread = threading.Thread(target=write_all, daemon=True)
        thread.start()

        def end():
            if fifo is None:
                os.close(read_end)
            else:
                os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
            thread.join(timeout=10)

        self.addCleanup(end)
        return read_end

    def compilers(self, wanted=COMPILERS, needed=True):
        """The compilers of wanted that are installed. A missing one is a skip of its own, by
        name, or a failure in CI; one that tests/tools/tools.txt does not name is a failure; with
        none, a test that needs one is skipped."""
        found = []
        for compiler in wanted:
            testlib.registered(compiler[0])
            if shutil.which(compiler[0]):
                found.append(compiler)
            else:
                with self.subTest(compiler=compiler):
                    missing(compiler[0])
        if not found and needed:
            self.skipTest("no compiler installed")
        return found

    def run_pgmembed(self, *args, argv0=None, preexec=None, restore_signals=True, env=None,
                     stdin=None, pass_fds=(), timeout=TIMEOUT):
        argv, executable = [PROGRAM if argv0 is None else argv0, *args], PROGRAM
        if WRAPPER:  # the wrapper takes the program as its operand; argv0 cannot be chosen then
            argv, executable = [*WRAPPER, PROGRAM, *argv[1:]], None

        def run():
            return subprocess.run(argv, executable=executable, cwd=self.dir, capture_output=True,
                                  preexec_fn=preexec, restore_signals=restore_signals,
                                  env=None if env is None else {**os.environ, **env},
                                  stdin=subprocess.DEVNULL if stdin is None else stdin,
                                  pass_fds=pass_fds, timeout=timeout)
        p = run()
        # A standard input of the test's own may have been read: such a run is not repeated.
        if WINDOWS and stdin is None and (p.returncode, p.stdout, p.stderr) == (1, b"", b""):
            print("wine: status 1 and no output; started once more", file=sys.stderr)
            p = run()
        if WINDOWS and p.returncode == 0 and WINE_SYSTEM_CRASH.search(p.stderr):
            print("wine: a crash of wine's own process in the output, taken out:",
                  p.stderr.decode(errors="replace"), file=sys.stderr)
            p.stderr = WINE_SYSTEM_CRASH.sub(b"", p.stderr)
        if WRAPPER:
            self.assertNotEqual(p.returncode, 99, p.stderr.decode(errors="replace"))
        if WINDOWS:  # text streams there: the help and the messages end their lines in CR LF
            p.stdout = p.stdout.replace(b"\r\n", b"\n")
            if p.stderr.endswith(b"\r\n"):
                p.stderr = p.stderr[:-2] + b"\n"
        return p

    def assert_fails(self, args, message, **kw):
        p = self.run_pgmembed(*args, **kw)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (1, b"", message))

    def convert(self, infile, outfile):
        p = self.run_pgmembed(infile, outfile)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (0, b"", b""))
        return self.read(outfile)

    def assert_stops_at_the_error(self, compilers, source, message):
        """Each of the compilers installed refuses source with one error, which says message:
        the file's #error, and nothing else wrong with it."""
        for compiler in self.compilers(compilers):
            with self.subTest(compiler=compiler):
                p = subprocess.run([*compiler, *WARNINGS, "-c", "-o", self.path("x.o"), source],
                                   cwd=self.dir, capture_output=True, timeout=TIMEOUT)
                errors = [line for line in p.stderr.splitlines() if b"error:" in line]
                self.assertNotEqual(p.returncode, 0)
                self.assertEqual(len(errors), 1, p.stderr.decode(errors="replace"))
                self.assertIn(message, errors[0])

    def assert_converts(self, *args):
        p = self.run_pgmembed(*args)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (0, b"", b""))

    def compile_and_dump(self, compiler, sources, prefixes):
        """Builds a program that includes the generated sources and prints each image's width,
        height and the bytes of its array; returns that output."""
        self.write("main.c", show_program(sources, prefixes, through_struct=True).encode())
        exe = self.path("dump")
        p = subprocess.run([*compiler, *WARNINGS, "-o", exe, self.path("main.c")], cwd=self.dir,
                           capture_output=True, timeout=TIMEOUT)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
        return subprocess.run([exe], check=True, capture_output=True, timeout=TIMEOUT).stdout

    def defined_symbols(self, compiler, source):
        obj = self.path("out.o")
        p = subprocess.run([*compiler, *WARNINGS, "-c", "-o", obj, source], cwd=self.dir,
                           capture_output=True, timeout=TIMEOUT)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
        nm = subprocess.run(["nm", "-g", "--defined-only", obj], check=True, capture_output=True,
                            timeout=TIMEOUT)
        return sorted(line.split()[-1] for line in nm.stdout.decode().splitlines())


def compiled_symbols(test, compiler, source, extra=()):
    """The symbols an object compiled from source defines, with nm's letter for each."""
    obj = test.path("sym.o")
    p = subprocess.run([*compiler, *WARNINGS, "-pedantic", "-fno-pic", *extra, "-c", "-o", obj,
                        source], cwd=test.dir, capture_output=True, timeout=120)
    test.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
    nm = subprocess.run(["nm", "--defined-only", obj], check=True, capture_output=True, timeout=60)
    return dict((line.split()[2], line.split()[1]) for line in nm.stdout.decode().splitlines())


def elf_sections(obj):
    """Each section of an ELF object: its flags as readelf prints them, and its alignment."""
    out = subprocess.run(["readelf", "-SW", obj], check=True, capture_output=True, text=True,
                         timeout=60).stdout
    sections = {}
    for line in out.splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+"
                     r"[0-9a-f]+\s+([A-Za-z]*)\s+\d+\s+\d+\s+(\d+)$", line)
        if m:
            sections[m.group(1)] = (m.group(2), int(m.group(3)))
    return sections


def symbol_sections(obj):
    """The section of each symbol an object defines, as objdump names it."""
    out = subprocess.run(["objdump", "-t", obj], check=True, capture_output=True, text=True,
                         timeout=60).stdout
    return {f[-1]: f[-3] for f in (line.split() for line in out.splitlines())
            if len(f) >= 5 and f[-3] != "*UND*" and re.fullmatch(r"[0-9a-f]{8,16}", f[0])}


def symbol_addresses(program):
    """The address of each symbol a program defines."""
    out = subprocess.run(["nm", "--defined-only", program], check=True, capture_output=True,
                         text=True, timeout=60).stdout
    return {f[2]: int(f[0], 16) for f in (line.split() for line in out.splitlines()) if len(f) == 3}


# Every C and C++ standard a user may compile the generated files in.
STANDARDS = [[c, f"-std={std}"] + (["-x", "c++"] if c.endswith("++") else [])
             for c in ["gcc", "clang"] for std in ["c89", "c99", "c11", "c17", "c2x"]] + \
            [[c, f"-std={std}", "-x", "c++"]
             for c in ["g++", "clang++"] for std in ["c++98", "c++11", "c++17", "c++20"]]


def compiler_and_standard(compiler):
    """The key that splits a compile matrix by compiler and standard, where one compiler alone
    takes too long for an entry."""
    return " ".join(compiler[:2])


# The images of the --strings tests (forms_test.py), which the --cxx-strings ones take too.
_rng = random.Random(19)
STRINGS_IMAGES = {
    "one": (1, 1, b"\xff"),
    "all": (16, 16, bytes(range(256))),
    "marks": (7, 5, b"?" * 35),  # ??= and the like are trigraphs in C89
    "hexdigits": (11, 3, b"0123456789abcdefABCDEF" + b"aF09bE18cD2"),
    "l31": (31, 1, _rng.randbytes(31)),
    "l32": (32, 1, _rng.randbytes(32)),
    "l33": (11, 3, _rng.randbytes(33)),
    "l64": (8, 8, _rng.randbytes(64)),
    "l65": (65, 1, _rng.randbytes(65)),
    # Longer than the 4095 characters of a C99 string: -pedantic's -Woverlength-strings.
    "long": (70, 64, _rng.randbytes(70 * 64)),
}


# What the --cxx-strings tests share (strings_cxx_test.py, abi_test.py).
STRICT = [*WARNINGS, "-pedantic"]


class CxxCase(Case):
    def convert(self, name, w, h, raster, *options):
        """Converts the image to name.cpp and name.h, or writes them again as an earlier
        conversion of this test made them: a start of the program under an emulator takes
        seconds."""
        key = (name, w, h, raster, options)
        made = self.__dict__.setdefault("made", {})
        if key not in made:
            self.write(name + ".pgm", pgm(w, h, raster))
            self.assert_converts("--cxx-strings", *options, "--header", name + ".h",
                                 name + ".pgm", name + ".cpp")
            made[key] = self.read(name + ".cpp"), self.read(name + ".h")
        self.write(name + ".cpp", made[key][0])
        self.write(name + ".h", made[key][1])

    def assert_converts(self, *args):
        p = self.run_pgmembed(*args)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (0, b"", b""))

    def build(self, argv, what=""):
        p = subprocess.run(argv, cwd=self.dir, capture_output=True, timeout=TIMEOUT)
        self.assertEqual(p.returncode, 0, what + p.stderr.decode(errors="replace")[:3000])
        return p


def read_object(readobj, obj):
    """The sections of a Mach-O or COFF object, by number: ("segment,name" or name, address,
    size, alignment in bytes, writable); and its symbols, by name: (section number, value)."""
    out = subprocess.run([readobj, "--sections", "--symbols", obj], check=True,
                         capture_output=True, text=True, timeout=TIMEOUT).stdout
    sections, symbols = {}, {}
    for block in re.findall(r"\n  Section \{\n(.*?)\n  \}", out, re.S):
        number = int(re.search(r"(?:Index|Number): (\d+)", block).group(1))
        name = re.search(r"Name: (\S+)", block).group(1)
        segment = re.search(r"Segment: (\S+)", block)
        address = re.search(r"(?:Address|VirtualAddress): (0x[0-9A-F]+)", block).group(1)
        size = re.search(r"(?:Size|RawDataSize): (\d+|0x[0-9A-F]+)", block).group(1)
        if segment:  # Mach-O: symbols count sections from 1, alignment is a power of two,
            # and the segment says whether it is writable
            number += 1
            align = 1 << int(re.search(r"Alignment: (\d+)", block).group(1))
            writable = segment.group(1) == "__DATA"
            name = segment.group(1) + "," + name
        else:
            align = int(re.search(r"IMAGE_SCN_ALIGN_(\d+)BYTES", block).group(1))
            writable = "IMAGE_SCN_MEM_WRITE" in block
        sections[number] = (name, int(address, 16), int(size, 0), align, writable)
    for block in re.findall(r"\n  Symbol \{\n(.*?)\n  \}", out, re.S):
        name = re.search(r"Name: (\S+)", block).group(1)
        section = re.search(r"Section: \S+ \((0x[0-9A-F]+|\d+)\)", block)
        value = re.search(r"Value: (0x[0-9A-F]+|\d+)", block)
        if section and value:
            symbols[name] = (int(section.group(1), 0), int(value.group(1), 0))
    return sections, symbols

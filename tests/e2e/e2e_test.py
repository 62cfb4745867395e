"""Black-box tests of the pgmembed program: its messages, exit status and files, and the C
compiler's view of what it writes.

The program is named by PGMEMBED; PGMEMBED_WRAPPER (for instance "valgrind -q --error-exitcode=99")
is put before it on every command line; PGMEMBED_SANITIZED=1 says it was built with ASan;
PGMEMBED_FAULT_SHIM names the library that injects faults by LD_PRELOAD (tests/e2e/fault_shim.c).
PGMEMBED_ERRORS names a program built like it that prints the C library's error texts
(tests/e2e/system_errors.c); without it, the texts of this interpreter's C library are expected.

A compiler that is missing skips what needs it, by name; in CI (CI=true) it fails the test. The
exit status is SKIPPED (77) when every test that ran was skipped, as ctest's SKIP_RETURN_CODE.

usage: e2e_test.py [-v] [Class | Class.test ...]   or   e2e_test.py --list
"""

import ctypes
import errno
import fcntl
import functools
import os
import random
import re
import resource
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import testlib  # noqa: E402
from testlib import IN_CI, TIMEOUT, cases, missing, need, pgm, show_program, slow  # noqa: E402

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


def pgm_with_dimensions_last(size):
    """The pieces of a PGM of size bytes: "P5", white space, then "1 1\n255\nx" at the very end,
    so that a file read in part is not a PGM."""
    tail = b"1 1\n255\nx"
    spaces = memoryview(b" " * (1 << 20))
    yield b"P5\n"
    for left in range(size - 3 - len(tail), 0, -len(spaces)):
        yield spaces[:left]
    yield tail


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
        name, or a failure in CI; with none, a test that needs one is skipped."""
        found = []
        for compiler in wanted:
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


class Messages(Case):
    def test_input_failures(self):
        self.write("short.pgm", b"P5\n1 1\n255\n")
        self.write("p6.pgm", b"P6\n1 1\n255\nxyz")
        self.write("noline.pgm", b"P5\n1 1\n255 raster with no line feed")
        self.write("nul.pgm", b"P5\n1 1\0\n255\nxyz")
        self.write("nodims.pgm", b"P5\nwidth height\n255\n")
        self.write("huge.pgm", b"P5\n4294967296 1\n255\nx")
        self.write("empty.pgm", b"")
        os.mkdir(self.path("dir.pgm"))
        for args, message in [
            (["missing.pgm", "out.c"], system_error("missing.pgm", "ENOENT")),
            (["", "out.c"], b"the input path is empty\n"),  # not the system's bare message
            (["dir.pgm", "out.c"], system_error("dir.pgm", "EISDIR")),
            (["short.pgm", "out.c"], b'file "short.pgm" is not a pgm\n'),
            (["p6.pgm", "out.c"], b'file "p6.pgm" is not a pgm\n'),
            (["noline.pgm", "out.c"], b'file "noline.pgm" is not a pgm\n'),
            (["nul.pgm", "out.c"], b'file "nul.pgm" is not a pgm\n'),
            (["nodims.pgm", "out.c"], b'file "nodims.pgm" is not a pgm\n'),
            (["huge.pgm", "out.c"], b'file "huge.pgm" is not a pgm\n'),
            (["empty.pgm", "out.c"], b'file "empty.pgm" is not a pgm\n'),
            (["/dev/null", "out.c"], b'file "/dev/null" is not a pgm\n'),
        ]:
            with self.subTest(args=args):
                self.assert_fails(args, message)
                self.assertFalse(os.path.exists(self.path("out.c")))

    def test_input_of_2_gib_is_too_large(self):
        with open(self.path("big.pgm"), "wb") as f:
            f.write(pgm(1, 1, b"x"))
            f.truncate(2**31)
        self.assert_fails(["big.pgm", "out.c"], system_error("big.pgm", "EOVERFLOW"))

    @slow
    @unittest.skipIf(SANITIZED or WRAPPER, "reads 2 GiB")
    @unittest.skipIf(NO_2_GIB_BLOCK, NO_2_GIB_BLOCK)
    def test_input_just_under_2_gib_is_read_whole(self):
        # Linux hands out at most 0x7ffff000 bytes a read, so this takes two. The dimensions are
        # the file's last bytes.
        with open(self.path("big.pgm"), "wb") as f:
            f.writelines(pgm_with_dimensions_last(2**31 - 1))
        self.assertIn(b"bigdata[1] = {\n\t0x78\n};", self.convert("big.pgm", "out.c"))

    def test_file_shorter_than_its_reported_size(self):
        # sysfs reports a page as the size of its files and delivers far less.
        for candidate in ["/sys/devices/system/cpu/online", "/sys/kernel/mm/transparent_hugepage/enabled"]:
            try:
                with open(candidate, "rb") as f:
                    if len(f.read()) < os.stat(candidate).st_size:
                        break
            except OSError:
                pass
        else:
            self.skipTest("no sysfs file that reports more than it holds")
        self.assert_fails([candidate, "out.c"], f"{candidate}: unexpected end of file\n".encode())

    @unittest.skipIf(SANITIZED or WRAPPER, "the address space limit is for a plain build")
    def test_allocation_failure(self):
        with open(self.path("big.pgm"), "wb") as f:
            f.write(pgm(1, 1, b"x"))
            f.truncate(512 << 20)
        limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (256 << 20, 256 << 20))
        self.assert_fails(["big.pgm", "out.c"], b"malloc failed for 536870912 bytes\n",
                          preexec=limit)

    def test_output_failures(self):
        self.write("in.pgm", pgm(1, 1, b"x"))
        os.mkdir(self.path("outdir"))
        for out, message in [
            ("nodir/out.c", system_error("nodir/out.c", "ENOENT")),
            ("outdir", system_error("outdir", "EISDIR")),
            ("in.pgm/out.c", system_error("in.pgm/out.c", "ENOTDIR")),
            ("/dev/full", system_error("write", "ENOSPC")),
        ]:
            with self.subTest(out=out):
                self.assert_fails(["in.pgm", out], message)

    @unittest.skipIf(WINDOWS, "Windows has no file size limit; wine's own server would hit it")
    def test_a_text_past_the_file_size_limit_is_not_begun(self):
        # 200,000 samples make about 1.2 MB of text; the file may grow to 1.1 MB. The run fails
        # before it writes: a new file goes, an old one stays as it was, in place too. (A write
        # that fails part-way is in full_disk_test.py.)
        image = pgm(400, 500, random.Random(1).randbytes(200_000))
        self.write("in.pgm", image)
        self.write("old.c", b"keep me")
        limit = 1_100_000

        def preexec():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        for out in ["out.c", "old.c", "in.pgm"]:
            with self.subTest(out=out):
                self.assert_fails(["in.pgm", out], system_error(out, "EFBIG"), preexec=preexec,
                                  restore_signals=False)
                self.assertEqual(sorted(os.listdir(self.dir)), ["in.pgm", "old.c"])
                self.assertEqual(self.read("old.c"), b"keep me")
                self.assertEqual(self.read("in.pgm"), image)


@unittest.skipIf(WINDOWS, "/dev/stdin, /dev/fd, FIFOs and /proc are POSIX names; Windows has none")
class Streams(Case):
    """Inputs that report no size (pipes, FIFOs, devices) are read to their end."""

    IMAGE = pgm(300, 500, random.Random(3).randbytes(150_000))

    def expected(self, infile, prefix):
        """What a regular file of the same bytes gives, with the names of infile."""
        self.write("ref.pgm", self.IMAGE)
        text = self.convert("ref.pgm", "out.c")
        for old, new in [(b'"ref.pgm"', f'"{infile}"'), (b"refdata", prefix + "data"),
                         (b"refpgm", prefix + "pgm")]:
            text = text.replace(old, new.encode())
        return text

    def test_pipes_and_fifos_convert_like_the_file(self):
        fifo = self.path("fifo.pgm")
        os.mkfifo(fifo)
        for how, prefix in [("/dev/stdin", "_dev_stdin"), ("/dev/fd/N", "_dev_fd_"),
                            ("fifo.pgm", "fifo")]:
            with self.subTest(how=how):
                # The data arrives in small pieces, with pauses, across the first block's size.
                if how == "fifo.pgm":
                    # The writer's open waits for pgmembed to open the FIFO.
                    self.feed(self.IMAGE, piece=30_000, pause=0.01, fifo=fifo)
                    p = self.run_pgmembed(how, "out.c")
                else:
                    fd = self.feed(self.IMAGE, pause=0.001)
                    if how == "/dev/stdin":
                        p = self.run_pgmembed(how, "out.c", stdin=fd)
                    else:
                        how, prefix = f"/dev/fd/{fd}", f"_dev_fd_{fd}"
                        p = self.run_pgmembed(how, "out.c", pass_fds=(fd,))
                self.assertEqual((p.returncode, p.stderr), (0, b""))
                text = self.read("out.c")
                self.assertEqual(text, self.expected(how, prefix))

    def test_stream_failures(self):
        empty_read, empty_write = os.pipe()
        os.close(empty_write)
        for args, message, kw in [
            (["/dev/stdin", "out.c"], b'file "/dev/stdin" is not a pgm\n', {"stdin": empty_read}),
            (["/proc/self", "out.c"], system_error("/proc/self", "EISDIR"), {}),
            (["/dev/null", "out.c"], b'file "/dev/null" is not a pgm\n', {}),
        ]:
            with self.subTest(args=args):
                self.assert_fails(args, message, **kw)
                self.assertFalse(os.path.exists(self.path("out.c")))
        os.close(empty_read)

    @slow
    @unittest.skipIf(SANITIZED or WRAPPER, "reads 2 GiB")
    @unittest.skipIf(NO_2_GIB_BLOCK, NO_2_GIB_BLOCK)
    def test_stream_of_2_gib_is_too_large_and_one_byte_less_is_not(self):
        for size, message in [(2**31 - 1, None),
                              (2**31, system_error("/dev/stdin", "EOVERFLOW"))]:
            with self.subTest(size=size):
                fd = self.feed(pgm_with_dimensions_last(size), pipe_size=1 << 20)
                if message is None:
                    p = self.run_pgmembed("/dev/stdin", "out.c", stdin=fd)
                    self.assertEqual((p.returncode, p.stderr), (0, b""))
                    self.assertIn(b"_dev_stdindata[1] = {\n\t0x78\n};", self.read("out.c"))
                    os.unlink(self.path("out.c"))
                else:
                    self.assert_fails(["/dev/stdin", "out.c"], message, stdin=fd)
                    self.assertFalse(os.path.exists(self.path("out.c")))

    @unittest.skipIf(SANITIZED or WRAPPER, "reads 2 GiB")
    @unittest.skipIf(NO_2_GIB_BLOCK, NO_2_GIB_BLOCK)
    def test_endless_stream_is_too_large(self):
        self.assert_fails(["/dev/zero", "out.c"],
                          system_error("/dev/zero", "EOVERFLOW"))


@unittest.skipUnless(FAULT_SHIM, "needs the fault injection library (a plain Linux build)")
@unittest.skipIf(WRAPPER, "the wrapper (valgrind) replaces malloc itself")
class InjectedFaults(Case):
    def shim(self, **faults):
        return {"LD_PRELOAD": FAULT_SHIM, **faults}

    def assert_out_of_memory(self, args, smallest, largest=None, **kw):
        """The run fails for want of a block of a size that the shim refuses, and names it."""
        env = self.shim(FAULT_MALLOC_MIN=str(smallest))
        if largest is not None:
            env["FAULT_MALLOC_MAX"] = str(largest)
        p = self.run_pgmembed(*args, env=env, **kw)
        self.assertEqual((p.returncode, p.stdout), (1, b""), p.stderr)
        self.assertRegex(p.stderr, rb"\Amalloc failed for [1-9][0-9]* bytes\n\Z")
        size = int(p.stderr.split()[3])
        self.assertTrue(smallest <= size <= (largest or size), p.stderr)

    def test_no_memory_for_the_text_leaves_the_output_alone(self):
        # 16 MiB of raster, and about 100 MiB of text: any block from 4 KiB up to the input's
        # size fails, so the input is read and the text cannot be made.
        self.write("huge.pgm", pgm(4096, 4096, bytes(4096 * 4096)))
        self.write("keep.c", b"keep me")
        old = time.time() - 3600
        os.utime(self.path("keep.c"), (old, old))
        before = os.stat(self.path("keep.c")).st_mtime_ns
        self.assert_out_of_memory(["huge.pgm", "keep.c"], 4 << 10, 16 << 20)
        self.assertEqual(self.read("keep.c"), b"keep me")
        self.assertEqual(os.stat(self.path("keep.c")).st_mtime_ns, before)

    def test_no_memory_to_grow_a_stream(self):
        # 300,000 bytes through a pipe, and no block of 200,000 bytes or more to be had.
        fd = self.feed(pgm(600, 500, bytes(300_000)))
        self.assert_out_of_memory(["/dev/stdin", "out.c"], 200_000, stdin=fd)
        self.assertFalse(os.path.exists(self.path("out.c")))

    def test_small_image_takes_no_large_block(self):
        # The text's block is sized by the text, so a small image is converted, the same, with
        # no block of 64 KiB to be had.
        image = pgm(3, 3, bytes(range(9)))
        self.write("small.pgm", image)
        p = self.run_pgmembed("small.pgm", "out.c", env=self.shim(FAULT_MALLOC_MIN=str(64 << 10)))
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertTrue(self.read("out.c").endswith(b"\t0x08\n};\n\nstruct pgmdata smallpgm = {\n"
                                                    b"\t3, /* width */\n\t3, /* height */\n"
                                                    b"\tsmalldata\n};\n"))

    def test_short_and_interrupted_reads(self):
        # A read may deliver less than it was asked for, or fail with EINTR when a signal
        # arrives; either way the input is read on to its end, a file as a pipe.
        image = pgm(30, 20, random.Random(5).randbytes(600))
        self.write("in.pgm", image)

        def convert(how, **faults):
            env = self.shim(**faults)
            if how == "file":
                p = self.run_pgmembed("in.pgm", "out.c", env=env)
            else:
                p = self.run_pgmembed("/dev/stdin", "out.c", env=env, stdin=self.feed(image))
            self.assertEqual((p.returncode, p.stderr), (0, b""))
            return self.read("out.c")

        for how in ["file", "pipe"]:
            expected = convert(how)
            for faults in [{"FAULT_READ_MAX": "7"}, {"FAULT_READ_MAX": "1"},
                           {"FAULT_READ_EINTR": "1"},
                           {"FAULT_READ_EINTR": "3", "FAULT_READ_MAX": "100"}]:
                with self.subTest(how=how, faults=faults):
                    self.assertEqual(convert(how, **faults), expected)

    def test_failed_close_is_a_failed_write(self):
        self.write("in.pgm", pgm(2, 2, b"abcd"))
        self.assert_fails(["in.pgm", "out.c"], system_error("write", "EIO"),
                          env=self.shim(FAULT_CLOSE_EIO="out.c"))
        # The shim fails only the close it names: the same run to another file succeeds.
        p = self.run_pgmembed("in.pgm", "other.c", env=self.shim(FAULT_CLOSE_EIO="out.c"))
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        # The header's message names it.
        self.assert_fails(["--header", "h.h", "in.pgm", "out.c"], system_error("h.h", "EIO"),
                          env=self.shim(FAULT_CLOSE_EIO="h.h"))
        # The C file is written and closed before the header is touched: when the C file's close
        # fails, the header of an earlier run is still whole.
        self.write("h.h", b"keep me")
        self.assert_fails(["--header", "h.h", "in.pgm", "out.c"], system_error("write", "EIO"),
                          env=self.shim(FAULT_CLOSE_EIO="out.c"))
        self.assertEqual(self.read("h.h"), b"keep me")

    def test_a_stream_grows_by_halves_where_a_doubling_is_refused(self):
        # 3,072,015 bytes through a pipe, in a heap that has no block from 3 MiB + 1 byte to
        # 5 MiB: the block doubles to 2 MiB, and where 4 MiB is refused it takes the 3 MiB halfway
        # to it, not a long row of small steps that each copy the whole.
        image = pgm(1024, 3000, bytes(1024 * 3000))
        log = self.path("realloc.log")
        p = self.run_pgmembed("/dev/stdin", "out.c", stdin=self.feed(image),
                              env=self.shim(FAULT_MALLOC_MIN=str((3 << 20) + 1),
                                            FAULT_MALLOC_MAX=str(5 << 20), FAULT_REALLOC_LOG=log))
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        with open(log) as f:
            self.assertEqual(f.read().split(), ["131072", "262144", "524288", "1048576",
                                                "2097152", "4194304", "failed", "3145728"])

    def test_the_probe_reads_the_file_that_is_written(self):
        # Another process moves the image away and puts something else in its place between the
        # run's two opens of it: the one to write, and the read-only one that looks at its first
        # bytes. Or a signal interrupts that look. The run refuses, and the image stays whole.
        image = pgm(3, 1, b"abc")
        self.write("in.pgm", pgm(1, 1, b"x"))
        replaced = b"victim.pgm: replaced by another file as it was opened\n"
        for faults, message, kept in [
            ({"FAULT_SWAP_WITH": "file"}, replaced, "victim.pgm.moved"),
            ({"FAULT_SWAP_WITH": "fifo"}, replaced, "victim.pgm.moved"),
            ({"FAULT_SWAP_WITH": "nothing"}, system_error("victim.pgm", "ENOENT"),
             "victim.pgm.moved"),
            ({"FAULT_READ_EINTR": "2", "FAULT_READ_EINTR_NAME": "victim.pgm"}, None, "victim.pgm"),
        ]:
            for role in ["output", "header"]:
                with self.subTest(faults=faults, role=role):
                    for name in os.listdir(self.dir):
                        if name != "in.pgm":
                            os.unlink(self.path(name))
                    self.write("victim.pgm", image)
                    args = (["in.pgm", "victim.pgm"] if role == "output"
                            else ["--header", "victim.pgm", "in.pgm", "out.c"])
                    swap = {} if "FAULT_READ_EINTR" in faults else {"FAULT_SWAP": "victim.pgm"}
                    # A FIFO that the probe waited on would hold the run up: 5 s, then fail.
                    p = self.run_pgmembed(*args, env=self.shim(**swap, **faults), timeout=5)
                    expected = message or f'{role} "victim.pgm" is a pgm image\n'.encode()
                    self.assertEqual((p.returncode, p.stderr), (1, expected))
                    self.assertEqual(self.read(kept), image)
                    self.assertFalse(os.path.exists(self.path("out.c")))
        # An interrupted look at a file that is not an image goes on, and the file is written.
        self.write("notes.c", b"notes\n")
        p = self.run_pgmembed("in.pgm", "notes.c",
                              env=self.shim(FAULT_READ_EINTR="2", FAULT_READ_EINTR_NAME="notes.c"))
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertIn(b"unsigned char indata[1]", self.read("notes.c"))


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


@unittest.skipIf(WINDOWS, "Windows file names cannot hold control characters, * ? or \", and \\ "
                 "divides folders there; the escapes are the same code as on Linux")
# One entry, not one a compiler: the name "/*.pgm" is a file at the top of the file system,
# which two entries run side by side would write and read at once.
class CraftedNames(Case):
    def test_names_cannot_escape_the_comment(self):
        # Each path, and how the comment prints it.
        dirs, printed_dirs = ("/".join(f"d{i:02d}" + part * 40 for i in range(16))  # ~3,300 bytes
                              for part in ["x*/?\\", r"x*\/?\\"])
        names = [
            ("*/int evil;/*.pgm", r"*\/int evil;/\*.pgm", "__int_evil___"),
            ("/*.pgm", r"/\*.pgm", "__"),
            ("a\nint evil;\n.pgm", r"a\nint evil;\n.pgm", "a_int_evil__"),
            ("cr\r.pgm", r"cr\r.pgm", "cr_"),
            ("back\\", r"back\\", "back_"),
            ("tri??/img??", r"tri?\?/img?\?", "tri___img__"),
            ("tri\\\n*/x", r"tri\\\n*\/x", "tri____x"),
            ('quote".pgm', 'quote".pgm', "quote_"),
            ("\xff\xfe.pgm", "\xff\xfe.pgm", "__"),
            ("x[1];int evil;char y", "x[1];int evil;char y", "x_1__int_evil_char_y"),
            (dirs + "/img.pgm", printed_dirs + "/img.pgm", "d00x____x____x____x____x____x__"),
        ]
        outputs = [
            ("out*/.c", r"out*\/.c"),
            ("out\\", r"out\\"),
            ("out??/x??", r"out?\?/x?\?"),
            ("out\n*/ int evil;\r\n.c", r"out\n*\/ int evil;\r\n.c"),
            ("o" * 200 + "\\", "o" * 200 + r"\\"),
            (dirs + "/out*/\\", printed_dirs + r"/out*\/\\"),
        ]
        raw = lambda name: os.fsencode(name) if name.isascii() else name.encode("latin-1")
        for out, _ in outputs:
            os.makedirs(os.path.join(self.dir, os.path.dirname(out)), exist_ok=True)
        compilers = self.compilers(COMPILERS[:3], needed=False)
        for i, (name, printed, prefix) in enumerate(names):
            full = os.path.join(os.fsencode(self.dir), raw(name))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(pgm(1, 2, b"\x01\x02"))
            out, printed_out = outputs[i % len(outputs)]
            with self.subTest(name=name, out=out):
                p = subprocess.run([*WRAPPER, PROGRAM, raw(name), os.fsencode(out)],
                                   cwd=self.dir, capture_output=True, timeout=TIMEOUT)
                self.assertEqual(p.returncode, 0, p.stderr)
                out_path = os.path.join(os.fsencode(self.dir), os.fsencode(out))
                with open(out_path, "rb") as f:
                    text = f.read()
                # The comment is the first four lines, each path printed on its own line.
                self.assertEqual(text.split(b"\n")[:4],
                                 [b"/* " + raw(printed_out), b" *",
                                  b' * Converted from pgm file "' + raw(printed) + b'"', b" */"])
                self.assertEqual(text.count(b"*/"), 3)  # the comment's and the two field comments
                shutil.copyfile(out_path, self.path("crafted.c"))
                for compiler in compilers:
                    self.assertEqual(self.defined_symbols(compiler, "crafted.c"),
                                     sorted([prefix + "data", prefix + "pgm"]))
                os.unlink(out_path)


class Rejected(Case):
    """Inputs whose array no compiler would take as the image: each fails with its own message,
    and an existing output keeps its bytes."""

    def test_what_cannot_be_embedded(self):
        # Every rule of the header, the maxval line's among them, is in the reader's unit tests;
        # here the program names the file and leaves the output as it was.
        not_a_pgm = 'is not a pgm'
        two_bytes = 'has two-byte samples; --scale maps them to 0-255'
        for name, data, what in [
            ("negative.pgm", pgm(-3, 3, b"x" * 9), not_a_pgm),
            ("zero.pgm", pgm(0, 5, b"x" * 9), not_a_pgm),
            ("wraps.pgm", pgm(65536, 65536, b"x" * 9), not_a_pgm),  # 2^32: 0 in 32 bits
            ("too-many.pgm", pgm(65536, 32768, b"x" * 9), not_a_pgm),  # 2^31
            ("16bit.pgm", b"P5\n2 2\n65535\n" + bytes(8), two_bytes),
            ("maxval256.pgm", b"P5\n2 2\n256\n" + bytes(8), two_bytes),
            ("truncated.pgm", pgm(3, 3, b"abcde"), 'is truncated: its raster has 5 bytes and needs 9'),
            ("no-raster.pgm", pgm(10, 10, b""), 'is truncated: its raster has 0 bytes and needs 100'),
            ("one-short.pgm", pgm(2, 2, b"abc"), 'is truncated: its raster has 3 bytes and needs 4'),
        ]:
            with self.subTest(name=name):
                self.write(name, data)
                self.write("out.c", b"keep me")
                self.assert_fails([name, "out.c"], f'file "{name}" {what}\n'.encode())
                self.assertEqual(self.read("out.c"), b"keep me")

    def test_bytes_after_the_raster_are_not_embedded(self):
        # A second image, or the line feed some writers add, follows width x height samples.
        for tail in [b"\n", pgm(1, 1, b"z"), b"\x00" * 100]:
            with self.subTest(tail=tail[:8]):
                self.write("two.pgm", pgm(3, 2, b"abcdef") + tail)
                self.convert("two.pgm", "two.c")
                for compiler in self.compilers(COMPILERS[1:3]):  # C, and C++, which refuses excess
                    self.assertEqual(self.compile_and_dump(compiler, ["two.c"], ["two"]),
                                     b"3 2\nabcdef")


class Identity(Case):
    """The output and the header are known by the files they are: opened, compared with each other
    and with the input, and only then truncated."""

    def assert_refused(self, args, message, files):
        """The run fails with message, and the folder then holds exactly files (name: bytes, or
        None for a link)."""
        self.assert_fails(args, message)
        for name, data in files.items():
            if data is None:
                self.assertTrue(os.path.islink(self.path(name)), name)
            else:
                self.assertEqual(self.read(name), data, name)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(files))

    def test_a_link_to_a_file_not_made_yet(self):
        # The output makes the file that the header's link leads to, or the other way round.
        image = pgm(2, 1, b"ab")
        self.write("logo.pgm", image)
        os.symlink("logo.c", self.path("logo.h"))
        self.assert_refused(["--header", "logo.h", "logo.pgm", "logo.c"],
                            b'header "logo.h" is the output file\n',
                            {"logo.pgm": image, "logo.h": None})
        os.unlink(self.path("logo.h"))
        os.symlink("logo.h", self.path("out.c"))
        if not WINDOWS:
            self.assert_refused(["--header", "logo.h", "logo.pgm", "out.c"],
                                b'header "logo.h" is the output file\n',
                                {"logo.pgm": image, "out.c": None})
            return
        # The Windows program opens through the link as the system does, and does not know that
        # it made the file there: the file stays, empty.
        self.assert_fails(["--header", "logo.h", "logo.pgm", "out.c"],
                          b'header "logo.h" is the output file\n')
        self.assertEqual(sorted(os.listdir(self.dir)), ["logo.h", "logo.pgm", "out.c"])
        self.assertEqual(self.read("logo.h"), b"")

    @unittest.skipIf(WINDOWS, "the Windows program follows links as the system does")
    def test_chains_of_links_to_files_not_made_yet(self):
        # sub/c1 -> c2 -> ... -> end.c, each link's text relative to its own folder: up to 8
        # links are followed, and the file is made at the end of the chain; a refused run
        # removes it again. A longer chain is refused before anything is made.
        image = pgm(2, 1, b"ab")
        self.write("in.pgm", image)
        self.write("other.pgm", image)
        sub = self.path("sub")
        for links, made in [(1, True), (2, True), (8, True), (9, False), (12, False)]:
            with self.subTest(links=links):
                shutil.rmtree(sub, ignore_errors=True)
                os.mkdir(sub)
                names = [f"c{i}" for i in range(1, links + 1)]
                for name, target in zip(names, names[1:] + ["end.c"]):
                    os.symlink(target, os.path.join(sub, name))
                too_long = system_error("sub/c1", "ELOOP")
                refused = b'header "other.pgm" is a pgm image\n' if made else too_long
                self.assert_fails(["--header", "other.pgm", "in.pgm", "sub/c1"], refused)
                self.assertEqual(sorted(os.listdir(sub)), sorted(names))
                self.assertEqual(sorted(os.listdir(self.dir)), ["in.pgm", "other.pgm", "sub"])
                p = self.run_pgmembed("in.pgm", "sub/c1")
                if made:
                    self.assertEqual((p.returncode, p.stderr), (0, b""))
                    self.assertIn(b"unsigned char indata[2] = {\n\t0x61, 0x62\n};",
                                  self.read("sub/end.c"))
                else:
                    self.assertEqual((p.returncode, p.stderr), (1, too_long))
                self.assertEqual(sorted(os.listdir(sub)), sorted(names + ["end.c"] * made))
                self.assertEqual(sorted(os.listdir(self.dir)), ["in.pgm", "other.pgm", "sub"])

    def test_the_output_is_opened_before_the_header(self):
        self.write("in.pgm", pgm(1, 1, b"x"))
        self.write("keep.c", b"keep me")
        for args, message, files in [
            (["--header", "nodir/out.c", "in.pgm", "nodir/out.c"],
             system_error("nodir/out.c", "ENOENT"), []),
            (["--header", "nodir/h.h", "in.pgm", "otherdir/out.c"],
             system_error("otherdir/out.c", "ENOENT"), []),
            # Nothing is written before both are open: a new output goes, an old one stays.
            (["--header", "nodir/h.h", "in.pgm", "out.c"], system_error("nodir/h.h", "ENOENT"), []),
            (["--header", "nodir/h.h", "in.pgm", "keep.c"], system_error("nodir/h.h", "ENOENT"),
             []),
        ]:
            with self.subTest(args=args):
                self.assert_refused(args, message, {"in.pgm": pgm(1, 1, b"x"), "keep.c": b"keep me"})

    def test_another_image_is_not_overwritten(self):
        # As "pgmembed *.pgm" runs with two images: a file that begins with "P5" or "P2",
        # whatever follows, is one that the reader takes for an image, and so is not overwritten,
        # also one with two-byte samples or one that the reader then refuses.
        a = pgm(2, 1, b"ab")
        hand = b"P5#by hand\n3 3\n255\n123456789"
        images = {"a.pgm": a, "b.pgm": pgm(1, 1, b"x"), "wide.pgm": b"P5\n1 1\n65535\n\0\0",
                  "odd.pgm": b"P5\r3 1\n255\nabc", "short": b"P5 ", "hand.pgm": hand,
                  "P5x": b"P5x", "P5": b"P5", "plain.pgm": b"P2\n1 1\n255\n7\n", "P2": b"P2"}
        for name, data in images.items():
            self.write(name, data)
        for args, message in [
            (["a.pgm", "b.pgm"], b'output "b.pgm" is a pgm image\n'),
            (["a.pgm", "wide.pgm"], b'output "wide.pgm" is a pgm image\n'),
            (["a.pgm", "odd.pgm"], b'output "odd.pgm" is a pgm image\n'),
            (["a.pgm", "short"], b'output "short" is a pgm image\n'),
            (["a.pgm", "hand.pgm"], b'output "hand.pgm" is a pgm image\n'),
            (["a.pgm", "P5x"], b'output "P5x" is a pgm image\n'),
            (["a.pgm", "P5"], b'output "P5" is a pgm image\n'),
            (["a.pgm", "plain.pgm"], b'output "plain.pgm" is a pgm image\n'),
            (["--header", "plain.pgm", "a.pgm", "a.c"], b'header "plain.pgm" is a pgm image\n'),
            (["a.pgm", "P2"], b'output "P2" is a pgm image\n'),
            (["--header", "b.pgm", "a.pgm", "a.c"], b'header "b.pgm" is a pgm image\n'),
            (["--header", "wide.pgm", "a.pgm", "b.pgm"], b'output "b.pgm" is a pgm image\n'),
        ]:
            with self.subTest(args=args):
                self.assert_refused(args, message, images)
        # The image through a pipe (on Windows another image), and the file itself as its header.
        source = ["a.pgm"] if WINDOWS else ["/dev/stdin"]
        p = self.run_pgmembed(*source, "out.c", "--header", "hand.pgm",
                              stdin=None if WINDOWS else self.feed(hand))
        self.assertEqual((p.returncode, p.stderr), (1, b'header "hand.pgm" is a pgm image\n'))
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(images))
        self.assertEqual(self.read("hand.pgm"), hand)
        self.convert("hand.pgm", "hand.c")
        os.unlink(self.path("hand.c"))
        # Not images: another magic number, or too short a file to begin with "P5" or "P2".
        for data in [b"P6\n1 1\n255\nxyz", b"p5\n1 1\n255\nx", b"P3\n1 1\n255\n1 2 3\n", b"P",
                     b""]:
            with self.subTest(data=data):
                self.write("c.pgm", data)
                self.convert("a.pgm", "c.pgm")
        # One image converted in place, with a header beside it.
        p = self.run_pgmembed("--header", "a.h", "a.pgm", "a.pgm")
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertIn(b"unsigned char adata[2] = {\n\t0x61, 0x62\n};", self.read("a.pgm"))

    @unittest.skipIf(WINDOWS, "FIFOs and file modes are POSIX")
    def test_what_cannot_be_read_is_not_looked_at(self):
        self.write("in.pgm", pgm(2, 1, b"ab"))
        expected = self.convert("in.pgm", "out.c")
        # A FIFO as the output, with a reader: nothing waits for a writer of the FIFO.
        fifo = self.path("fifo.pgm")
        os.mkfifo(fifo)
        got = []

        def read_all():
            with open(fifo, "rb") as f:
                got.append(f.read())

        reader = threading.Thread(target=read_all, daemon=True)
        reader.start()
        p = self.run_pgmembed("in.pgm", "fifo.pgm")
        reader.join(timeout=10)
        if reader.is_alive():  # the program never opened the FIFO: let the reader's open end
            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
            reader.join(timeout=10)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertEqual(got, [expected.replace(b"out.c", b"fifo.pgm")])
        # An image that may be written but not read. Root reads any file, so as root the run
        # gives up the two capabilities that let it, keeping its uid: another user might not be
        # let into the folders on the way to the program.
        self.write("wo.pgm", pgm(1, 1, b"x"))
        os.chmod(self.path("wo.pgm"), 0o222)
        p = self.run_pgmembed("in.pgm", "wo.pgm",
                              preexec=without_file_rights if os.geteuid() == 0 else None)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        os.chmod(self.path("wo.pgm"), 0o644)
        self.assertEqual(self.read("wo.pgm"), expected.replace(b"out.c", b"wo.pgm"))

    @unittest.skipIf(WINDOWS, "the fault injection library is for the Linux program")
    def test_spellings_of_one_file(self):
        """On a file system where case does not count: FAT through fusefat where it gives both
        spellings of a file one identity, or else names folded to lower case by the fault shim."""
        env = None
        place = self.fat_folder()
        if place is None:
            if not FAULT_SHIM:
                self.skipTest("neither a FAT file system with one identity per file nor the fault "
                              "injection library")
            env = {"LD_PRELOAD": FAULT_SHIM, "FAULT_FOLD_CASE": "1"}
            place = self.dir
        image = pgm(2, 1, b"ab")
        for args, message in [
            (["--header", "OUT.C", "in.pgm", "out.c"], b'header "OUT.C" is the output file\n'),
            (["--header", "In.Pgm", "in.pgm", "x.c"], b'header "In.Pgm" is the input file\n'),
        ]:
            with self.subTest(args=args):
                with open(os.path.join(place, "in.pgm"), "wb") as f:
                    f.write(image)
                p = subprocess.run([*WRAPPER, PROGRAM, *args], cwd=place, capture_output=True,
                                   env=None if env is None else {**os.environ, **env},
                                   stdin=subprocess.DEVNULL, timeout=TIMEOUT)
                self.assertEqual((p.returncode, p.stderr), (1, message))
                self.assertEqual(sorted(os.listdir(place)), ["in.pgm"])
                with open(os.path.join(place, "in.pgm"), "rb") as f:
                    self.assertEqual(f.read(), image)

    def fat_folder(self):
        """A FAT file system mounted by fusefat for this test, if it gives the two spellings of a
        file one identity; otherwise None, and the reason is printed. Missing tools are a skip
        of this part only, or a failure in CI; a missing /dev/fuse is a skip."""
        path = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin"])
        tools = {tool: shutil.which(tool, path=path) for tool in ["mkfs.fat", "fusefat", "fusermount"]}
        absent = [tool for tool, found in tools.items() if found is None]
        if absent and IN_CI:
            missing(", ".join(absent))
        reason = (f"{', '.join(absent)} not installed" if absent
                  else "no /dev/fuse" if not os.path.exists("/dev/fuse") else None)
        if reason is None:
            outside = tempfile.mkdtemp(prefix="pgmembed-fat-")
            self.addCleanup(shutil.rmtree, outside, ignore_errors=True)
            image, mount = os.path.join(outside, "fat.img"), os.path.join(outside, "mount")
            os.mkdir(mount)
            with open(image, "wb") as f:
                f.truncate(4 << 20)
            run = functools.partial(subprocess.run, capture_output=True, timeout=60)
            made = run([tools["mkfs.fat"], image]).returncode == 0
            if made and run([tools["fusefat"], "-o", "rw+", image, mount]).returncode == 0:
                self.addCleanup(run, [tools["fusermount"], "-u", mount])
                with open(os.path.join(mount, "one.c"), "wb"):
                    pass
                if (os.stat(os.path.join(mount, "one.c")).st_ino ==
                        os.stat(os.path.join(mount, "ONE.C")).st_ino):
                    os.unlink(os.path.join(mount, "one.c"))
                    return mount
                reason = "fusefat gives each spelling of a file an inode of its own"
            else:
                reason = "fusefat could not mount a FAT image"
        print(f"\n{self.id()}: {reason}: names folded by the fault shim stand in",
              file=sys.stderr)
        return None

    @unittest.skipUnless(FAULT_SHIM, "needs the fault injection library (a plain Linux build)")
    @unittest.skipIf(WRAPPER, "the wrapper (valgrind) replaces malloc itself")
    def test_the_header_is_made_before_the_output_is_truncated(self):
        # A header path of 1,803 bytes: its text, of about 4.7 KB, is the only block from 4,000
        # bytes to 100,000 that the run asks for.
        self.write("in.pgm", pgm(2, 1, b"ab"))
        self.write("out.c", b"keep me")
        header = "./" * 900 + "h.h"
        p = self.run_pgmembed("--header", header, "in.pgm", "out.c",
                              env={"LD_PRELOAD": FAULT_SHIM, "FAULT_MALLOC_MIN": "4000",
                                   "FAULT_MALLOC_MAX": "100000"})
        self.assertEqual(p.returncode, 1)
        self.assertRegex(p.stderr, rb"\Amalloc failed for [0-9]+ bytes\n\Z")
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.pgm", "out.c"])
        self.assertEqual(self.read("out.c"), b"keep me")


def without_file_rights():
    """In a child of root: drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from the bounding set,
    so that the program it runs next obeys files' modes, though its uid is still 0."""
    libc = ctypes.CDLL(None, use_errno=True)
    for capability in (1, 2):
        if libc.prctl(24, capability, 0, 0, 0) != 0:  # PR_CAPBSET_DROP
            raise OSError(ctypes.get_errno(), "prctl(PR_CAPBSET_DROP)")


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

    rng = random.Random(19)
    IMAGES = {
        "one": (1, 1, b"\xff"),
        "all": (16, 16, bytes(range(256))),
        "marks": (7, 5, b"?" * 35),  # ??= and the like are trigraphs in C89
        "hexdigits": (11, 3, b"0123456789abcdefABCDEF" + b"aF09bE18cD2"),
        "l31": (31, 1, rng.randbytes(31)),
        "l32": (32, 1, rng.randbytes(32)),
        "l33": (11, 3, rng.randbytes(33)),
        "l64": (8, 8, rng.randbytes(64)),
        "l65": (65, 1, rng.randbytes(65)),
        # Longer than the 4095 characters of a C99 string: -pedantic's -Woverlength-strings.
        "long": (70, 64, rng.randbytes(70 * 64)),
    }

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

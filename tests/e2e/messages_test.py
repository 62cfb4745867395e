"""What the program says when it cannot do its work, and that it then leaves the files
alone: inputs that cannot be read or are no image it can embed, outputs that cannot be
written, streams (pipes, FIFOs, devices), and faults injected by the fault shim.

The environment is e2elib's (tests/lib/e2elib.py): PGMEMBED, PGMEMBED_WRAPPER, CI.

usage: messages_test.py [-v] [Class | Class.test ...]   or   messages_test.py --list
"""

import os
import random
import resource
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import testlib  # noqa: E402
from testlib import pgm, slow  # noqa: E402
from e2elib import (COMPILERS, Case, FAULT_SHIM, NO_2_GIB_BLOCK, SANITIZED, WINDOWS,  # noqa: E402
                    WRAPPER, system_error)


def pgm_with_dimensions_last(size):
    """The pieces of a PGM of size bytes: "P5", white space, then "1 1\n255\nx" at the very end,
    so that a file read in part is not a PGM."""
    tail = b"1 1\n255\nx"
    spaces = memoryview(b" " * (1 << 20))
    yield b"P5\n"
    for left in range(size - 3 - len(tail), 0, -len(spaces)):
        yield spaces[:left]
    yield tail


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


class Rejected(Case):
    """Inputs whose array no compiler would take as the image: each fails with its own message,
    and an existing output keeps its bytes."""

    def test_what_cannot_be_embedded(self):
        # Every rule of the header, the maxval line's among them, is in the reader's unit tests;
        # here the program names the file and leaves the output as it was.
        not_a_pgm = 'is not a pgm'
        two_bytes = 'has two-byte samples; --scale or --bits N maps them down'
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


if __name__ == "__main__":
    testlib.main()

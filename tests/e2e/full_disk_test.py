"""No image lost on a full disk: the room for the C file and the header is reserved before a byte
of either changes. On a small tmpfs that the test mounts (as root), a conversion in place, to an
existing C file and with --header fails with the message and leaves every file, and the free
space, as it was; with room it writes what a roomy disk gets. The fault shim makes the
reservation fail (no room, or a file system that cannot reserve) and a write fail part-way. (A
limit on the file size, RLIMIT_FSIZE, is in messages_test.py and options_test.py.)

The environment is e2elib's (tests/lib/e2elib.py): PGMEMBED, PGMEMBED_WRAPPER,
PGMEMBED_FAULT_SHIM, CI.

usage: full_disk_test.py [-v] [Class | Class.test ...]   or   full_disk_test.py --list
"""

import errno
import os
import random
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import testlib  # noqa: E402
from testlib import TIMEOUT, pgm  # noqa: E402
from e2elib import Case, FAULT_SHIM, PROGRAM, WINDOWS, WRAPPER, system_error  # noqa: E402

PAGE = 4096  # tmpfs counts its room in pages


def image(width, height, seed):
    return pgm(width, height, random.Random(seed).randbytes(width * height))


def free_space(folder):
    st = os.statvfs(folder)
    return st.f_bfree * st.f_frsize


class Disk(Case):
    """A test whose folder is a tmpfs of its own, mounted by small_disk."""

    def small_disk(self, size):
        """Mounts a tmpfs of size bytes on the test's folder. Needs root: elsewhere a skip that
        says so, in CI a failure."""
        if WINDOWS:
            self.skipTest("wine does not model a full NTFS volume: a tmpfs that is full is not one")
        testlib.need("mount", "umount")
        reason = None
        if os.geteuid() != 0:
            reason = "mounting a small tmpfs needs root"
        else:
            p = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0700", "tmpfs",
                                self.dir], capture_output=True, text=True, timeout=TIMEOUT)
            if p.returncode != 0:
                reason = f"a tmpfs cannot be mounted here: {p.stderr.strip()}"
        if reason:
            if testlib.IN_CI:
                raise AssertionError(reason)
            self.skipTest(reason)
        # Before the folder is removed: the cleanups run last first.
        self.addCleanup(subprocess.run, ["umount", self.dir], timeout=TIMEOUT)

    def files(self):
        """Every file of the folder and its bytes."""
        return {name: self.read(name) for name in sorted(os.listdir(self.dir))}

    def fill(self, free):
        """A file that leaves free bytes of the tmpfs free."""
        room = free_space(self.dir) - free
        self.assertGreaterEqual(room, 0)
        self.assertEqual(room % PAGE, 0)
        self.write("filler", bytes(room))

    def roomy(self, files, *args):
        """What the conversion writes on a roomy disk, in a folder of its own that holds files:
        the status, standard error, and every file."""
        with tempfile.TemporaryDirectory(prefix="pgmembed-roomy-") as folder:
            for name, data in files.items():
                testlib.write(os.path.join(folder, name), data)
            p = subprocess.run([*WRAPPER, PROGRAM, *args], cwd=folder, capture_output=True,
                               timeout=TIMEOUT)
            written = {}
            for name in sorted(os.listdir(folder)):
                with open(os.path.join(folder, name), "rb") as f:
                    written[name] = f.read()
            return p.returncode, p.stderr, written


# The conversions of the small disk: the files before (besides the filler), the command line, the
# file that finds no room, and the bytes to leave free (None: 11 pages, as a 64 KiB tmpfs has
# beside the image and a file of 8 KiB). With --header, the C file finds room and the header none.
IMG = image(1000, 10, 1)
CONVERSIONS = [
    ("in_place", {"img.pgm": IMG}, ["img.pgm", "img.pgm"], "img.pgm", None),
    ("existing_c_file", {"img.pgm": IMG, "img.c": b"/* an older conversion */\n" * 80},
     ["img.pgm", "img.c"], "img.c", None),
    ("header", {"img.pgm": image(100, 10, 2), "img.c": b"/* an older conversion */\n" * 80,
                "img.h": b""}, ["--header", "img.h", "img.pgm", "img.c"], "img.h", "C file"),
]


class SmallDisk(Disk):
    @testlib.cases(CONVERSIONS)
    def test_no_room_leaves_every_file_as_it_was(self, rows):
        for _, files, args, full, free in rows:
            status, _, expected = self.roomy(files, *args)
            self.assertEqual(status, 0)
            self.small_disk(64 << 10)
            for name, data in files.items():
                self.write(name, data)
            old = 3600 * 24
            for name in files:
                os.utime(self.path(name), (old, old))
            if free is None:
                self.fill(11 * PAGE)
            else:  # the C file's new pages exactly, and no more
                pages = -(-len(expected["img.c"]) // PAGE) - -(-len(files["img.c"]) // PAGE)
                self.fill(pages * PAGE)
            before, room = self.files(), free_space(self.dir)
            self.assert_fails(args, system_error(full, "ENOSPC"))
            self.assertEqual(self.files(), before)
            self.assertEqual(free_space(self.dir), room)
            for name in files:
                self.assertEqual(os.stat(self.path(name)).st_mtime, old, name)
            # With room, what a roomy disk gets.
            os.unlink(self.path("filler"))
            subprocess.run(["mount", "-o", "remount,size=1m", self.dir], check=True,
                           timeout=TIMEOUT)
            self.assert_converts(*args)
            self.assertEqual(self.files(), expected)

    @unittest.skipUnless(FAULT_SHIM, "needs the fault injection library (a plain Linux build)")
    def test_a_failed_reservation_that_took_the_room_gives_it_back(self):
        # As ext4 does when it runs out: the call takes the room, then fails.
        self.small_disk(1 << 20)
        self.write("img.pgm", IMG)
        self.write("old.c", b"keep me")
        for args in [["img.pgm", "img.pgm"], ["img.pgm", "old.c"], ["img.pgm", "new.c"],
                     ["--header", "new.h", "img.pgm", "old.c"]]:
            with self.subTest(args=args):
                before, room = self.files(), free_space(self.dir)
                self.assert_fails(args, system_error(args[-1], "ENOSPC"),
                                  env={"LD_PRELOAD": FAULT_SHIM, "FAULT_FALLOCATE_TAKE": "1",
                                       "FAULT_FALLOCATE": str(errno.ENOSPC)})
                self.assertEqual(self.files(), before)
                self.assertEqual(free_space(self.dir), room)


@unittest.skipUnless(FAULT_SHIM, "needs the fault injection library (a plain Linux build)")
class Reservation(Case):
    def shim(self, **faults):
        return {"LD_PRELOAD": FAULT_SHIM, **{k: str(v) for k, v in faults.items()}}

    def files(self):
        return {name: self.read(name) for name in sorted(os.listdir(self.dir))
                if name != "calls.log"}

    def calls(self):
        """The calls that the shim logged, each a list of words, and the log emptied."""
        path = self.path("calls.log")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            lines = [line.split() for line in f]
        os.unlink(path)
        return lines

    def test_what_fails_the_run_and_what_writes_as_without_a_reservation(self):
        self.write("in.pgm", image(300, 20, 5))
        expected = self.convert("in.pgm", "ref.c")
        os.unlink(self.path("ref.c"))
        for name, refusal in [("ENOSPC", "ENOSPC"), ("EDQUOT", "EDQUOT"), ("EIO", "EIO"),
                              ("EPERM", "EPERM"), ("EFBIG", "EFBIG"),
                              ("EOPNOTSUPP", None), ("ENOSYS", None), ("EINVAL", None),
                              ("ENODEV", None), ("ESPIPE", None)]:
            for target in ["in.pgm", "old.c", "new.c"]:
                with self.subTest(errno=name, target=target):
                    self.write("old.c", b"keep me")
                    before = self.files()
                    env = self.shim(FAULT_FALLOCATE=getattr(errno, name))
                    if refusal:
                        self.assert_fails(["in.pgm", target], self.message(target, refusal),
                                          env=env)
                        self.assertEqual(self.files(), before)
                    else:
                        p = self.run_pgmembed("in.pgm", target, env=env)
                        self.assertEqual((p.returncode, p.stderr), (0, b""))
                        written = self.read(target)
                        os.unlink(self.path(target))
                        self.write("in.pgm", before["in.pgm"])
                        self.assertEqual(written, expected.replace(b"ref.c", target.encode(), 1))

    def message(self, target, name):
        # A plain Linux build: the C library of this interpreter is the program's.
        return f"{target}: {os.strerror(getattr(errno, name))}\n".encode()

    def test_both_reserved_then_written_then_cut(self):
        # An older, longer C file and header: each is reserved before either is written, nothing
        # is truncated before the writes, and each is cut to its text at the end.
        self.write("in.pgm", image(400, 500, 6))
        self.write("h.h", b"/* an older header */\n" * 100)
        self.write("in.c", b"/* an older C file */\n" * 100_000)
        p = self.run_pgmembed("--header", "h.h", "in.pgm", "in.c",
                              env=self.shim(FAULT_CALL_LOG=self.path("calls.log")))
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        text, header = os.path.getsize(self.path("in.c")), os.path.getsize(self.path("h.h"))
        calls = self.calls()
        writes = [c for c in calls if c[1] == "write"]
        self.assertEqual(calls[:2], [["in.c", "fallocate", "1", "0", str(text)],
                                     ["h.h", "fallocate", "1", "0", str(header)]])
        self.assertEqual(calls[2:2 + len(writes) - 1], writes[:-1])
        self.assertEqual(calls[len(writes) + 1:],
                         [["in.c", "ftruncate", str(text)], writes[-1], ["h.h", "ftruncate", str(header)]])
        self.assertEqual(sum(int(c[2]) for c in writes), text + header)
        self.assertTrue(self.read("in.c").endswith(b"\tindata\n};\n"))
        # A file that the text outgrows is not cut; a new one is made and reserved alike.
        for out in ["in.c", "new.c"]:
            with self.subTest(out=out):
                self.write("in.c", b"short")
                p = self.run_pgmembed("in.pgm", out,
                                      env=self.shim(FAULT_CALL_LOG=self.path("calls.log")))
                self.assertEqual((p.returncode, p.stderr), (0, b""))
                calls = self.calls()
                text = os.path.getsize(self.path(out))
                self.assertEqual(calls[0], [out, "fallocate", "1", "0", str(text)])
                self.assertEqual({c[1] for c in calls[1:]}, {"write"})

    def test_streams_and_devices_are_not_reserved(self):
        self.write("in.pgm", image(3, 3, 7))
        expected = self.convert("in.pgm", "ref.c")
        log = self.path("calls.log")
        self.write("longer.c", b"/* an older, longer file */\n" * 100)
        with open(self.path("longer.c"), "r+b") as stdout:
            p = subprocess.run([PROGRAM, "in.pgm", "/dev/stdout"], cwd=self.dir, stdout=stdout,
                               stderr=subprocess.PIPE, env={**os.environ, **self.shim(
                                   FAULT_CALL_LOG=log)}, timeout=TIMEOUT)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertEqual(self.read("longer.c"), expected.replace(b"ref.c", b"/dev/stdout", 1))
        self.assertEqual(self.calls()[0][1:], ["fallocate", "1", "0", str(len(expected) + 6)])
        for out in ["/dev/stdout", "/dev/null"]:
            with self.subTest(out=out):
                p = self.run_pgmembed("in.pgm", out, env=self.shim(FAULT_CALL_LOG=log))
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(self.calls(), [])

    def test_a_write_failing_part_way_leaves_a_partly_written_file(self):
        # Room enough, and then a write that fails for another reason (EIO) 100,000 bytes in:
        # the file holds the text's first 100,000 bytes and nothing of the file it replaced, in
        # place too, as EXIT STATUS says. The header is written after the C file is whole.
        self.write("in.pgm", image(400, 500, 8))
        text = self.convert("in.pgm", "ref.c").replace(b"ref.c", b"in.c", 1)
        self.assertGreater(len(text), 1 << 20)
        for out in ["in.c", "in.pgm"]:
            with self.subTest(out=out):
                self.write("in.c", b"/* an older, longer C file */\n" * 100_000)
                image_bytes = self.read("in.pgm")
                self.assert_fails(["in.pgm", out], system_error("write", "EIO"),
                                  env=self.shim(FAULT_WRITE_EIO=100_000))
                expected = text if out == "in.c" else text.replace(b"in.c", b"in.pgm", 1)
                self.assertEqual(self.read(out), expected[:100_000])
                self.write("in.pgm", image_bytes)
        self.write("h.h", b"/* an older header */\n" * 100)
        self.assert_converts("--header", "ref.h", "in.pgm", "ref.c")
        text = self.read("ref.c").replace(b"ref.c", b"in.c", 1)  # declared before defined
        self.assert_fails(["--header", "h.h", "in.pgm", "in.c"], system_error("h.h", "EIO"),
                          env=self.shim(FAULT_WRITE_EIO=len(text) + 100))
        self.assertEqual(self.read("in.c"), text)
        self.assertTrue(self.read("h.h").startswith(b"/* h.h\n"))
        self.assertEqual(os.path.getsize(self.path("h.h")), 100)

    def test_a_cut_that_fails_fails_the_run(self):
        self.write("in.pgm", image(3, 3, 9))
        self.write("out.c", b"/* an older, longer file */\n" * 100)
        self.assert_fails(["in.pgm", "out.c"], system_error("write", "EIO"),
                          env=self.shim(FAULT_FTRUNCATE=errno.EIO))


class Room(Case):
    """With room, on any system (Windows under wine too): as without a reservation."""

    def test_in_place_and_over_longer_and_shorter_files(self):
        # Over 1 MiB of text: several writes.
        self.write("in.pgm", image(500, 400, 10))
        expected = self.convert("in.pgm", "ref.c")
        for old in [b"", b"short", b"/* an older, longer file */\n" * 100_000]:
            with self.subTest(old=len(old)):
                self.write("out.c", old)
                self.assertEqual(self.convert("in.pgm", "out.c"),
                                 expected.replace(b"ref.c", b"out.c", 1))
        image_bytes = self.read("in.pgm")
        self.assertEqual(self.convert("in.pgm", "in.pgm"), expected.replace(b"ref.c", b"in.pgm", 1))
        self.write("in.pgm", image_bytes)
        self.assert_converts("--header", "h.h", "in.pgm", "in.pgm")
        self.assertTrue(self.read("h.h").startswith(b"/* h.h\n"))


if __name__ == "__main__":
    testlib.main()

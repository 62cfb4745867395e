"""The output and the header known by the files they are: links, images that must not be
overwritten, the order in which the files are opened, and spellings of one file.

The environment is e2elib's (tests/lib/e2elib.py): PGMEMBED, PGMEMBED_WRAPPER, CI.

usage: identity_test.py [-v] [Class | Class.test ...]   or   identity_test.py --list
"""

import ctypes
import functools
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import testlib  # noqa: E402
from testlib import IN_CI, TIMEOUT, missing, pgm  # noqa: E402
from e2elib import Case, FAULT_SHIM, PROGRAM, WINDOWS, WRAPPER, system_error  # noqa: E402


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
        names = ["mkfs.fat", "fusefat", "fusermount"]
        testlib.registered(*names)
        tools = {tool: shutil.which(tool, path=path) for tool in names}
        absent = [tool for tool, found in tools.items() if found is None]
        if absent and IN_CI:
            missing(*absent)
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
        reason += ": names folded by the fault shim stand in"
        print(f"\n{self.id()}: {reason}", file=sys.stderr)
        testlib.log_skip(self.id(), f"the FAT file system: {reason}")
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


if __name__ == "__main__":
    testlib.main()

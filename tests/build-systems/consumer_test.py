"""Builds a small consumer project against pgmembed: from the installed package (find_package),
as a subdirectory and through FetchContent, each with a C and a C++ target that embed an image
at build time.

usage: consumer_test.py <pgmembed build dir> <pgmembed source dir> [-v] [Class.test ...]
   or: consumer_test.py <pgmembed build dir> <pgmembed source dir> --list
"""

import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import testlib  # noqa: E402
from testlib import (CMAKE_TIMEOUT, add_image_keywords, cases, cmake,  # noqa: E402
                     install_in_scratch, output, pgm, read_text, remove, run, slow, write)

BUILD, SOURCE = (os.path.abspath(p) for p in sys.argv[1:3])
CONSUMER = os.path.join(SOURCE, "tests", "build-systems", "consumer")
README = os.path.join(SOURCE, "README.md")
RASTER = bytes(range(0, 256, 8)) * 2  # 8 x 8


# Projects that configure must refuse: a name, the calls (None: a project without C) and the
# texts that the message holds, where {src} stands for the project's folder.
SAMPLE = os.path.join(SOURCE, "examples", "sample.pgm")
CONFIGURE_ERRORS = [
    ("bad-name",
     "pgmembed_add_image(show_c ${IMAGE} NAME 9-lives)",
     ['NAME "9-lives" is not a C identifier']),
    ("leading-digit",
     "pgmembed_add_image(show_c ${IMAGE} NAME 9lives)",
     ['NAME "9lives" is not a C identifier']),
    ("name-with-a-hyphen",
     "pgmembed_add_image(show_c ${IMAGE} NAME my-img)",
     ['NAME "my-img" is not a C identifier']),
    ("long-name",
     "pgmembed_add_image(show_c ${IMAGE} NAME " + "n" * 32 + ")",
     ["is longer than 31 characters"]),
    ("name-without-value",
     "pgmembed_add_image(show_c ${IMAGE} NAME)",
     ["usage: {usage}"]),
    ("empty-name",
     'pgmembed_add_image(show_c ${IMAGE} NAME "")',
     ['NAME "" is not a C identifier']),
    ("unknown-option",
     "pgmembed_add_image(show_c ${IMAGE} STATIC)",
     ["usage: {usage}"]),
    # Files that the function writes are never an image, nor an image one of them.
    ("own-output",
     "pgmembed_add_image(show_c ${CMAKE_CURRENT_BINARY_DIR}/pgmembed/show_c/logo.c)",
     ['"{src}/build/pgmembed/show_c/logo.c" is a file that pgmembed_add_image makes']),
    ("output-of-an-earlier-call",
     "pgmembed_add_image(show_c ${IMAGE} NAME pic)\n"
     "pgmembed_add_image(show_c ${CMAKE_CURRENT_BINARY_DIR}/pgmembed/show_c/pic.h NAME two)",
     ['"{src}/build/pgmembed/show_c/pic.h" is a file that pgmembed_add_image makes']),
    ("image-of-an-earlier-call",
     "pgmembed_add_image(show_c ${CMAKE_CURRENT_BINARY_DIR}/pgmembed/show_c/two.h NAME pic)\n"
     "pgmembed_add_image(show_c ${IMAGE} NAME two)",
     ['"{src}/build/pgmembed/show_c/two.h", which pgmembed_add_image would make from '
      f'"{SAMPLE}", is an image of another call']),
    ("private-folder",
     "pgmembed_add_image(show_c ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/pgmembed/x.pgm)",
     ['"{src}/build/CMakeFiles/pgmembed/x.pgm" is a file that pgmembed_add_image makes '
      "or lies in its private folder"]),
    # Targets that compile no sources of their own.
    ("interface-library",
     "add_library(icons INTERFACE)\npgmembed_add_image(icons ${IMAGE})",
     ['"icons" is an INTERFACE library, which compiles no sources']),
    ("custom-target",
     "add_custom_target(icons)\npgmembed_add_image(icons ${IMAGE})",
     ['"icons" is a custom target, which compiles no sources']),
    ("alias",
     "add_library(icons STATIC show.c)\nadd_library(my::icons ALIAS icons)\n"
     "pgmembed_add_image(my::icons ${IMAGE})",
     ['"my::icons" is an ALIAS of "icons"; give the target itself']),
    ("imported",
     "add_library(icons STATIC IMPORTED)\npgmembed_add_image(icons ${IMAGE})",
     ['"icons" is an imported target']),
    # A target's folders lie in the function's own.
    ("target-named-dot",
     "add_executable(. show.c)\npgmembed_add_image(. ${IMAGE})",
     ['the files of target "." would lie outside the folder "{src}/build/pgmembed"']),
    ("target-named-dot-dot",
     "add_executable(.. show.c)\npgmembed_add_image(.. ${IMAGE})",
     ['the files of target ".." would lie outside the folder "{src}/build/pgmembed"']),
    # A target's sources get their rules in its own folder, once read to its end too late.
    ("target-of-a-folder-read-to-its-end",
     'file(WRITE ${CMAKE_CURRENT_SOURCE_DIR}/lib/CMakeLists.txt '
     '"add_library(icons STATIC ../show.c)\n")\nadd_subdirectory(lib)\n'
     "pgmembed_add_image(icons ${IMAGE})",
     ['target "icons" is made in "{src}/lib", which CMake has read to its end; call '
      "pgmembed_add_image there, or in a folder that it adds"]),
    # CMake allows no '#' in the path of a file that a build makes.
    ("hash-in-build-folder",
     "pgmembed_add_image(show_c ${IMAGE})",
     ['the build folder "{src}/build #1" holds a \'#\'']),
    ("no-c",
     None,
     ["C is not enabled in this project"]),
    # Two images whose names come out the same would write one file.
    ("same-file-name",
     "pgmembed_add_image(show_c a/logo.pgm)\npgmembed_add_image(show_c b/logo.pgm)",
     ['"{src}/b/logo.pgm"', '"{src}/a/logo.pgm"', 'the name "logo"', "NAME"]),
    # A path that CMake would take for false as a value.
    ("same-name-notfound",
     "pgmembed_add_image(show_c a/logo-NOTFOUND)\npgmembed_add_image(show_c b/logo-NOTFOUND)",
     ['"{src}/b/logo-NOTFOUND"', '"{src}/a/logo-NOTFOUND"', 'the name "logo_NOTFOUND"']),
    # One program that links both would take one image for both.
    ("same-name-in-a-linked-library",
     "add_library(icons STATIC show.c)\npgmembed_add_image(icons a/logo.pgm PUBLIC)\n"
     "target_link_libraries(show_c PRIVATE icons)\npgmembed_add_image(show_c b/logo.pgm)",
     ['"{src}/a/logo.pgm" in target "icons" and "{src}/b/logo.pgm" in target "show_c" are '
      'both embedded as logodata and logopgm, and "show_c" links both', "NAME"]),
    ("same-name-private-to-two-linked-libraries",
     "add_library(icons STATIC show.c)\npgmembed_add_image(icons a/logo.pgm)\n"
     "add_library(sprites STATIC show.c)\npgmembed_add_image(sprites b/logo.pgm)\n"
     "target_link_libraries(sprites PRIVATE icons)\n"
     "target_link_libraries(show_c PRIVATE sprites)",
     ['"{src}/a/logo.pgm" in target "icons" and "{src}/b/logo.pgm" in target "sprites" '
      'are both embedded as logodata and logopgm, and "show_c" links both', "NAME"]),
    ("name-given-twice",
     "pgmembed_add_image(show_c ${IMAGE} NAME pic)\n"
     "pgmembed_add_image(show_c a/logo.pgm NAME pic)",
     ['"{src}/a/logo.pgm"', f'"{SAMPLE}"', 'the name "pic"', "NAME"]),
    ("same-image-twice",
     "pgmembed_add_image(show_c ${IMAGE})\npgmembed_add_image(show_c ${IMAGE})",
     [f'"{SAMPLE}"', "twice", 'the name "sample"', "NAME"]),
    # Logo.c and logo.c are one file where file names ignore case.
    ("names-differ-in-case",
     "pgmembed_add_image(show_c ${IMAGE} NAME Logo)\npgmembed_add_image(show_c a/logo.pgm)",
     ['"{src}/a/logo.pgm"', f'"{SAMPLE}"', '"logo"', '"Logo"', "NAME"]),
]


class Consumer(testlib.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir, cls.prefix = install_in_scratch(BUILD, "consumer")
        # The usage text, as the function's table of keywords makes it.
        cls.keywords, cls.usage = add_image_keywords(cls.prefix, os.path.join(cls.dir, "keywords"))

    @classmethod
    def tearDownClass(cls):
        remove(cls.dir)

    def project(self, name, extra=(), folder="images"):
        """Configures a copy of the consumer, with its own image in folder; returns (build dir,
        image)."""
        src = os.path.join(self.dir, name, "src")
        shutil.copytree(CONSUMER, src)
        image = os.path.join(src, folder, "logo.pgm")
        write(image, pgm(8, 8, RASTER))
        build = os.path.join(self.dir, name, "build")
        rc, out = cmake("-S", src, "-B", build, f"-DIMAGE={image}", *extra)
        self.assertEqual(rc, 0, out)
        return build, image

    def build(self, build):
        rc, out = cmake("--build", build, "-j", "4")
        self.assertEqual(rc, 0, out)
        return out

    def check_programs(self, build, raster):
        for program in ["show_c", "show_cxx", "show_again"]:
            out = output(os.path.join(build, program), timeout=60)
            self.assertEqual(out, b"8 8\n" + raster, program)

    def test_installed_package(self):
        # A copy of the package, whose program this test makes newer.
        prefix = shutil.copytree(self.prefix, os.path.join(self.dir, "prefix-of-installed"))
        self.assertTrue(os.path.isfile(os.path.join(prefix, "bin", "pgmembed")))
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "man", "man1", "pgmembed.1")))
        build, image = self.project("installed", [f"-DCMAKE_PREFIX_PATH={prefix}"])
        self.build(build)
        self.check_programs(build, RASTER)

        # The comments name the user's own file by its path in the source tree, and no folder of
        # either tree.
        generated = os.path.join(build, "pgmembed", "show_c", "logo.c")
        with open(generated, "rb") as f:
            text = f.read()
        self.assertTrue(text.startswith(b'/* logo.c\n *\n * Converted from pgm file '
                                        b'"images/logo.pgm"\n'), text[:200])
        with open(os.path.join(build, "pgmembed", "show_c", "logo.h"), "rb") as f:
            header = f.read()
        for made in [text, header]:
            self.assertNotIn(self.dir.encode(), made)

        # No copy of the image, nor any other file, is left in the function's folders: its
        # outputs, and in the private folder the record of each call's arguments.
        for target, names in [("show_c", ["logo"]), ("show_cxx", ["picture", "n" * 31]),
                              ("show_again", ["logo"])]:
            self.assertEqual(sorted(os.listdir(os.path.join(build, "pgmembed", target))),
                             sorted(n + e for n in names for e in [".c", ".h"]), target)
            self.assertEqual(sorted(os.listdir(os.path.join(build, "CMakeFiles", "pgmembed", target))),
                             sorted(n + ".args" for n in names), target)

        # Nothing changed: nothing is made again.
        before = os.stat(generated).st_mtime_ns
        self.assertNotIn("Embedding", self.build(build))
        self.assertEqual(os.stat(generated).st_mtime_ns, before)

        # An edited image is embedded again.
        time.sleep(0.01)
        with open(image, "wb") as f:
            f.write(b"P5\n8 8\n255\n" + RASTER[::-1])
        self.assertIn("Embedding", self.build(build))
        self.check_programs(build, RASTER[::-1])

        # A rebuilt pgmembed (here: a newer installed one) remakes the file.
        time.sleep(0.01)
        os.utime(os.path.join(prefix, "bin", "pgmembed"))
        self.assertIn("Embedding", self.build(build))

    def fetch_lines(self):
        """A file of the README's FetchContent lines, with the source tarball that this build
        makes in place of the URL, and its hash."""
        lines = re.search(r"```cmake\n(include\(FetchContent\)\n.*?)```", read_text(README),
                          re.S)
        self.assertIsNotNone(lines, "no FetchContent block in the README")
        packages = os.path.join(self.dir, "tarball")
        rc, out = run("cpack", "--config", os.path.join(BUILD, "CPackSourceConfig.cmake"),
                      "-G", "TGZ", "-B", packages, timeout=CMAKE_TIMEOUT)
        self.assertEqual(rc, 0, out)
        tarball = glob.glob(os.path.join(packages, "pgmembed-*.tar.gz"))
        self.assertEqual(len(tarball), 1, tarball)
        with open(tarball[0], "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        text, urls = re.subn(r"URL \S+", "URL " + tarball[0].replace("\\", "/"), lines.group(1))
        text, hashes = re.subn(r"URL_HASH SHA256=[0-9a-f]{64}", "URL_HASH SHA256=" + digest, text)
        self.assertEqual((urls, hashes), (1, 1), text)
        path = os.path.join(self.dir, "fetch.cmake")
        write(path, text)
        return path

    # These build pgmembed itself, in the project: too slow for every run.
    @slow
    @cases([("subdirectory",), ("fetchcontent",)])
    def test_subdirectory_fetchcontent_and_pgmembeds_own_bytes(self, ways):
        """Each way of adding pgmembed makes, byte for byte, the files that pgmembed makes when
        run by hand with the options that the README gives for NAME picture CONST."""
        program = os.path.join(self.prefix, "bin", "pgmembed")
        for (name,) in ways:
            option = (f"-DPGMEMBED_SOURCE_DIR={SOURCE}" if name == "subdirectory" else
                      f"-DPGMEMBED_FETCH={self.fetch_lines()}")
            with self.subTest(name=name):
                build, image = self.project(name, [option])
                self.build(build)
                self.check_programs(build, RASTER)
                by_hand = os.path.join(self.dir, name, "by-hand")
                os.makedirs(by_hand)
                named = os.path.relpath(image, os.path.join(self.dir, name, "src"))
                subprocess.run([program, "--name", "picture", "--header", "picture.h", "--const",
                                "--input-name", named, image, "picture.c"],
                               cwd=by_hand, check=True, timeout=60)
                for file in ["picture.c", "picture.h"]:
                    with open(os.path.join(build, "pgmembed", "show_cxx", file), "rb") as f:
                        made = f.read()
                    with open(os.path.join(by_hand, file), "rb") as f:
                        self.assertEqual(made, f.read(), file)
                    self.assertIn(b"unsigned char picturedata[64]", made, file)

    def test_found_by_a_project_for_another_target(self):
        # pgmembed runs on the host and writes C, so neither pointer size nor CPU is asked.
        src = os.path.join(self.dir, "target32")
        os.makedirs(src)
        with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\nproject(target32 LANGUAGES NONE)\n"
                    "set(CMAKE_SIZEOF_VOID_P 4)\nset(CMAKE_SYSTEM_PROCESSOR arm)\n"
                    "find_package(pgmembed 1.0 REQUIRED)\n")
        rc, out = cmake("-S", src, "-B", os.path.join(src, "build"),
                        f"-DCMAKE_PREFIX_PATH={self.prefix}")
        self.assertEqual(rc, 0, out)

    # A name, the pgmembed the project finds (installed, or a subdirectory, built with the
    # project, which is slow), and the image's folder: one named $(HOME), which CMake would leave
    # to the build tool as a variable on a command line.
    @cases([("cross-installed", "installed", "images"),
            ("cross-subdirectory", "subdirectory", "images"),
            ("cross-installed-variable", "installed", "$(HOME)"),
            ("cross-subdirectory-variable", "subdirectory", "$(HOME)")],
           slow_row=lambda project: project[1] == "subdirectory")
    def test_emulator_in_a_cross_build(self, projects):
        """As CMake does for a program it runs itself, a cross build runs a pgmembed built with it
        through the emulator, and an installed one, a program of the host, directly."""
        emulator = os.path.join(self.dir, "emulator")
        log = emulator + ".log"
        with open(emulator, "w") as f:
            f.write(f'#!/bin/sh\n[ "$1" = --first ] || exit 99\nshift\necho "$*" >> "{log}"\n'
                    'exec "$@"\n')
        os.chmod(emulator, 0o755)
        toolchain = os.path.join(self.dir, "toolchain.cmake")
        with open(toolchain, "w") as f:
            f.write("set(CMAKE_SYSTEM_NAME ${CMAKE_HOST_SYSTEM_NAME})\n")
        for name, pgmembed, folder in projects:
            emulated = pgmembed == "subdirectory"
            option = f"-DPGMEMBED_SOURCE_DIR={SOURCE}" if emulated else \
                f"-DCMAKE_PREFIX_PATH={self.prefix}"
            with self.subTest(name=name):
                if os.path.exists(log):
                    os.remove(log)
                build, image = self.project(name, [option, f"-DCMAKE_TOOLCHAIN_FILE={toolchain}",
                                                   f"-DCMAKE_CROSSCOMPILING_EMULATOR={emulator};--first"],
                                            folder)
                self.build(build)
                self.check_programs(build, RASTER)
                runs = []
                if os.path.exists(log):
                    with open(log) as f:
                        runs = sorted(line.split(" ", 1)[1] for line in f.read().splitlines())
                long = "n" * 31
                given = f"--input-name {folder}/logo.pgm {image}"
                expected = sorted([f"--name {long} --header {long}.h {given} {long}.c",
                                   f"--name logo --header logo.h {given} logo.c",
                                   f"--name logo --header logo.h {given} logo.c",
                                   f"--name picture --const --header picture.h {given} picture.c"])
                self.assertEqual(runs, expected if emulated else [])

    @cases(CONFIGURE_ERRORS)
    def test_configure_errors(self, errors):
        for name, cmakelists, messages in errors:
            with self.subTest(name=name):
                src = os.path.join(self.dir, name)
                os.makedirs(src)
                with open(os.path.join(src, "show.c"), "w") as f:
                    f.write("int main(void) { return 0; }\n")
                with open(os.path.join(src, "show.cpp"), "w") as f:
                    f.write("int main() {}\n")
                if cmakelists is None:
                    text = ("cmake_minimum_required(VERSION 3.25)\nproject(noc LANGUAGES CXX)\n"
                            "find_package(pgmembed REQUIRED)\nadd_executable(show show.cpp)\n"
                            "pgmembed_add_image(show ${IMAGE})\n")
                else:
                    text = ("cmake_minimum_required(VERSION 3.25)\nproject(bad LANGUAGES C)\n"
                            "find_package(pgmembed REQUIRED)\nadd_executable(show_c show.c)\n"
                            + cmakelists + "\n")
                with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
                    f.write(text)
                build = os.path.join(src, "build #1" if "hash" in name else "build")
                rc, out = cmake("-S", src, "-B", build,
                                f"-DCMAKE_PREFIX_PATH={self.prefix}", f"-DIMAGE={SAMPLE}")
                self.assertNotEqual(rc, 0)
                out = " ".join(out.split())
                for message in messages:
                    self.assertIn(message.format(src=src, usage=self.usage), out)
                # Our own message, not one of CMake's about another command of our file (a
                # message at the end of configure comes through the file's own functions).
                called = set(re.findall(r"pgmembedAddImage\.cmake:\d+ \((\w+)\)", out))
                self.assertEqual({c for c in called if not c.startswith("_pgmembed_")}, {"message"},
                                 out)

    def test_the_readme_quotes_the_usage(self):
        """The README gives the function's signature once, as the function's usage text."""
        quoted = re.findall(r"`(pgmembed_add_image\(<target>[^`]*)`", read_text(README))
        self.assertEqual([" ".join(q.split()) for q in quoted], [self.usage])

    def keep_going(self, build):
        """The build tool's options to go on past a failed command: CMake has none of its own."""
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            generator = next(line.split("=", 1)[1].strip() for line in f
                             if line.startswith("CMAKE_GENERATOR:"))
        if "Ninja" in generator:
            return ["-k", "0"]
        if "Makefiles" in generator:
            return ["-k"]
        self.skipTest(f"no option to keep going known for the generator {generator}")

    @cases([("broken", False), ("broken-after-a-good-build", True)])
    def test_failing_conversion(self, projects):
        """A rejected image fails the build with its own path, leaves nothing that a later build
        could take for done, removes only what the function made, and once mended builds."""
        for name, good_first in projects:
            with self.subTest(name=name):
                build, image = self.project(name, [f"-DCMAKE_PREFIX_PATH={self.prefix}"])
                if good_first:
                    self.build(build)
                    time.sleep(0.01)
                # Files of the user's beside the function's, which it must leave alone.
                bystanders = {}
                for target in ["show_c", "show_cxx", "show_again"]:
                    for folder in [os.path.join(build, "pgmembed", target),
                                   os.path.join(build, "CMakeFiles", "pgmembed", target)]:
                        os.makedirs(folder, exist_ok=True)
                        bystanders[os.path.join(folder, "notes.txt")] = folder.encode()
                for path, data in bystanders.items():
                    with open(path, "wb") as f:
                        f.write(data)
                with open(image, "wb") as f:
                    f.write(b"GIF89a, not a pgm\n")
                for attempt in range(2):
                    # Every conversion runs, not only the first to fail.
                    rc, out = cmake("--build", build, "-j", "4", "--", *self.keep_going(build))
                    self.assertNotEqual(rc, 0, out)
                    self.assertIn(f'file "{image}" is not a pgm', out)
                    self.assertNotIn('"logo.pgm"', out)
                    self.assertNotIn('"picture.pgm"', out)
                    for target, base in [("show_c", "logo"), ("show_cxx", "picture"),
                                         ("show_again", "logo")]:
                        folder = os.path.join(build, "pgmembed", target)
                        self.assertEqual(os.listdir(folder), ["notes.txt"], attempt)
                    for path, data in bystanders.items():
                        with open(path, "rb") as f:
                            self.assertEqual(f.read(), data, path)
                    with open(image, "rb") as f:
                        self.assertEqual(f.read(), b"GIF89a, not a pgm\n")

                time.sleep(0.01)
                with open(image, "wb") as f:
                    f.write(b"P5\n8 8\n255\n" + RASTER)
                self.build(build)
                self.check_programs(build, RASTER)


if __name__ == "__main__":
    testlib.main(sys.argv[3:])

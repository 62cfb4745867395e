"""Builds a small consumer project against pgmembed: from the installed package (find_package),
as a subdirectory and through FetchContent, each with a C and a C++ target that embed an image
at build time.

usage: consumer_test.py <pgmembed build dir> <pgmembed source dir>
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

BUILD, SOURCE = (os.path.abspath(p) for p in sys.argv[1:3])
CONSUMER = os.path.join(SOURCE, "tests", "consumer")
RASTER = bytes(range(0, 256, 8)) * 2  # 8 x 8


def cmake(*args, cwd=None):
    p = subprocess.run(["cmake", *args], cwd=cwd, capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


class Consumer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="pgmembed-consumer-")
        cls.prefix = os.path.join(cls.dir, "prefix")
        rc, out = cmake("--install", BUILD, "--prefix", cls.prefix)
        assert rc == 0, out

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def project(self, name, extra=()):
        """Configures a copy of the consumer, with its own image; returns (build dir, image)."""
        src = os.path.join(self.dir, name, "src")
        shutil.copytree(CONSUMER, src)
        image = os.path.join(src, "images", "logo.pgm")
        os.makedirs(os.path.dirname(image))
        with open(image, "wb") as f:
            f.write(b"P5\n8 8\n255\n" + RASTER)
        build = os.path.join(self.dir, name, "build")
        rc, out = cmake("-S", src, "-B", build, f"-DIMAGE={image}", *extra)
        self.assertEqual(rc, 0, out)
        return build, image

    def build(self, build):
        rc, out = cmake("--build", build)
        self.assertEqual(rc, 0, out)
        return out

    def check_programs(self, build, raster):
        for program in ["show_c", "show_cxx"]:
            out = subprocess.run([os.path.join(build, program)], check=True,
                                 capture_output=True).stdout
            self.assertEqual(out, b"8 8\n" + raster, program)

    def test_installed_package(self):
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, "bin", "pgmembed")))
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, "share", "man", "man1",
                                                    "pgmembed.1")))
        build, image = self.project("installed", [f"-DCMAKE_PREFIX_PATH={self.prefix}"])
        self.build(build)
        self.check_programs(build, RASTER)

        generated = os.path.join(build, "pgmembed", "show_c", "logo.c")
        with open(generated, "rb") as f:
            text = f.read()
        self.assertTrue(text.startswith(b"/* logo.c\n *\n * Converted from pgm file \"logo.pgm\"\n"))
        self.assertNotIn(self.dir.encode(), text)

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
        os.utime(os.path.join(self.prefix, "bin", "pgmembed"))
        self.assertIn("Embedding", self.build(build))

    def test_subdirectory_fetchcontent_and_same_bytes_anywhere(self):
        builds = []
        for name, option in [("subdirectory", "SOURCE"), ("fetchcontent", "FETCH")]:
            build, _ = self.project(name, [f"-DPGMEMBED_{option}_DIR={SOURCE}"])
            self.build(build)
            self.check_programs(build, RASTER)
            builds.append(build)
        texts = []
        for build in builds:
            with open(os.path.join(build, "pgmembed", "show_cxx", "picture.c"), "rb") as f:
                texts.append(f.read())
        self.assertEqual(texts[0], texts[1])
        self.assertIn(b"unsigned char picturedata[64] = {", texts[0])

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

    def test_configure_errors(self):
        for name, cmakelists, message in [
            ("bad-name",
             "pgmembed_add_image(show_c ${IMAGE} NAME 9-lives)",
             'NAME "9-lives" is not a C identifier'),
            ("long-name",
             "pgmembed_add_image(show_c ${IMAGE} NAME " + "n" * 32 + ")",
             "is longer than 31 characters"),
            ("no-c",
             None,
             "C is not enabled in this project"),
        ]:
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
                rc, out = cmake("-S", src, "-B", os.path.join(src, "build"),
                                f"-DCMAKE_PREFIX_PATH={self.prefix}",
                                f"-DIMAGE={os.path.join(SOURCE, 'examples', 'sample.pgm')}")
                self.assertNotEqual(rc, 0)
                self.assertIn(message, " ".join(out.split()))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])

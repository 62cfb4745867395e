"""pgmembed_add_image's failures in the words of a CMake project, with the installed package: a
build step that pgmembed refuses keeps pgmembed's message, one of DIAGNOSTICS' lines in the man
page, and adds the keyword that answers it where there is one; a project of C++ alone is told that
STRINGS gives it the C++ form. The man page's lines are read from src/pgmembed.1.

usage: cmake_messages_test.py <pgmembed build dir> <pgmembed source dir> [-v] [Class.test ...]
   or: cmake_messages_test.py <pgmembed build dir> <pgmembed source dir> --list
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import testlib  # noqa: E402
from testlib import cmake, image, install_in_scratch, remove, show_program, write  # noqa: E402

BUILD, SOURCE = (os.path.abspath(p) for p in sys.argv[1:3])
PAGE = os.path.join(SOURCE, "src", "pgmembed.1")
SCALE_HINT = ("its samples are above 255: give pgmembed_add_image the keyword SCALE, which maps "
              "them to 0-255, or BITS <n>, which maps them to 0 to 2^n-1")


def section(name):
    """The man page's section, as troff source."""
    with open(PAGE, encoding="utf-8") as f:
        page = f.read()
    return page.split(f"\n.SH {name}\n", 1)[1].split("\n.SH ", 1)[0]


def troff_text(text):
    return text.replace("\\(dq", '"').replace("\\-", "-")


def diagnostic(line, words):
    """A tag of DIAGNOSTICS, written .BI, as a regular expression of the line it stands for: its
    roman words as they stand, each italic one as words gives it."""
    arguments = re.findall(r'"([^"]*)"|(\S+)', line.split(" ", 1)[1])
    pattern = ""
    for i, (quoted, bare) in enumerate(arguments):
        text = troff_text(quoted or bare)
        pattern += words[text] if i % 2 else re.escape(text)
    return pattern


def wide_diagnostics():
    """DIAGNOSTICS' tags of the samples above 255, those that name --scale."""
    return [line for line in section("DIAGNOSTICS").splitlines()
            if line.startswith(".BI ") and "\\-\\-scale" in line]


class Messages(testlib.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir, cls.prefix = install_in_scratch(BUILD, "cmake-messages")

    @classmethod
    def tearDownClass(cls):
        remove(cls.dir)

    def configure(self, src, build):
        return cmake("-S", src, "-B", build, f"-DCMAKE_PREFIX_PATH={self.prefix}")

    def test_samples_above_255_are_answered_by_scale(self):
        """Each image that pgmembed refuses for samples above 255 fails the build with one of the
        man page's lines for it, and the function's line, which names SCALE; another refusal
        keeps pgmembed's line alone. With SCALE, the build makes what pgmembed maps."""
        src, build = os.path.join(self.dir, "wide", "src"), os.path.join(self.dir, "wide", "build")
        # Each image, and the man page's line for it, by the words the tag ends with.
        images = {
            "wide": (b"P5\n3 1\n65535\n\x00\x00\x80\x00\xff\xff", "has two-byte samples"),
            "plain": (b"P2 3 1 300 0 150 300\n", "has maxval"),
            "gif": (b"GIF89a, not a pgm\n", None),
        }
        tags = wide_diagnostics()
        self.assertEqual(len(tags), 2, tags)
        text = "cmake_minimum_required(VERSION 3.25)\nproject(wide LANGUAGES C)\n" \
               "find_package(pgmembed REQUIRED)\n"
        for name, (data, _) in images.items():
            write(os.path.join(src, name + ".pgm"), data)
            write(os.path.join(src, name + ".c"), show_program([name + ".h"], [name]))
            text += f"add_executable({name} {name}.c)\npgmembed_add_image({name} {name}.pgm)\n"
        write(os.path.join(src, "CMakeLists.txt"), text)
        rc, out = self.configure(src, build)
        self.assertEqual(rc, 0, out)
        matched = set()
        for name, (_, ends) in images.items():
            with self.subTest(image=name):
                rc, out = cmake("--build", build, "--target", name)
                self.assertNotEqual(rc, 0, out)
                path = os.path.join(src, name + ".pgm")
                words = {"infile": re.escape(path), "n": "[0-9]+"}
                lines = [tag for tag in tags for line in out.splitlines()
                         if re.fullmatch(diagnostic(tag, words), line)]
                joined = " ".join(out.split())  # as CMake breaks its message's lines
                self.assertIn(f'pgmembed_add_image: pgmembed ended with "1" on "{path}"', joined)
                if ends is None:
                    self.assertEqual(lines, [], out)
                    self.assertIn(f'file "{path}" is not a pgm', out)
                    self.assertNotIn("SCALE", joined)
                    continue
                self.assertEqual(len(lines), 1, out)
                self.assertIn(troff_text(ends), troff_text(lines[0]))
                matched.update(lines)
                self.assertIn(f'on "{path}"; {SCALE_HINT}', joined)
        self.assertEqual(matched, set(tags))
        # As the function's line says.
        write(os.path.join(src, "CMakeLists.txt"), text.replace(".pgm)", ".pgm SCALE)")
              .replace("pgmembed_add_image(gif gif.pgm SCALE)\n", ""))
        rc, out = self.configure(src, build)
        self.assertEqual(rc, 0, out)
        rc, out = cmake("--build", build, "--target", "wide", "plain")
        self.assertEqual(rc, 0, out)
        for name, printed in [("wide", b"3 1\n\x00\x80\xff"), ("plain", b"3 1\n\x00\x80\xff")]:
            self.assertEqual(testlib.output(os.path.join(build, name)), printed)

    def test_a_project_of_cxx_alone_is_told_of_strings(self):
        """Without STRINGS, a project of C++ alone is told that STRINGS makes the C++ form, by the
        option of the man page that it passes; with STRINGS, it configures."""
        src = os.path.join(self.dir, "cxx", "src")
        text = ("cmake_minimum_required(VERSION 3.25)\nproject(cxx LANGUAGES CXX)\n"
                "find_package(pgmembed REQUIRED)\nadd_executable(show show.cpp)\n"
                "pgmembed_add_image(show logo.pgm)\n")
        write(os.path.join(src, "CMakeLists.txt"), text)
        write(os.path.join(src, "show.cpp"), "int main() {}\n")
        write(os.path.join(src, "logo.pgm"), image(4, 3, 1)[0])
        rc, out = self.configure(src, os.path.join(self.dir, "cxx", "build"))
        self.assertNotEqual(rc, 0, out)
        found = re.search(r"pgmembed_add_image: without STRINGS, the image becomes a C source "
                          r"file, and C is not enabled in this project: give the keyword STRINGS, "
                          r"which makes the C\+\+ form \(pgmembed's (--[a-z-]+)\), or add C to "
                          r"the LANGUAGES of project\(\), or call enable_language\(C\)",
                          " ".join(out.split()))
        self.assertIsNotNone(found, out)
        options = re.findall(r"^\.TP\n\.BI? (\S+)", section("OPTIONS"), re.M)
        self.assertIn(found.group(1), [troff_text(option) for option in options])
        write(os.path.join(src, "CMakeLists.txt"), text.replace("logo.pgm)", "logo.pgm STRINGS)"))
        rc, out = self.configure(src, os.path.join(self.dir, "cxx", "build"))
        self.assertEqual(rc, 0, out)


if __name__ == "__main__":
    testlib.main(sys.argv[3:])

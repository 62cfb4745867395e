"""The default name of an image, made three ways that must agree: by pgmembed itself from a path
without --name, by pgmembed_add_image from the image's file name, and by the README's Makefile
from the image's name in its IMAGES.

usage: naming_test.py <pgmembed source dir> <cmake> [<emulator>...] <pgmembed>
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from testlib import DEFAULT_NAMES, TIMEOUT, need  # noqa: E402

SOURCE, CMAKE, PROGRAM = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3:]
if os.sep in PROGRAM[-1]:
    PROGRAM[-1] = os.path.abspath(PROGRAM[-1])

def readme_name_rule():
    """The line of the README's Makefile that makes the C name of an image."""
    with open(os.path.join(SOURCE, "README.md")) as f:
        readme = f.read()
    section = readme[readme.index("## In a Makefile\n"):]
    makefile = re.search(r"```make\n(.*?)```", section, re.S).group(1)
    rule = re.search(r"^cname = .*$", makefile, re.M)
    assert rule, makefile
    return rule.group(0)


class DefaultName(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def by_pgmembed(self, file, *options):
        with open(os.path.join(self.tmp.name, file), "wb") as f:
            f.write(b"P5\n1 1\n255\n\x2a")
        p = subprocess.run([*PROGRAM, *options, file, "out.c"], cwd=self.tmp.name,
                           capture_output=True, timeout=TIMEOUT)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        with open(os.path.join(self.tmp.name, "out.c"), "rb") as f:
            found = re.search(rb"\nunsigned char (\w*)data\[1\]", f.read())
        os.remove(os.path.join(self.tmp.name, file))
        return found.group(1).decode()

    def by_cmake(self, files):
        # A project of no language that only loads the function's file, as find_package does.
        project = os.path.join(self.tmp.name, "cmake")
        os.makedirs(project)
        module = os.path.join(SOURCE, "cmake", "pgmembedAddImage.cmake")
        with open(os.path.join(project, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\n"
                    "project(names LANGUAGES NONE)\n"
                    f'include("{module}")\n'
                    "foreach(i RANGE 1 ${COUNT})\n"
                    '    _pgmembed_default_name(name "${FILE_${i}}")\n'
                    '    message(NOTICE "[${name}]")\n'
                    "endforeach()\n")
        defines = [f"-DFILE_{i}={file}" for i, file in enumerate(files, 1)]
        p = subprocess.run([CMAKE, "-S", project, "-B", os.path.join(project, "build"),
                            f"-DCOUNT={len(files)}", *defines],
                           capture_output=True, timeout=TIMEOUT)
        self.assertEqual(p.returncode, 0, p.stderr)
        return re.findall(r"^\[(.*)\]$", p.stderr.decode(), re.M)

    def by_make(self, files):
        need("make")
        makefile = os.path.join(self.tmp.name, "Makefile")
        with open(makefile, "w", encoding="utf-8") as f:
            f.write(readme_name_rule() + "\n$(foreach i,$(IMAGES),$(info [$(call cname,$(i))]))\n"
                    "all: ;\n")
        # The recipe's IMAGES are the file names without ".pgm".
        stems = [file[:-len(".pgm")] if file.endswith(".pgm") else file for file in files]
        # A UTF-8 locale, in which a sed left to it would take two bytes as one character.
        env = dict(os.environ, LC_ALL="C.UTF-8")
        p = subprocess.run(["make", "-s", "-f", makefile, "IMAGES=" + " ".join(stems)],
                           cwd=self.tmp.name, env=env, capture_output=True, timeout=TIMEOUT)
        self.assertEqual(p.returncode, 0, p.stderr)
        return re.findall(r"^\[(.*)\]$", p.stdout.decode(), re.M)

    def test_the_three_agree(self):
        files = [file for file, _ in DEFAULT_NAMES]
        self.assertEqual(self.by_cmake(files), [name for _, name in DEFAULT_NAMES])
        # Make's list of images can hold no empty name and none with a space.
        made = [(file, name) for file, name in DEFAULT_NAMES
                if file != ".pgm" and " " not in file]
        self.assertEqual(self.by_make([file for file, _ in made]), [name for _, name in made])
        for file, name in DEFAULT_NAMES:
            with self.subTest(file=file):
                self.assertEqual(self.by_pgmembed(file), name)
                if name:  # --name takes what the rule makes
                    self.assertEqual(self.by_pgmembed(file, "--name", name), name)

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

"""pgmembed_add_image as projects use it, with the installed package: its default names, image
paths that a build file could misread, an image in the function's own folder, and a library that
hands a read-only image to a program, each built from clean with Ninja and with Makefiles.

usage: add_image_test.py <pgmembed build dir> [-v] [Class.test ...]
   or: add_image_test.py <pgmembed build dir> --list
"""

import itertools
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import testlib  # noqa: E402
from testlib import (DEFAULT_NAMES, add_image_keywords, cases, cmake, image,  # noqa: E402
                     install_in_scratch, missing, output, remove, show_program, write)

BUILD = os.path.abspath(sys.argv[1])
GENERATORS = ["Ninja", "Unix Makefiles"]

# Paths that a build file could take for something else: make's and CMake's variables and
# functions, generator expressions, the shell's quotes and globs, make's comments, patterns and
# archive members. Each must embed that very file.
PATHS = [
    "dollar $(HOME).pgm",
    "function $(shell false).pgm",
    "dollars $$ $@ $.pgm",
    "genex $<PLATFORM_ID> $<ANGLE-R>.pgm",
    "unclosed $<x.pgm",
    "variable ${HOME} @HOME@.pgm",
    "hash #x.pgm",
    "quotes ' \" `.pgm",
    "percent %.pgm",
    "glob * ? [a] ~.pgm",
    "shell & > < ! ^ = (x).pgm",
    "comma ,.pgm",
    "two  spaces.pgm",
    "unpaired [ bracket.pgm",
    "a folder that ends in a space /logo.pgm",
    "\u00e9t\u00e9.pgm",
]
# What one of them names if read as an expression: an image never to be embedded.
DECOYS = ["genex Linux >.pgm"]
# Paths that no build file can name: each stops the configure step with a message naming it.
REFUSED = [
    "semi;colon.pgm",
    "genex $<0:x>y.pgm",
    "colon a:b.pgm",
    "pipe |.pgm",
    "back\\slash.pgm",
    "line\nfeed.pgm",
    "tab\t.pgm",
    "delete \x7f.pgm",
    "archive(member)",
    "trail.pgm ",
]


def bracket(text):
    """The text as a CMake bracket argument, which holds any text as it stands."""
    return "[==[" + text + "]==]"


PROJECT = """cmake_minimum_required(VERSION 3.25)
project(images LANGUAGES C)
find_package(pgmembed REQUIRED)
add_executable(show show.c)
"""


class AddImage(testlib.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir, cls.prefix = install_in_scratch(BUILD, "add-image")
        cls.ninja = shutil.which("ninja") is not None

    @classmethod
    def tearDownClass(cls):
        remove(cls.dir)

    def generators(self, wanted=GENERATORS):
        """The generators of wanted that can be used here."""
        for generator in wanted:
            if generator == "Ninja" and not self.ninja:
                with self.subTest(generator=generator):  # CI must build with both
                    missing("ninja")
                continue
            yield generator

    def configure(self, src, build, generator="Unix Makefiles"):
        rc, out = cmake("-S", src, "-B", build, "-G", generator,
                        f"-DCMAKE_PREFIX_PATH={self.prefix}")
        return rc, " ".join(out.split())

    def folders(self, name, generator):
        """The source and build folders of the project name for the generator."""
        top = os.path.join(self.dir, name + "-" + generator.replace(" ", "-"))
        return os.path.join(top, "src"), os.path.join(top, "build")

    def configured(self, name, files, generator):
        """Writes the files (name: data) of the project name in its folder for the generator and
        configures it: returns its source and build folders."""
        src, build = self.folders(name, generator)
        for file, data in files.items():
            write(os.path.join(src, file), data)
        self.reconfigure(src, build, generator)
        return src, build

    def reconfigure(self, src, build, generator, text=None):
        """Configures again, after writing the project's CMakeLists.txt anew if text is given."""
        if text is not None:
            write(os.path.join(src, "CMakeLists.txt"), text)
        rc, out = self.configure(src, build, generator)
        self.assertEqual(rc, 0, out)

    def build(self, build, *args):
        rc, out = cmake("--build", build, "-j", "6", *args)
        self.assertEqual(rc, 0, out)

    def run_program(self, program):
        return output(program, timeout=60)

    def test_default_names(self):
        # The function, given images of every name in one target, makes the files of the names
        # that the table gives, and the program that includes them prints each image.
        src = os.path.join(self.dir, "names", "src")
        build = os.path.join(self.dir, "names", "build")
        text, expected, names = PROJECT, b"", []
        for seed, (file, name) in enumerate(DEFAULT_NAMES):
            if not name:
                continue
            data, printed = image(2, 2, seed)
            write(os.path.join(src, "images", file), data)
            text += f"pgmembed_add_image(show {bracket('images/' + file)})\n"
            expected += printed
            names.append(name)
        write(os.path.join(src, "CMakeLists.txt"), text)
        write(os.path.join(src, "show.c"), show_program([n + ".h" for n in names], names))
        rc, out = self.configure(src, build)
        self.assertEqual(rc, 0, out)
        self.build(build)
        self.assertEqual(self.run_program(os.path.join(build, "show")), expected)
        self.assertEqual(sorted(os.listdir(os.path.join(build, "pgmembed", "show"))),
                         sorted(n + e for n in names for e in [".c", ".h"]))

        for file, name in DEFAULT_NAMES:
            if name:
                continue
            with self.subTest(file=file):
                out = self.refused("refused-name", bracket(file))
                self.assertIn(f'no name can be made from "{file}"; give one with NAME', out)

    @cases(GENERATORS, key=lambda generator: generator)
    def test_paths_that_a_build_file_could_misread(self, generators):
        """Each path embeds that very file, and an edit of it is embedded again. Among them lies
        an image in the function's own output folder, where it once made its copy."""
        for generator in self.generators(generators):
            with self.subTest(generator=generator):
                src, build = self.folders("paths", generator)
                in_output_folder = os.path.join(build, "pgmembed", "show", "logo.pgm")
                images = [os.path.join(src, "images", p) for p in PATHS] + [in_output_folder]
                names = [f"p{i}" for i in range(len(PATHS))] + ["logo"]
                text = PROJECT + "".join(f"pgmembed_add_image(show {bracket('images/' + p)} "
                                         f"NAME p{i})\n" for i, p in enumerate(PATHS))
                text += "pgmembed_add_image(show ${CMAKE_CURRENT_BINARY_DIR}/pgmembed/show/logo.pgm)\n"
                write(os.path.join(src, "CMakeLists.txt"), text)
                write(os.path.join(src, "show.c"), show_program([n + ".h" for n in names], names))

                for round in range(2):
                    expected = b""
                    for i, path in enumerate(images):
                        data, printed = image(3, 1, 40 * round + i)
                        write(path, data)
                        expected += printed
                    if round == 0:
                        # Left as they are in the second round, where only the images change.
                        for i, decoy in enumerate(DECOYS):
                            write(os.path.join(src, "images", decoy), image(3, 1, 30 + i)[0])
                        rc, out = self.configure(src, build, generator)
                        self.assertEqual(rc, 0, out)
                    self.build(build)
                    self.assertEqual(self.run_program(os.path.join(build, "show")), expected,
                                     f"round {round}")
                    # The image in the output folder is still there, as it was written.
                    with open(in_output_folder, "rb") as f:
                        self.assertEqual(f.read(), image(3, 1, 40 * round + len(PATHS))[0])

    def refused(self, folder, image):
        """Configures a project that adds image, which must fail; returns what configure said."""
        src = os.path.join(self.dir, folder, "src")
        write(os.path.join(src, "CMakeLists.txt"), PROJECT + f"pgmembed_add_image(show {image})\n")
        write(os.path.join(src, "show.c"), "int main(void) { return 0; }\n")
        rc, out = self.configure(src, os.path.join(src, "build"))
        self.assertNotEqual(rc, 0, out)
        return out

    def test_paths_that_no_build_file_can_name(self):
        for path in REFUSED:
            with self.subTest(path=path):
                out = self.refused("refused-path", bracket("images/" + path))
                src = os.path.join(self.dir, "refused-path", "src")
                # CMake reads a '\\' as a '/', so the message names the path as given.
                named = "images/" + path if "\\" in path else os.path.join(src, "images", path)
                self.assertIn(" ".join(f'the path "{named}" holds'.split()), out)
                self.assertIn("which a build file cannot name", out)

    @cases(GENERATORS, key=lambda generator: generator)
    def test_a_library_hands_a_read_only_image_to_a_program(self, generators):
        """PUBLIC gives a linking target the header, from a clean build, and the library stays
        installable; CONST makes the array read-only; an image without PUBLIC stays the
        library's own."""
        logo, logo_printed = image(8, 8, 1)
        title, title_printed = image(5, 3, 2)
        files = {
            "logo.pgm": logo,
            "title.pgm": title,
            "CMakeLists.txt": """cmake_minimum_required(VERSION 3.25)
project(library LANGUAGES C)
find_package(pgmembed REQUIRED)
add_library(images STATIC images.c)
pgmembed_add_image(images logo.pgm PUBLIC CONST)
pgmembed_add_image(images title.pgm)
install(TARGETS images EXPORT images ARCHIVE DESTINATION lib)
install(EXPORT images DESTINATION lib/cmake/images)
add_executable(show show.c)
target_link_libraries(show PRIVATE images)
# Neither of these may compile.
add_executable(sees_private EXCLUDE_FROM_ALL sees_private.c)
target_link_libraries(sees_private PRIVATE images)
add_executable(writes_const EXCLUDE_FROM_ALL writes_const.c)
target_link_libraries(writes_const PRIVATE images)
""",
            "images.c": '#include "title.h"\n\n'
                        "const struct pgmdata *title(void)\n{\n\treturn &titlepgm;\n}\n",
            "show.c": """#include <stdio.h>

#include "logo.h"

const struct pgmdata *title(void);

int main(void)
{
	const struct pgmdata *t = title();
	printf("%d %d\\n", logopgm.width, logopgm.height);
	fwrite(logodata, 1, sizeof logodata, stdout);
	printf("%d %d\\n", t->width, t->height);
	fwrite(t->data, 1, (size_t)t->width * (size_t)t->height, stdout);
	return 0;
}
""",
            "sees_private.c": '#include "title.h"\n\nint main(void)\n{\n\treturn titlepgm.width;\n}\n',
            "writes_const.c": '#include "logo.h"\n\nint main(void)\n{\n\tlogodata[0] = 1;\n\treturn 0;\n}\n',
        }
        for generator in self.generators(generators):
            with self.subTest(generator=generator):
                src, build = self.configured("library", files, generator)
                if generator == "Ninja":
                    # One object at a time from clean: only the build graph can have made the
                    # header it includes, of its own target, then of the library it links.
                    self.build(build, "--target", "CMakeFiles/images.dir/images.c.o")
                    self.build(build, "--target", "clean")
                    self.assertFalse(os.path.exists(os.path.join(build, "pgmembed", "images", "public",
                                                                 "logo.h")))
                    self.build(build, "--target", "CMakeFiles/show.dir/show.c.o")
                    self.build(build, "--target", "clean")
                self.build(build)
                self.assertEqual(self.run_program(os.path.join(build, "show")),
                                 logo_printed + title_printed)
                # A new size is in the header, and what includes it is compiled again.
                smaller, smaller_printed = image(4, 2, 3)
                write(os.path.join(src, "logo.pgm"), smaller)
                self.build(build)
                self.assertEqual(self.run_program(os.path.join(build, "show")),
                                 smaller_printed + title_printed)
                for target, message in [("sees_private", "title.h"), ("writes_const", "read-only")]:
                    rc, out = cmake("--build", build, "--target", target)
                    self.assertNotEqual(rc, 0, out)
                    self.assertIn(message, out, target)

                # Without CONST, the files are made again, whatever the generator, and the array
                # may be written.
                self.reconfigure(src, build, generator,
                                 files["CMakeLists.txt"].replace(" PUBLIC CONST)", " PUBLIC)"))
                self.build(build, "--target", "writes_const")

    @cases(GENERATORS, key=lambda generator: generator)
    def test_strings_for_a_cxx_program(self, generators):
        """STRINGS gives a file that only C may compile: the function has it compiled as C, even
        in a project that makes that file C++, and a C++ program reads the images through the
        headers. Without STRINGS the files are made again in the plain form."""
        logo, logo_printed = image(40, 3, 4)  # four lines of 32 samples, the last of 24
        title, title_printed = image(1, 1, 5)
        files = {
            "logo.pgm": logo,
            "title.pgm": title,
            "CMakeLists.txt": """cmake_minimum_required(VERSION 3.25)
project(strings LANGUAGES C CXX)
find_package(pgmembed REQUIRED)
add_executable(show show.cpp)
# This project compiles its C files as C++.
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/pgmembed/show/logo.c PROPERTIES
    LANGUAGE CXX)
pgmembed_add_image(show logo.pgm STRINGS)
pgmembed_add_image(show title.pgm CONST STRINGS)
""",
            "show.cpp": """#include <cstdio>

#include "logo.h"
#include "title.h"

int main()
{
	std::printf("%d %d\\n", logopgm.width, logopgm.height);
	std::fwrite(logodata, 1, sizeof logodata, stdout);
	std::printf("%d %d\\n", titlepgm.width, titlepgm.height);
	std::fwrite(titledata, 1, sizeof titledata, stdout);
}
""",
        }
        for generator in self.generators(generators):
            with self.subTest(generator=generator):
                src, build = self.configured("strings", files, generator)
                self.build(build)
                self.assertEqual(self.run_program(os.path.join(build, "show")),
                                 logo_printed + title_printed)
                generated = os.path.join(build, "pgmembed", "show", "logo.c")
                with open(generated, "rb") as f:
                    self.assertIn(b"unsigned char logodata[120] =\n\t\"", f.read())

                # The plain form, which C++ may compile too.
                self.reconfigure(src, build, generator,
                                 files["CMakeLists.txt"].replace(" STRINGS)", ")"))
                self.build(build)
                with open(generated, "rb") as f:
                    self.assertIn(b"unsigned char logodata[120] = {\n\t0x", f.read())
                self.assertEqual(self.run_program(os.path.join(build, "show")),
                                 logo_printed + title_printed)

    @cases(GENERATORS, key=lambda generator: generator)
    def test_strings_in_a_project_of_cxx_alone(self, generators):
        """Where C is not enabled, STRINGS gives the C++ form, compiled as C++: here from a static
        library, with LTO, to a program that uses the array alone, which g++ links only with
        the image's file compiled without LTO."""
        logo, logo_printed = image(40, 3, 4)
        files = {
            "logo.pgm": logo,
            "CMakeLists.txt": """cmake_minimum_required(VERSION 3.25)
project(cxxonly LANGUAGES CXX)
find_package(pgmembed REQUIRED)
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
add_library(images STATIC)
pgmembed_add_image(images logo.pgm STRINGS PUBLIC)
add_executable(show show.cpp)
target_link_libraries(show PRIVATE images)
""",
            "show.cpp": """#include <cstdio>

#include "logo.h"

int main()
{
	std::printf("%d %d\\n", PGMEMBED_logo_WIDTH, PGMEMBED_logo_HEIGHT);
	std::fwrite(logodata, 1, sizeof logodata, stdout);
}
""",
        }
        for generator in self.generators(generators):
            with self.subTest(generator=generator):
                src, build = self.configured("cxx-strings", files, generator)
                self.build(build)
                self.assertEqual(self.run_program(os.path.join(build, "show")), logo_printed)
                generated = os.path.join(build, "pgmembed", "images", "public", "logo.c")
                with open(generated, "rb") as f:
                    self.assertIn(b"\n__asm__(\n", f.read())

    def test_shared_libraries_that_hide_their_symbols(self):
        """Two shared libraries, each of which embeds an image as logo and sets the visibility
        preset of the file's language to hidden after the call, and returns its image's first byte: a program that
        links both prints "AB" in every form, the C++ form (STRINGS where C is not enabled)
        hidden by the PGMEMBED_HIDDEN that the function defines for it. Configure takes the two
        images of one name for no clash there, and for one where the presets are default."""
        pair = """function(pair form)
    foreach(lib a b)
        add_library(${lib}${form} SHARED lib.SUFFIX)
        target_compile_definitions(${lib}${form} PRIVATE FIRST=${lib}${form}_first)
        pgmembed_add_image(${lib}${form} ${lib}/logo.pgm NAME logo ${ARGN})
        set_target_properties(${lib}${form} PROPERTIES LANGUAGE_VISIBILITY_PRESET hidden)
    endforeach()
    add_executable(show${form} main.SUFFIX)
    target_compile_definitions(show${form} PRIVATE A=a${form}_first B=b${form}_first)
    target_link_libraries(show${form} PRIVATE a${form} b${form})
endfunction()
"""
        library = """#include "logo.h"
#ifdef __cplusplus
extern "C"
#endif
__attribute__((visibility("default"))) int FIRST(void);
int FIRST(void) { return logopgm.data[0]; }
"""
        main = """#include <stdio.h>
#ifdef __cplusplus
extern "C" {
#endif
int A(void);
int B(void);
#ifdef __cplusplus
}
#endif
int main(void)
{
	printf("%c%c\\n", A(), B());
	return 0;
}
"""
        projects = [("C", "c", [("plain", ""), ("const", "CONST"), ("strings", "STRINGS")]),
                    ("CXX", "cpp", [("cxx", "STRINGS"), ("cxxconst", "STRINGS CONST")])]
        for languages, suffix, forms in projects:
            with self.subTest(languages=languages):
                files = {
                    "a/logo.pgm": b"P5\n4 1\n255\nAxyz", "b/logo.pgm": b"P5\n4 1\n255\nBxyz",
                    f"lib.{suffix}": library, f"main.{suffix}": main,
                    "CMakeLists.txt": "cmake_minimum_required(VERSION 3.25)\n"
                    f"project(hidden LANGUAGES {languages})\nfind_package(pgmembed REQUIRED)\n"
                    + pair.replace("SUFFIX", suffix).replace("LANGUAGE", languages)
                    + "".join(f"pair({form} {args})\n" for form, args in forms)}
                src, build = self.configured("hidden-" + languages, files, "Unix Makefiles")
                self.build(build)
                for form, _ in forms:
                    with self.subTest(form=form):
                        self.assertEqual(self.run_program(os.path.join(build, "show" + form)),
                                         b"AB\n")
                if languages == "CXX":
                    generated = os.path.join(build, "pgmembed", "acxx", "logo.c")
                    with open(generated, "rb") as f:
                        self.assertIn(b"\n__asm__(\n", f.read())
                # Libraries that export their symbols still clash in the program.
                write(os.path.join(src, "CMakeLists.txt"),
                      files["CMakeLists.txt"].replace(" hidden", " default"))
                rc, out = self.configure(src, build)
                self.assertNotEqual(rc, 0, out)
                self.assertIn('in target "a%s" and ' % forms[0][0], out)

    def test_the_plain_form_in_a_project_without_c(self):
        """Without STRINGS, a project without C is told at configure time that the plain form
        needs C."""
        src = os.path.join(self.dir, "plain-no-c", "src")
        write(os.path.join(src, "CMakeLists.txt"),
              "cmake_minimum_required(VERSION 3.25)\nproject(noc LANGUAGES CXX)\n"
              "find_package(pgmembed REQUIRED)\nadd_executable(show show.cpp)\n"
              "pgmembed_add_image(show logo.pgm PUBLIC)\n")
        write(os.path.join(src, "show.cpp"), "int main() {}\n")
        write(os.path.join(src, "logo.pgm"), image(40, 3, 4)[0])
        rc, out = self.configure(src, os.path.join(src, "build"))
        self.assertNotEqual(rc, 0, out)
        self.assertIn("pgmembed_add_image: without STRINGS, the image becomes a C source file, "
                      "and C is not enabled in this project: give the keyword STRINGS, which "
                      "makes the C++ form (pgmembed's --cxx-strings), or add C to the LANGUAGES "
                      "of project(), or call enable_language(C)", out)

    # The seven steps below, for each generator, in three entries that share a step with the
    # next, so that each change from one step to the next is still made.
    @cases([(generator, first, last) for generator in GENERATORS
            for first, last in [(0, 3), (2, 5), (4, 7)]],
           key=lambda part: f"{part[0]} steps {part[1]} to {part[2] - 1}")
    def test_no_file_of_an_earlier_configure_stays(self, parts):
        """After any change of a call, no file that the function made for it before is left where
        a compiler finds it: the files that the new call makes differently are gone as soon as
        configure ends, before the build remakes them, and the build embeds the new image. A
        header left in public/ would be found first, ahead of the private folder, and declare
        the old size."""
        images = os.path.join("images", "logo.pgm")
        # What is given to the function for logo, the name it makes, the image's path and size.
        steps = [
            ("PUBLIC CONST", "logo", images, (8, 8)),
            ("", "logo", images, (2, 2)),  # PUBLIC dropped, and a smaller image
            ("PUBLIC", "logo", images, (3, 3)),  # PUBLIC again, and a larger one
            ("PUBLIC CONST", "logo", images, (3, 3)),  # CONST only
            ("PUBLIC CONST NAME splash", "splash", images, (3, 2)),
            ("PUBLIC CONST NAME splash", "splash", os.path.join("other", "logo.pgm"), (2, 3)),
            (None, None, None, None),  # the call is gone
        ]
        library = """#include <stdio.h>

#ifdef PREFIX
#define STRING2(x) #x
#define STRING(x) STRING2(x)
#define CAT2(a, b) a##b
#define CAT(a, b) CAT2(a, b)
#include STRING(PREFIX.h)
#endif
#include "title.h"

void show(void)
{
#ifdef PREFIX
	printf("%d %d\\n", CAT(PREFIX, pgm).width, CAT(PREFIX, pgm).height);
	fwrite(CAT(PREFIX, data), 1, sizeof CAT(PREFIX, data), stdout);
#endif
	printf("%d %d\\n", titlepgm.width, titlepgm.height);
}
"""
        title = image(1, 1, 9)
        [(generator, first, last)] = parts
        for generator in self.generators([generator]):
            with self.subTest(generator=generator):
                src, build = self.folders("stale", generator)
                write(os.path.join(src, "title.pgm"), title[0])
                write(os.path.join(src, "icons.c"), library)
                write(os.path.join(src, "show.c"), "void show(void);\n\n"
                      "int main(void)\n{\n\tshow();\n\treturn 0;\n}\n")
                earlier = set()
                for seed, (options, name, path, size) in list(enumerate(steps))[first:last]:
                    text = ("cmake_minimum_required(VERSION 3.25)\nproject(stale LANGUAGES C)\n"
                            "find_package(pgmembed REQUIRED)\nadd_library(icons STATIC icons.c)\n"
                            "pgmembed_add_image(icons title.pgm PUBLIC)\n")
                    expected = b""
                    made = {os.path.join("icons", "public", "title" + e) for e in [".c", ".h"]}
                    if options is not None:
                        data, expected = image(*size, seed)
                        write(os.path.join(src, path), data)
                        text += (f"pgmembed_add_image(icons {path} {options})\n"
                                 f"target_compile_definitions(icons PRIVATE PREFIX={name})\n")
                        folder = ["icons", "public"] if "PUBLIC" in options else ["icons"]
                        made |= {os.path.join(*folder, name + e) for e in [".c", ".h"]}
                    text += "add_executable(show show.c)\ntarget_link_libraries(show PRIVATE icons)\n"
                    self.reconfigure(src, build, generator, text)
                    present = {os.path.relpath(os.path.join(d, f), os.path.join(build, "pgmembed"))
                               for d, _, files in os.walk(os.path.join(build, "pgmembed"))
                               for f in files}
                    # Only title's files are made by the same call as before.
                    self.assertEqual(present, made & earlier & {os.path.join("icons", "public", "title" + e)
                                                                for e in [".c", ".h"]}
                                     if seed > first else set(), f"step {seed}: {options}")
                    self.build(build)
                    self.assertEqual(self.run_program(os.path.join(build, "show")),
                                     expected + title[1][:4], f"step {seed}: {options}")
                    earlier = made

                if last < len(steps):
                    continue
                # A file made before that is now an image stays (configure only: it is C).
                made_before = os.path.join(build, "pgmembed", "icons", "public", "title.c")
                self.reconfigure(
                    src, build, generator,
                    "cmake_minimum_required(VERSION 3.25)\nproject(stale LANGUAGES C)\n"
                    "find_package(pgmembed REQUIRED)\nadd_library(icons STATIC icons.c)\n"
                    f"pgmembed_add_image(icons {bracket(made_before)} NAME was_made)\n")
                self.assertTrue(os.path.exists(made_before))
                self.assertFalse(os.path.exists(made_before[:-1] + "h"))

    def listing(self, build, target):
        """The files of the target's folders under <build>/pgmembed, relative to it."""
        top = os.path.join(build, "pgmembed", target)
        return sorted(os.path.relpath(os.path.join(d, f), top)
                      for d, _, files in os.walk(top) for f in files)

    def test_no_file_outside_the_functions_folders(self):
        """Neither the build step nor configure makes or removes a file outside the function's
        own folders: a target named "." or "..", whose folder would be the build folder itself,
        is refused in an in-source build, and the user's files of the names it would make stay."""
        for target in [".", ".."]:
            with self.subTest(target=target):
                src = os.path.join(self.dir, "in-source-" + target.replace(".", "dot"))
                mine = {"app.c": "int main(void) { return 0; }\n", "app.h": "/* mine */\n",
                        os.path.join("pgmembed", "app.c"): "/* mine too */\n"}
                for file, text in mine.items():
                    write(os.path.join(src, file), text)
                write(os.path.join(src, "app.pgm"), image(2, 2, 1)[0])
                write(os.path.join(src, "CMakeLists.txt"),
                      PROJECT.replace("show show.c", f"{target} app.c") +
                      f"pgmembed_add_image({target} app.pgm)\n")
                rc, out = self.configure(src, src)
                self.assertNotEqual(rc, 0, out)
                self.assertIn(f'the files of target "{target}" would lie outside the folder', out)
                for file, text in mine.items():
                    with open(os.path.join(src, file)) as f:
                        self.assertEqual(f.read(), text, file)

        # A record of made files from an earlier version, or written by hand, that names other
        # files: configure removes none of them.
        src = os.path.join(self.dir, "in-source-record")
        mine = {"app.c": "int main(void) { return 0; }\n", "app.h": "/* mine */\n",
                os.path.join("pgmembed", "app", "notes.txt"): "/* mine too */\n"}
        for file, text in mine.items():
            write(os.path.join(src, file), text)
        write(os.path.join(src, "CMakeFiles", "pgmembed", "outputs.txt"),
              "".join(os.path.join(src, *p) + "\n" for p in
                      [["pgmembed", "..", "app.c"], ["app.h"], ["pgmembed", "app", "notes.txt"]]))
        write(os.path.join(src, "app.pgm"), image(2, 2, 1)[0])
        write(os.path.join(src, "CMakeLists.txt"),
              PROJECT.replace("show show.c", "app app.c") + "pgmembed_add_image(app app.pgm)\n")
        rc, out = self.configure(src, src)
        self.assertEqual(rc, 0, out)
        for file, text in mine.items():
            with open(os.path.join(src, file)) as f:
                self.assertEqual(f.read(), text, file)

    def test_a_build_folder_that_no_cmake_list_can_hold(self):
        """In a build folder whose path holds an unpaired '[', which joins the items of any CMake
        list that holds it, the files are made under their own names, and after NAME Logo replaces
        logo only the new pair is left."""
        if not self.ninja:  # Makefiles of CMake 3.25 build no generated source in such a folder
            missing("ninja")
        src, build = self.folders("bracket", "Ninja")
        build = build + "[x"
        write(os.path.join(src, "logo.pgm"), image(2, 2, 3)[0])
        for name, given in [("logo", ""), ("Logo", " NAME Logo")]:
            with self.subTest(name=name):
                write(os.path.join(src, "show.c"), show_program([name + ".h"], [name]))
                self.reconfigure(src, build, "Ninja",
                                 PROJECT + f"pgmembed_add_image(show logo.pgm{given})\n")
                self.build(build)
                self.assertEqual(self.run_program(os.path.join(build, "show")), image(2, 2, 3)[1])
                self.assertEqual(self.listing(build, "show"), [name + ".c", name + ".h"])

    def test_the_stale_files_go_whenever_the_package_is_loaded(self):
        """The files of a call are removed when a configure has no call left, and when the
        package is loaded in a folder below the one of the calls (found there GLOBAL)."""
        data, printed = image(2, 2, 4)
        found_below = "add_subdirectory(tools)\n"
        for layout, top in [("top", PROJECT), ("below", PROJECT.replace(
                "find_package(pgmembed REQUIRED)\n", found_below))]:
            with self.subTest(layout=layout):
                src, build = self.folders("stale-" + layout, "Unix Makefiles")
                write(os.path.join(src, "tools", "CMakeLists.txt"),
                      "find_package(pgmembed REQUIRED GLOBAL)\n")
                write(os.path.join(src, "logo.pgm"), data)
                for name, call in [("logo", "pgmembed_add_image(show logo.pgm)\n"),
                                   ("splash", "pgmembed_add_image(show logo.pgm NAME splash)\n"),
                                   (None, "")]:
                    write(os.path.join(src, "show.c"), show_program([name + ".h"], [name]) if name
                          else "int main(void) { return 0; }\n")
                    self.reconfigure(src, build, "Unix Makefiles", top + call)
                    self.assertEqual(self.listing(build, "show"), [], name)
                    self.build(build)
                    self.assertEqual(self.run_program(os.path.join(build, "show")),
                                     printed if name else b"", name)

    def test_a_call_below_the_targets_folder(self):
        """A call in a folder that the target's folder adds builds with each generator, PUBLIC
        for a program that links the library too."""
        logo, logo_printed = image(3, 2, 6)
        for generator in self.generators():
            with self.subTest(generator=generator):
                src, build = self.configured("below", {
                    "logo.pgm": logo,
                    "CMakeLists.txt": PROJECT.replace("add_executable(show show.c)\n", "") +
                    "add_library(icons STATIC icons.c)\nadd_executable(show show.c)\n"
                    "target_link_libraries(show PRIVATE icons)\nadd_subdirectory(images)\n",
                    "images/CMakeLists.txt": "pgmembed_add_image(icons ../logo.pgm PUBLIC)\n",
                    "icons.c": '#include "logo.h"\n\n'
                               "int icons(void)\n{\n\treturn logodata[0];\n}\n",
                    "show.c": show_program(["logo.h"], ["logo"]),
                }, generator)
                self.build(build)
                self.assertEqual(self.run_program(os.path.join(build, "show")), logo_printed)

    def test_one_name_in_two_targets(self):
        """Two targets of one name, which no program links both, configure with no word; where
        a generator expression hides the links, configure warns and says to give NAME."""
        links = "target_link_libraries(show PRIVATE {})\n"
        for case, link, warned in [("apart", "", False),
                                   ("hidden", links.format("$<$<CONFIG:Debug>:icons>"), True)]:
            with self.subTest(case=case):
                src = os.path.join(self.dir, "one-name-" + case)
                write(os.path.join(src, "a", "logo.pgm"), image(2, 2, 1)[0])
                write(os.path.join(src, "b", "logo.pgm"), image(2, 2, 2)[0])
                write(os.path.join(src, "show.c"), "int main(void) { return 0; }\n")
                write(os.path.join(src, "CMakeLists.txt"), PROJECT +
                      "add_library(icons STATIC show.c)\npgmembed_add_image(icons a/logo.pgm)\n"
                      "pgmembed_add_image(show b/logo.pgm)\n" + link)
                rc, out = self.configure(src, os.path.join(src, "build"))
                self.assertEqual(rc, 0, out)
                self.assertEqual('targets "icons", "show" each embed an image as logodata and '
                                 "logopgm, and a generator expression among the links hides "
                                 "whether one program links two of them" in out, warned, out)
                self.assertEqual("give each image its own name with NAME" in out, warned, out)

    @cases(GENERATORS, key=lambda generator: generator)
    def test_a_run_that_fails_part_way_leaves_no_output(self, generators):
        """A pgmembed that writes the C file whole and the header cut short, then fails, as on a
        full disk, leaves neither file where a compiler or a later build would take it for done;
        so does a header that cannot be moved into place, whose C file stays out too, since make
        counts the step as done once the C file is there: each build tries again, until a working
        pgmembed makes both."""
        prefix = os.path.join(self.dir, "prefix-failing")
        shutil.copytree(self.prefix, prefix)
        program = os.path.join(prefix, "bin", "pgmembed")
        os.rename(program, program + ".real")
        # pgmembed --name logo --header logo.h <image> logo.c, run in the private folder
        # <build>/CMakeFiles/pgmembed/show; what each leaves in <build>/pgmembed/show.
        failures = [
            ("cut short", 'printf "unsigned char logodata[4] = {1, 2, 3, 4};\\n" > "$6"\n'
                          'printf "extern unsigned char logodata[" > "$4"\nexit 1\n', []),
            ("header in the way",
             f'"{program}.real" "$@" || exit\nmkdir -p ../../../pgmembed/show/logo.h/in-the-way\n',
             ["logo.h"]),
        ]
        data, printed = image(2, 2, 5)
        for (failure, script, left), generator in itertools.product(
                failures, self.generators(generators)):
            with self.subTest(failure=failure, generator=generator):
                with open(program, "w") as f:
                    f.write("#!/bin/sh\n" + script)
                os.chmod(program, 0o755)
                src, build = self.folders("part-way-" + failure.replace(" ", "-"), generator)
                write(os.path.join(src, "logo.pgm"), data)
                write(os.path.join(src, "show.c"), show_program(["logo.h"], ["logo"]))
                write(os.path.join(src, "CMakeLists.txt"),
                      PROJECT + "pgmembed_add_image(show logo.pgm)\n")
                rc, out = cmake("-S", src, "-B", build, "-G", generator,
                                f"-DCMAKE_PREFIX_PATH={prefix}")
                self.assertEqual(rc, 0, out)
                for attempt in range(2):
                    rc, out = cmake("--build", build)
                    self.assertNotEqual(rc, 0, out)
                    self.assertIn("Embedding", out, attempt)
                    self.assertEqual(os.listdir(os.path.join(build, "pgmembed", "show")), left,
                                     attempt)
                remove(os.path.join(build, "pgmembed", "show", "logo.h"))
                shutil.copy2(program + ".real", program + ".new")
                os.replace(program + ".new", program)
                self.build(build)
                self.assertEqual(self.run_program(os.path.join(build, "show")), printed)

    def test_align_and_section_reach_pgmembed(self):
        """ALIGN and SECTION place the array in the program; a changed value makes the files
        again, and a bad one fails the build with pgmembed's own message."""
        src = os.path.join(self.dir, "placed", "src")
        build = os.path.join(self.dir, "placed", "build")
        data, printed = image(5, 3, 4)  # 15 bytes
        write(os.path.join(src, "logo.pgm"), data)
        write(os.path.join(src, "show.c"), show_program(["logo.h"], ["logo"]))
        for align, section in [("64", ".img"), ("256", "img_flash")]:
            with self.subTest(align=align, section=section):
                write(os.path.join(src, "CMakeLists.txt"), PROJECT +
                      f"pgmembed_add_image(show logo.pgm CONST ALIGN {align} SECTION {section})\n")
                rc, out = self.configure(src, build)
                self.assertEqual(rc, 0, out)
                self.build(build)
                program = os.path.join(build, "show")
                self.assertEqual(self.run_program(program), printed)
                symbols = subprocess.run(["objdump", "-t", program], check=True, text=True,
                                         capture_output=True, timeout=60).stdout
                found = re.search(r"^([0-9a-f]+) g +O (\S+)\s+[0-9a-f]+ +logodata$", symbols, re.M)
                self.assertIsNotNone(found, symbols)
                self.assertEqual(found.group(2), section)
                self.assertEqual(int(found.group(1), 16) % int(align), 0, found.group(1))
        # Each value reaches pgmembed as one argument, whatever it holds, and pgmembed's own rule
        # refuses it: none adds an option.
        for given, message in [
            ("ALIGN 3", 'alignment "3" is not a power of two'),
            ("ALIGN 0", 'alignment "0" is not a power of two'),
            ('ALIGN "8\\n--strings"', 'alignment "8\n--strings" is not a power of two'),
            ('SECTION "img;--const"', 'section "img;--const" is not ASCII letters'),
            ('SECTION "x\\\\"', 'section "x\\" is not ASCII letters'),
            ('SECTION "a\\${HOME}"', 'section "a${HOME}" is not ASCII letters'),
            ('SECTION ""', 'option "--section" needs a value'),
        ]:
            with self.subTest(given=given):
                write(os.path.join(src, "CMakeLists.txt"),
                      PROJECT + f"pgmembed_add_image(show logo.pgm {given})\n")
                rc, out = self.configure(src, build)
                self.assertEqual(rc, 0, out)
                rc, out = cmake("--build", build)
                self.assertNotEqual(rc, 0, out)
                self.assertIn(message, out)
                self.assertEqual(os.listdir(os.path.join(build, "pgmembed", "show")), [])

    def test_every_checkout_makes_the_same_files(self):
        """Checkouts of one tree in other folders, one of them built inside its source folder,
        make the same files byte for byte: the comments name each image by its path below the
        top source folder, an image made in the build tree below the top build folder, and an
        image outside both by its absolute path. A failure still names the image's own path."""
        outside = os.path.join(self.dir, "shared images", "outside.pgm")
        write(outside, image(2, 1, 3)[0])
        # The image, how the call names it, and how the comments name it.
        images = [
            ("assets/logo.pgm", "assets/logo.pgm", "assets/logo.pgm"),
            ("made", "${CMAKE_BINARY_DIR}/gen/made.pgm", "gen/made.pgm"),
            ("outside", outside, outside),
        ]
        text = PROJECT + ("configure_file(assets/logo.pgm ${CMAKE_BINARY_DIR}/gen/made.pgm "
                          "COPYONLY)\n")
        for _, given, _ in images:
            name = os.path.basename(given).split(".")[0]
            text += f"pgmembed_add_image(show \"{given}\" NAME {name})\n"
        names = [os.path.basename(given).split(".")[0] for _, given, _ in images]
        data, printed = image(3, 2, 1)
        checkouts = []
        for top, build in [("first", "build"), (os.path.join("second", "deeper"), "out"),
                           ("in-source", os.path.join("src", "build"))]:
            src = os.path.join(self.dir, "checkouts", top, "src")
            write(os.path.join(src, "assets", "logo.pgm"), data)
            write(os.path.join(src, "show.c"), show_program([n + ".h" for n in names], names))
            write(os.path.join(src, "CMakeLists.txt"), text)
            build = os.path.join(self.dir, "checkouts", top, build)
            self.reconfigure(src, build, "Unix Makefiles")
            self.build(build)
            self.assertEqual(self.run_program(os.path.join(build, "show")),
                             printed + printed + image(2, 1, 3)[1])
            checkouts.append((src, build))
        for (_, _, named), name in zip(images, names):
            with self.subTest(image=named):
                files = []
                for src, build in checkouts:
                    files.append([])
                    for ext in [".c", ".h"]:
                        with open(os.path.join(build, "pgmembed", "show", name + ext), "rb") as f:
                            files[-1].append(f.read())
                self.assertEqual(files[1], files[0])
                self.assertEqual(files[2], files[0])
                self.assertTrue(files[0][0].startswith(
                    b'/* %s.c\n *\n * Converted from pgm file "%s"\n'
                    % (name.encode(), named.encode())), files[0][0][:200])
                self.assertIn(b'* Declares what "%s.c" defines, converted from pgm file "%s"\n'
                              % (name.encode(), named.encode()), files[0][1])
        src, build = checkouts[1]
        logo = os.path.join(src, "assets", "logo.pgm")
        write(logo, b"GIF89a, not a pgm\n")
        rc, out = cmake("--build", build)
        self.assertNotEqual(rc, 0, out)
        out = " ".join(out.split())  # as CMake breaks its message's lines
        self.assertIn(f'file "{logo}" is not a pgm', out)
        self.assertIn(f'pgmembed_add_image: pgmembed ended with "1" on "{logo}"', out)

    def test_every_keyword_passes_its_option(self):
        """Each keyword of the function's table, given alone (NAME aside, which every call has),
        passes its option, and a value keyword its value after it, to pgmembed, and nothing
        else: the table drives the parsing and the command line."""
        table, _ = add_image_keywords(self.prefix, os.path.join(self.dir, "keywords"))
        # Whether each option that the table names takes a value.
        takes_value = {option: value is not None for _, value, option in table if option}
        calls = []
        for keyword, value, option in table:
            name = "k_" + keyword.lower()
            given = f"NAME {name}"
            expected = [("--name", f'"{name}"')]
            if keyword != "NAME":
                given += f" {keyword}" + ("" if value is None else " v")
                if option:
                    expected.append((option, None if value is None else '"v"'))
            calls.append((name, given, expected))
        src, build = self.folders("keywords", "Unix Makefiles")
        write(os.path.join(src, "logo.pgm"), image(2, 1, 1)[0])
        write(os.path.join(src, "show.c"), "int main(void) { return 0; }\n")
        self.reconfigure(src, build, "Unix Makefiles", PROJECT + "".join(
            f"pgmembed_add_image(show logo.pgm {given})\n" for _, given, _ in calls))
        for name, given, expected in calls:
            with self.subTest(given=given):
                with open(os.path.join(build, "CMakeFiles", "pgmembed", "show", name + ".args"),
                          encoding="utf-8") as f:
                    lines = f.read().splitlines()[1:]  # after the image's path
                passed = [(line, lines[i + 1] if takes_value[line] else None)
                          for i, line in enumerate(lines) if line in takes_value]
                self.assertEqual(passed, expected, lines)

    def test_scale_reaches_pgmembed(self):
        """SCALE maps a 16-bit image to 0-255; without it the build fails with pgmembed's own
        message, which says what to do."""
        src = os.path.join(self.dir, "scaled", "src")
        build = os.path.join(self.dir, "scaled", "build")
        write(os.path.join(src, "wide.pgm"), b"P5\n3 1\n65535\n\x00\x00\x80\x00\xff\xff")
        write(os.path.join(src, "show.c"), show_program(["wide.h"], ["wide"]))
        write(os.path.join(src, "CMakeLists.txt"),
              PROJECT + "pgmembed_add_image(show wide.pgm SCALE)\n")
        rc, out = self.configure(src, build)
        self.assertEqual(rc, 0, out)
        self.build(build)
        self.assertEqual(self.run_program(os.path.join(build, "show")), b"3 1\n\x00\x80\xff")
        write(os.path.join(src, "CMakeLists.txt"), PROJECT + "pgmembed_add_image(show wide.pgm)\n")
        rc, out = self.configure(src, build)
        self.assertEqual(rc, 0, out)
        rc, out = cmake("--build", build)
        self.assertNotEqual(rc, 0, out)
        self.assertIn("has two-byte samples; --scale or --bits N maps them down", out)


if __name__ == "__main__":
    testlib.main(sys.argv[2:])

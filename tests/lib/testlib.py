"""What the Python tests share: the skip that is a failure in CI, running a command or cmake, an
installed copy of a build, and the images the tests make.

A tool that is missing is a skip that names it; in CI (CI=true), which must run every test, it is a
failure. Every child process has a timeout: a command that hangs fails its test.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

IN_CI = os.environ.get("CI") == "true"
# How long a child may take, the program or a compiler.
TIMEOUT = 120
# How long a cmake configure, build or install may take.
CMAKE_TIMEOUT = 600


def missing(what, hint="tests/tools/install-deps.sh installs it"):
    """Ends the test because what is not installed: a failure in CI, a skip elsewhere."""
    if IN_CI:
        raise AssertionError(f"{what} is not installed ({hint})")
    raise unittest.SkipTest(f"{what} is not installed")


def need(*tools, path=None):
    """The paths of the tools, found on the PATH (or on path); any missing one is missing()."""
    found = {tool: shutil.which(tool, path=path) for tool in tools}
    absent = [tool for tool, where in found.items() if where is None]
    if absent:
        missing(", ".join(absent))
    return found


def run(*args, cwd=None, env=None, timeout=TIMEOUT):
    """Runs the command; returns its status and its output and errors as one text."""
    p = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True, timeout=timeout)
    return p.returncode, p.stdout + p.stderr


def cmake(*args, cwd=None):
    return run("cmake", *args, cwd=cwd, timeout=CMAKE_TIMEOUT)


def output(*args, timeout=TIMEOUT):
    """What the command writes to its standard output, as bytes; it must succeed."""
    return subprocess.run(args, check=True, capture_output=True, timeout=timeout).stdout


def install_in_scratch(build, prefix_of):
    """A new scratch folder (the caller removes it) with the build installed in its prefix/:
    returns (folder, prefix). prefix_of names the folder, as in pgmembed-<prefix_of>-."""
    folder = tempfile.mkdtemp(prefix=f"pgmembed-{prefix_of}-")
    prefix = os.path.join(folder, "prefix")
    rc, out = cmake("--install", build, "--prefix", prefix)
    assert rc == 0, out
    return folder, prefix


# File names of images, each with the name that pgmembed makes of it without --name, and that
# pgmembed_add_image and the README's Makefile make alike ("": none, which the function refuses).
DEFAULT_NAMES = [
    ("logo.pgm", "logo"),
    ("my-img.pgm", "my_img"),
    # The names of the README's Make recipe.
    ("title-screen.pgm", "title_screen"),
    ("icon@2x.pgm", "icon_2x"),
    ("a.b.pgm", "a"),
    ("9lives.pgm", "_9lives"),
    ("Two words.PGM", "Two_words"),
    ("noextension", "noextension"),
    ("a+b,c.pgm", "a_b_c"),
    ("_under_score.pgm", "_under_score"),
    ("\u00e9t\u00e9.pgm", "__t__"),  # two bytes each é
    ("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.pgm", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"),  # the dot 31st
    ("abcdefghijklmnopqrstuvwxyz_3031.pgm", "abcdefghijklmnopqrstuvwxyz_3031"),  # 31 before it
    ("bcdefghijklmnopqrstuvwxyz_303132.pgm", "bcdefghijklmnopqrstuvwxyz_30313"),  # 32
    # A leading digit's '_' counts among the 31 characters.
    ("0123456789012345678901234567890123.pgm", "_012345678901234567890123456789"),
    ("1234567890123456789012345678901.pgm", "_123456789012345678901234567890"),
    ("234567890123456789012345678901.pgm", "_234567890123456789012345678901"),
    ("34567890123456789012345678901.pgm", "_34567890123456789012345678901"),
    (".pgm", ""),
]


def pgm(width, height, raster, header=None):
    """A binary PGM of the raster, with the usual header or the one given."""
    head = header if header is not None else b"P5\n%d %d\n255\n" % (width, height)
    return head + bytes(raster)


def image(width, height, seed):
    """An image whose raster depends on the seed, and what a program that shows it prints:
    "width height", a line feed and the raster."""
    raster = bytes((i * 37 + seed * 101 + 7) % 256 for i in range(width * height))
    return pgm(width, height, raster), b"%d %d\n" % (width, height) + raster


def read_pgm(data):
    """The width, height and raster of a binary PGM of maximum value 255."""
    header = re.match(rb"P5\s+(\d+)\s+(\d+)\s+255\s", data)
    assert header, data[:40]
    return int(header.group(1)), int(header.group(2)), data[header.end():]


def show_program(includes, prefixes, cxx=False, through_struct=False):
    """The source of a C program, or a C++ one, that includes the files and prints, for each
    prefix, its image's "width height", a line feed and the bytes of its array, which it takes
    from the struct's data pointer if through_struct, else by the array's name."""
    std, data = "std::" if cxx else "", "{p}pgm.data" if through_struct else "{p}data"
    text = "".join(f'#include "{name}"\n' for name in includes)
    text += "#include <cstdio>\nint main()\n{\n" if cxx else "#include <stdio.h>\nint main(void)\n{\n"
    for p in prefixes:
        text += (f'\t{std}printf("%d %d\\n", {p}pgm.width, {p}pgm.height);\n'
                 f"\t{std}fwrite({data.format(p=p)}, 1, sizeof {p}data, stdout);\n")
    return text + "\treturn 0;\n}\n"


def write(path, data):
    """Writes bytes, or text, to the path, making its folders."""
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def remove(folder):
    shutil.rmtree(folder, ignore_errors=True)

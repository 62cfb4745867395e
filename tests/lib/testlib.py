"""What the Python tests share: the skip that is a failure in CI, running a command or cmake, an
installed copy of a build, the images the tests make, and the test files' main: each test a ctest
entry of its own.

A tool that is missing is a skip that names it; in CI (CI=true), which must run every test, it is a
failure. A tool that tests/tools/tools.txt does not name is a failure anywhere. Each skip is
written to the file that PGMEMBED_SKIP_LOG names. Every child process has a timeout: a command that
hangs fails its test.
"""

import functools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

IN_CI = os.environ.get("CI") == "true"
# How long a child may take, the program or a compiler.
TIMEOUT = 120
# How long a cmake configure, build or install may take.
CMAKE_TIMEOUT = 600


# The tools a test may ask for, each with the Debian package that holds it.
REGISTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "tools.txt")


@functools.cache
def registry():
    """The registry's names, each with its package."""
    with open(REGISTRY, encoding="utf-8") as f:
        return dict(line.split()[:2] for line in f if line.strip() and not line.startswith("#"))


def registered(*tools):
    """Fails the test, in CI or not, on a tool that tests/tools/tools.txt does not name: every
    tool is installed from there, so a new one installed by hand would be missed on the next
    fresh machine."""
    for tool in tools:
        if tool not in registry():
            raise AssertionError(f"{tool} is not in tests/tools/tools.txt: add it there with the "
                                 "Debian package that holds it")


def missing(*tools):
    """Ends the test because the tools are not installed: a failure in CI, a skip elsewhere."""
    registered(*tools)
    packages = ", ".join(dict.fromkeys(registry()[tool] for tool in tools))
    what = f"{', '.join(tools)} is not installed (package {packages})"
    if IN_CI:
        raise AssertionError(f"{what}; tests/tools/install-deps.sh installs it")
    raise unittest.SkipTest(what)


def need(*tools, path=None):
    """The paths of the tools, found on the PATH (or on path); any missing one is missing()."""
    registered(*tools)
    found = {tool: shutil.which(tool, path=path) for tool in tools}
    absent = [tool for tool, where in found.items() if where is None]
    if absent:
        missing(*absent)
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
    """A new scratch folder (the caller removes it) and the installed build: returns (folder,
    prefix). The prefix is the one that ctest's set-up entry installed once for all the entries
    (PGMEMBED_PREFIX), which no test may change, or else the build installed in folder/prefix.
    prefix_of names the folder, as in pgmembed-<prefix_of>-."""
    folder = tempfile.mkdtemp(prefix=f"pgmembed-{prefix_of}-")
    if os.environ.get("PGMEMBED_PREFIX"):
        return folder, os.environ["PGMEMBED_PREFIX"]
    prefix = os.path.join(folder, "prefix")
    rc, out = cmake("--install", build, "--prefix", prefix)
    assert rc == 0, out
    return folder, prefix


def add_image_keywords(prefix, folder):
    """pgmembed_add_image's table of keywords as the package installed in prefix holds it, read by
    configuring a project in folder, and the usage text that the function must make of it:
    ([(keyword, the name of its value or None, its option or None)], usage)."""
    write(os.path.join(folder, "CMakeLists.txt"),
          "cmake_minimum_required(VERSION 3.25)\nproject(keywords LANGUAGES NONE)\n"
          "find_package(pgmembed REQUIRED)\n"
          "get_property(rows GLOBAL PROPERTY PGMEMBED_KEYWORDS)\n"
          'foreach(row IN LISTS rows)\n    message(STATUS "keyword: ${row}")\nendforeach()\n')
    rc, out = cmake("-S", folder, "-B", os.path.join(folder, "build"),
                    f"-DCMAKE_PREFIX_PATH={prefix}")
    assert rc == 0, out
    table = []
    for row in re.findall(r"^-- keyword: (.*)$", out, re.M):
        keyword, value, option = row.split()
        table.append((keyword, None if value == "-" else value, None if option == "-" else option))
    assert table, out
    usage = "pgmembed_add_image(<target> <image.pgm>" + "".join(
        f" [{keyword}]" if value is None else f" [{keyword} {value}]"
        for keyword, value, _ in table) + ")"
    return table, usage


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


# --- Each test a ctest entry --------------------------------------------------------------------

SKIPPED = 77  # ctest's SKIP_RETURN_CODE


def cases(table, key=lambda row: row[0], slow_row=lambda row: False):
    """Splits a test of a table into one test for each key of its rows (for a compile matrix, the
    compiler; for a table of projects, each project), so that each is a ctest entry of its own:
    the class gets test_<name>_<key>, which is given its rows. A test of rows of which one is
    slow_row is slow (see slow). The class is a testlib.TestCase."""
    def mark(test):
        test.testlib_cases = (table, key, slow_row)
        return test
    return mark


def slow(test):
    """Marks a test that takes too long for the everyday ctest run: its entry is made only with
    PGMEMBED_FULL_TESTS, which tests/run-all.sh turns on."""
    test.testlib_slow = True
    return test


def identifier(key):
    """The key as part of a test's name: g++ is gxx, other signs an underscore."""
    return re.sub(r"\W+", "_", str(key).replace("+", "x")).strip("_")


class TestCase(unittest.TestCase):
    """A test case whose tests of tables (see cases) are split as they are defined."""

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        for name, test in list(vars(cls).items()):
            if not hasattr(test, "testlib_cases"):
                continue
            table, key, slow_row = test.testlib_cases
            delattr(cls, name)
            groups = {}
            for row in table:
                groups.setdefault(identifier(key(row)), []).append(row)
            for suffix, rows in groups.items():
                def one(self, test=test, rows=rows):
                    return test(self, rows)
                functools.update_wrapper(one, test)
                del one.testlib_cases
                if any(map(slow_row, rows)):
                    one.testlib_slow = True
                one.__name__ = one.__qualname__ = f"{name}_{suffix}"
                setattr(cls, one.__name__, one)


def test_names(module):
    """The tests of the module, as Class.test, each with " slow" after it if it is slow."""
    loader = unittest.defaultTestLoader
    names = []
    for class_name, value in sorted(vars(module).items()):
        if isinstance(value, type) and issubclass(value, unittest.TestCase) and \
                value.__module__ == module.__name__:
            for test in loader.getTestCaseNames(value):
                mark = " slow" if getattr(getattr(value, test), "testlib_slow", False) else ""
                names.append(f"{class_name}.{test}{mark}")
    return names


# Where each skip is written, one a line, for tests/run-all.sh to list at the end of the run.
SKIP_LOG = os.environ.get("PGMEMBED_SKIP_LOG")


def log_skip(name, reason):
    """Writes "<file> <test>: <reason>" to the skip log, if there is one. A line is one write to
    a file opened for appending: tests running at once do not mix their lines."""
    if not SKIP_LOG:
        return
    name = name.removeprefix("__main__.")
    line = f"{os.path.basename(sys.argv[0])} {name}: {reason}".replace("\n", " ") + "\n"
    fd = os.open(SKIP_LOG, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, line.encode())
    finally:
        os.close(fd)


def log_skips(skipped):
    """Logs each skip of unittest's result: a whole test, or its subtests skipped for one reason
    (a compiler missing in each of its standards) in one line."""
    groups = {}
    for test, reason in skipped:
        groups.setdefault((getattr(test, "test_case", test).id(), reason), []).append(test)
    for (name, reason), tests in groups.items():
        if len(tests) == 1:
            name = tests[0].id()
        elif all(isinstance(test, unittest.case._SubTest) for test in tests):
            name += f" ({len(tests)} subtests)"
        log_skip(name, reason)


def main(args=None):
    """The main of a test file: runs the tests that args (unittest's options and test names, by
    default the command line's) name, or with --list prints the name of each test, one a line,
    for ctest to make an entry of. Each skip, of a test or of a subtest, goes to the skip log.
    The exit status is SKIPPED when every test that ran was skipped."""
    args = sys.argv[1:] if args is None else list(args)
    module = sys.modules["__main__"]
    if args == ["--list"]:
        print("\n".join(test_names(module)))
        sys.exit(0)
    result = unittest.main(module=module, argv=sys.argv[:1] + args, exit=False).result
    log_skips(result.skipped)
    whole = [test for test, _ in result.skipped if not isinstance(test, unittest.case._SubTest)]
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(whole) == result.testsRun:
        print(f"every test was skipped: exit status {SKIPPED}", file=sys.stderr)
        sys.exit(SKIPPED)
    sys.exit(0)

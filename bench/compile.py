#!/usr/bin/env python3
"""Times the compile of what pgmembed writes, form against form, on random rasters of 1, 4 and
16 MiB: its default form and --strings with each C compiler found (gcc, clang, clang-19,
clang-22), #embed of the raster with each clang that has it (19 and 22), and the floor (GNU as
assembling an .incbin of the raster). Every round runs each command once, in an order that
turns round by round, so that a slow moment of a shared machine hits each alike. Each figure is
the median of --rounds rounds, wall time and peak resident set (from GNU time, which follows the
compiler driver's children), with the ratio of each form to the one it is measured against on
the same compiler. For C++, the C++ compiler beside each C compiler compiles the default form and
--cxx-strings, which is measured against both: the default form on the same C++ compiler and
--strings on the C compiler beside it. Prints figures; never fails on them.

A form is one entry of FORMS: its file, how the file is made, the command that compiles it, the
compilers it runs with, and the form it is measured against.

usage: compile.py [PGMEMBED] [--rounds N] [--sizes 1,4,16] [--compilers gcc,clang,...]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time
from dataclasses import dataclass

GNU_TIME = "/usr/bin/time"
COMPILERS = ["gcc", "clang", "clang-19", "clang-22"]
EMBED_COMPILERS = ["clang-19", "clang-22"]  # the clangs with #embed
# The C++ compiler beside each C compiler.
CXX_OF = {"gcc": "g++", "clang": "clang++", "clang-19": "clang++-19", "clang-22": "clang++-22"}


@dataclass
class Form:
    """One way to embed the raster: the file that holds it, how that file is made in the
    folder, the command that compiles it with compiler cc, the compilers it runs with (None:
    the C compilers of --compilers), and the form its ratios are taken against on the same
    compiler."""
    name: str
    source: str
    make: object  # make(folder, pgmembed, source): writes source in folder
    argv: object  # argv(cc): the command run in the folder
    compilers: list = None
    against: object = None  # a form's name, or a list of them
    # For a form of another language: the compiler of a form it is measured against, beside
    # each of its own.
    beside: dict = None


def converted(*options):
    """A form that pgmembed writes, with options."""
    def make(d, pgmembed, source):
        subprocess.run([pgmembed, *options, "image.pgm", source], cwd=d, check=True)
    return make


def written(text):
    """A form whose file is text, naming raster.bin."""
    def make(d, pgmembed, source):
        with open(os.path.join(d, source), "w") as f:
            f.write(text)
    return make


FORMS = [
    Form("default form", "numbers.c", converted(),
         lambda cc: [cc, "-c", "-o", "x.o", "numbers.c"]),
    Form("--strings", "strings.c", converted("--strings"),
         lambda cc: [cc, "-c", "-o", "x.o", "strings.c"], against="default form"),
    Form("#embed", "embed.c",
         written('const unsigned char imagedata[] = {\n#embed "raster.bin"\n};\n'),
         lambda cc: [cc, "-std=c23", "-c", "-o", "x.o", "embed.c"],
         compilers=EMBED_COMPILERS, against="--strings"),
    Form("C++ default form", "numbers.c", converted(),
         lambda cc: [cc, "-x", "c++", "-c", "-o", "x.o", "numbers.c"],
         compilers=list(CXX_OF.values())),
    Form("--cxx-strings", "cxx.cpp", converted("--cxx-strings"),
         lambda cc: [cc, "-c", "-o", "x.o", "cxx.cpp"], compilers=list(CXX_OF.values()),
         against=["C++ default form", "--strings"], beside={v: k for k, v in CXX_OF.items()}),
    Form("floor: .incbin", "incbin.s",
         written('\t.section .rodata\n\t.globl imagedata\nimagedata:\n\t.incbin "raster.bin"\n'),
         lambda cc: [cc, "-o", "x.o", "incbin.s"], compilers=["as"]),
]


def measure(argv, cwd):
    """Runs argv once in cwd; returns its wall time in seconds and its peak RSS in KiB (None
    without GNU time)."""
    report = os.path.join(cwd, "rss")
    timed = [GNU_TIME, "-f", "%M", "-o", report, *argv] if os.access(GNU_TIME, os.X_OK) else argv
    start = time.perf_counter()
    p = subprocess.run(timed, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if p.returncode != 0:
        raise SystemExit(f"{' '.join(argv)} failed:\n{p.stderr.decode(errors='replace')[:2000]}")
    if timed is argv:
        return elapsed, None
    with open(report) as f:
        return elapsed, int(f.read().split()[-1])


def gnu_as():
    if not shutil.which("as"):
        return False
    p = subprocess.run(["as", "--version"], capture_output=True, text=True)
    return p.returncode == 0 and "GNU" in p.stdout


def cell(figure):
    seconds, kib = figure
    memory = f"{kib / 1024:7.0f} MB" if kib else "      n/a"
    return f"{seconds:8.2f} s {memory}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pgmembed", nargs="?", default="build/pgmembed")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sizes", default="1,4,16", help="raster sizes in MiB")
    parser.add_argument("--compilers", default=",".join(COMPILERS))
    args = parser.parse_args()
    pgmembed = os.path.abspath(args.pgmembed)
    wanted = args.compilers.split(",")
    named = dict.fromkeys(wanted + [cc for form in FORMS for cc in form.compilers or []])
    found = [cc for cc in named if (gnu_as() if cc == "as" else shutil.which(cc))]
    missing = [cc for cc in named if cc not in found]
    # Each form with each compiler it runs with here, in the order of the table.
    runs = [(i, cc) for i, form in enumerate(FORMS) for cc in form.compilers or wanted
            if cc in found]
    rng = random.Random(19)
    print(f"median of {args.rounds} rounds, each command once a round in turn; "
          "compile: <cc> -c -o x.o FILE (no options but a form's own)")
    if missing:
        print(f"not installed, left out: {', '.join(missing)}")

    with tempfile.TemporaryDirectory(prefix="pgmembed-compile-") as d:
        for mib in [int(s) for s in args.sizes.split(",")]:
            width, height = 1024, mib * 1024
            raster = rng.randbytes(width * height)
            with open(os.path.join(d, "raster.bin"), "wb") as f:
                f.write(raster)
            with open(os.path.join(d, "image.pgm"), "wb") as f:
                f.write(b"P5\n%d %d\n255\n" % (width, height) + raster)
            for form in FORMS:
                form.make(d, pgmembed, form.source)

            times = {run: [] for run in runs}
            for r in range(args.rounds):
                shift = r % len(runs)
                for i, cc in runs[shift:] + runs[:shift]:
                    times[(i, cc)].append(measure(FORMS[i].argv(cc), d))
            figure = {}
            for (i, cc), samples in times.items():
                form = FORMS[i]
                memory = [m for _, m in samples if m is not None]
                figure[(form.name, cc)] = (statistics.median(t for t, _ in samples),
                                           statistics.median(memory) if memory else None)

            sizes = ", ".join(f"{form.source} "
                              f"{os.path.getsize(os.path.join(d, form.source)) / 2**20:.1f} MiB"
                              for form in FORMS)
            print(f"\n{width} x {height} raster ({mib} MiB): {sizes}")
            print(f"  {'form':16} {'compiler':10} {'time, memory':>20}   "
                  f"{'against':14} {'faster':>7} {'less memory':>11}")
            for i, cc in runs:
                form = FORMS[i]
                line = f"  {form.name:16} {cc:10} {cell(figure[(form.name, cc)])}"
                against = [form.against] if isinstance(form.against, str) else form.against or []
                for k, name in enumerate(against):
                    base = figure.get((name, cc)) or figure.get((name, (form.beside or {}).get(cc)))
                    if not base:
                        continue
                    mine = figure[(form.name, cc)]
                    memory = f"{base[1] / mine[1]:10.2f}x" if base[1] and mine[1] else ""
                    if k > 0:
                        line += "\n" + " " * 50
                    line += f"   {name:14} {base[0] / mine[0]:6.2f}x {memory}"
                print(line)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times the compile of what pgmembed writes, form against form, on random rasters of 1, 4 and
16 MiB: its default form and --strings with each C compiler found (gcc, clang, clang-19,
clang-22), #embed of the raster with each clang that has it (19 and 22), and the floor (GNU as
assembling an .incbin of the raster). Every round runs each command once, in an order that
turns round by round, so that a slow moment of a shared machine hits each alike. Each figure is
the median of --rounds rounds, wall time and peak resident set (from GNU time, which follows the
compiler driver's children), with the spread of the times (their interquartile range, or their
range below 4 rounds), and the ratio of each form to the one it is measured against on the same
compiler: the median of the rounds' ratios, the two having run in the same round, with their
spread. Every compile is -O2, as a release build compiles. For C++, the C++ compiler beside each
C compiler compiles the default form and --cxx-strings, which is measured against both: the
default form on the same C++ compiler and --strings on the C compiler beside it. Prints figures;
never fails on them.

A form is one entry of FORMS: its file, how the file is made, the command that compiles it, the
compilers it runs with, and the form it is measured against.

--compilers names the C compilers; the C++ compiler beside each of them, and #embed with those
of them that have it, run with them, and no other compiler does. The floor, GNU as, always runs.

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
OPTIMISE = "-O2"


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
         lambda cc: [cc, OPTIMISE, "-c", "-o", "x.o", "numbers.c"]),
    Form("--strings", "strings.c", converted("--strings"),
         lambda cc: [cc, OPTIMISE, "-c", "-o", "x.o", "strings.c"], against="default form"),
    Form("#embed", "embed.c",
         written('const unsigned char imagedata[] = {\n#embed "raster.bin"\n};\n'),
         lambda cc: [cc, "-std=c23", OPTIMISE, "-c", "-o", "x.o", "embed.c"],
         compilers=EMBED_COMPILERS, against="--strings"),
    Form("C++ default form", "numbers.c", converted(),
         lambda cc: [cc, "-x", "c++", OPTIMISE, "-c", "-o", "x.o", "numbers.c"],
         compilers=list(CXX_OF.values())),
    Form("--cxx-strings", "cxx.cpp", converted("--cxx-strings"),
         lambda cc: [cc, OPTIMISE, "-c", "-o", "x.o", "cxx.cpp"], compilers=list(CXX_OF.values()),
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


def spread(values):
    """The median of values and their spread: the interquartile range, or below 4 values the
    range."""
    if len(values) >= 4:
        q = statistics.quantiles(values, n=4)
        return statistics.median(values), q[0], q[2]
    return statistics.median(values), min(values), max(values)


def cell(samples):
    seconds, low, high = spread([t for t, _ in samples])
    memory = [m for _, m in samples if m is not None]
    megabytes = f"{statistics.median(memory) / 1024:6.0f} MB" if memory else "     n/a"
    return f"{seconds:7.2f} s ({low:.2f} to {high:.2f}) {megabytes}"


def ratio(base, mine):
    """How many times faster mine is than base, round by round, and how much less memory (the
    medians'), as text."""
    mid, low, high = spread([b[0] / m[0] for b, m in zip(base, mine)])
    memory = ""
    base_memory = [m for _, m in base if m is not None]
    my_memory = [m for _, m in mine if m is not None]
    if base_memory and my_memory:
        memory = f"{statistics.median(base_memory) / statistics.median(my_memory):10.2f}x"
    return f"{mid:7.2f}x ({low:.2f} to {high:.2f}) {memory}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pgmembed", nargs="?", default="build/pgmembed")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sizes", default="1,4,16", help="raster sizes in MiB")
    parser.add_argument("--compilers", default=",".join(COMPILERS),
                        help="the C compilers; the C++ compiler beside each, and #embed with "
                             "each that has it, come with them")
    args = parser.parse_args()
    pgmembed = os.path.abspath(args.pgmembed)
    wanted = args.compilers.split(",")
    allowed = set(wanted) | {CXX_OF[cc] for cc in wanted if cc in CXX_OF} | {"as"}
    named = dict.fromkeys(cc for form in FORMS for cc in form.compilers or wanted
                          if cc in allowed)
    found = [cc for cc in named if (gnu_as() if cc == "as" else shutil.which(cc))]
    missing = [cc for cc in named if cc not in found]
    # Each form with each compiler it runs with here, in the order of the table.
    runs = [(i, cc) for i, form in enumerate(FORMS) for cc in form.compilers or wanted
            if cc in found]
    rng = random.Random(19)
    print(f"median of {args.rounds} rounds, each command once a round in turn; compile: <cc> "
          f"{OPTIMISE} -c -o x.o FILE (and a form's own options); spreads are the interquartile "
          f"range{', here the range (under 4 rounds)' if args.rounds < 4 else ''}; load "
          f"{os.getloadavg()[0]:.1f}; CPUs {','.join(map(str, sorted(os.sched_getaffinity(0))))}")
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
            samples = {(FORMS[i].name, cc): times[(i, cc)] for i, cc in runs}

            sizes = ", ".join(f"{form.source} "
                              f"{os.path.getsize(os.path.join(d, form.source)) / 2**20:.1f} MiB"
                              for form in FORMS)
            print(f"\n{width} x {height} raster ({mib} MiB): {sizes}; "
                  f"load {os.getloadavg()[0]:.1f}")
            print(f"  {'form':16} {'compiler':10} {'time (spread), memory':>31}   "
                  f"{'against':16} {'faster (spread)':>22} {'less memory':>11}")
            for i, cc in runs:
                form = FORMS[i]
                line = f"  {form.name:16} {cc:10} {cell(samples[(form.name, cc)])}"
                indent = len(line)
                against = [form.against] if isinstance(form.against, str) else form.against or []
                for k, name in enumerate(against):
                    base = samples.get((name, cc)) or \
                        samples.get((name, (form.beside or {}).get(cc)))
                    if not base:
                        continue
                    if k > 0:
                        line += "\n" + " " * indent
                    line += f"   {name:16} {ratio(base, samples[(form.name, cc)])}"
                print(line)


if __name__ == "__main__":
    main()

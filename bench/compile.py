#!/usr/bin/env python3
"""Times the compile of what pgmembed writes: its default form against --strings, with each C
compiler found (gcc, clang, clang-19, clang-22), on random rasters of 1, 4 and 16 MiB. Beside
them, the floor (GNU as assembling an .incbin of the raster) and the anchor (clang-19's #embed
of the raster). For C++, the C++ compiler beside each C compiler compiles the default form and
--cxx-strings, against its C compiler's --strings. Each figure is the median of --rounds runs, wall time and peak resident set
(from GNU time, which follows the compiler driver's children). Prints figures; never fails on
them.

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

GNU_TIME = "/usr/bin/time"
COMPILERS = ["gcc", "clang", "clang-19", "clang-22"]
ANCHOR = "clang-19"  # the first clang with #embed
CXX = {"gcc": "g++", "clang": "clang++", "clang-19": "clang++-19", "clang-22": "clang++-22"}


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


def median_of(argv, cwd, rounds):
    runs = [measure(argv, cwd) for _ in range(rounds)]
    memory = [m for _, m in runs if m is not None]
    return statistics.median(t for t, _ in runs), statistics.median(memory) if memory else None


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
    compilers = [c for c in args.compilers.split(",") if shutil.which(c)]
    missing = [c for c in args.compilers.split(",") if c not in compilers]
    has_as = gnu_as()
    rng = random.Random(19)
    print(f"median of {args.rounds} runs; compile: <cc> -c -o x.o file.c (no options)")
    if missing:
        print(f"not installed, left out: {', '.join(missing)}")
    if not has_as:
        print("GNU as not found: no floor")
    if ANCHOR not in compilers:
        print(f"{ANCHOR} not found: no #embed anchor")

    with tempfile.TemporaryDirectory(prefix="pgmembed-compile-") as d:
        for mib in [int(s) for s in args.sizes.split(",")]:
            width, height = 1024, mib * 1024
            raster = rng.randbytes(width * height)
            with open(os.path.join(d, "raster.bin"), "wb") as f:
                f.write(raster)
            with open(os.path.join(d, "image.pgm"), "wb") as f:
                f.write(b"P5\n%d %d\n255\n" % (width, height) + raster)
            subprocess.run([pgmembed, "image.pgm", "numbers.c"], cwd=d, check=True)
            subprocess.run([pgmembed, "--strings", "image.pgm", "strings.c"], cwd=d, check=True)
            subprocess.run([pgmembed, "--cxx-strings", "image.pgm", "cxx.cpp"], cwd=d, check=True)
            with open(os.path.join(d, "incbin.s"), "w") as f:
                f.write('\t.section .rodata\n\t.globl imagedata\nimagedata:\n'
                        '\t.incbin "raster.bin"\n')
            with open(os.path.join(d, "embed.c"), "w") as f:
                f.write('const unsigned char imagedata[] = {\n#embed "raster.bin"\n};\n')

            print(f"\n{width} x {height} raster ({mib} MiB): numbers.c "
                  f"{os.path.getsize(os.path.join(d, 'numbers.c')) >> 20} MiB, strings.c "
                  f"{os.path.getsize(os.path.join(d, 'strings.c')) >> 20} MiB")
            print(f"  {'compiler':10} {'default form':>20} {'--strings':>20}   "
                  f"{'time ratio':>10} {'memory ratio':>12}")
            strings_of = {}
            for cc in compilers:
                numbers = median_of([cc, "-c", "-o", "x.o", "numbers.c"], d, args.rounds)
                strings = median_of([cc, "-c", "-o", "x.o", "strings.c"], d, args.rounds)
                strings_of[cc] = strings
                memory = f"{numbers[1] / strings[1]:11.1f}x" if numbers[1] and strings[1] else ""
                print(f"  {cc:10} {cell(numbers)} {cell(strings)}   "
                      f"{numbers[0] / strings[0]:9.1f}x {memory}")
            cxx = [(cc, CXX[cc]) for cc in compilers if shutil.which(CXX.get(cc, ""))]
            if cxx:
                print(f"  {'C++':10} {'default form':>20} {'--cxx-strings':>20}   "
                      f"{'time ratio':>10} {'memory ratio':>12}   against C --strings")
            for cc, cplusplus in cxx:
                numbers = median_of([cplusplus, "-x", "c++", "-c", "-o", "x.o", "numbers.c"], d,
                                    args.rounds)
                form = median_of([cplusplus, "-c", "-o", "x.o", "cxx.cpp"], d, args.rounds)
                memory = f"{numbers[1] / form[1]:11.1f}x" if numbers[1] and form[1] else ""
                against = f"time {form[0] / strings_of[cc][0]:.2f}" + (
                    f", memory {form[1] / strings_of[cc][1]:.2f}" if form[1] else "")
                print(f"  {cplusplus:10} {cell(numbers)} {cell(form)}   "
                      f"{numbers[0] / form[0]:9.1f}x {memory}   {against}")
            if has_as:
                floor = median_of(["as", "-o", "x.o", "incbin.s"], d, args.rounds)
                print(f"  floor: as .incbin          {cell(floor)}")
            if ANCHOR in compilers:
                embed = median_of([ANCHOR, "-std=c23", "-c", "-o", "x.o", "embed.c"], d,
                                  args.rounds)
                print(f"  anchor: {ANCHOR} #embed      {cell(embed)}")
                print(f"  {ANCHOR} --strings / #embed: time {strings_of[ANCHOR][0] / embed[0]:.2f}"
                      + (f", memory {strings_of[ANCHOR][1] / embed[1]:.2f}"
                         if embed[1] else ""))


if __name__ == "__main__":
    main()

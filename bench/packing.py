#!/usr/bin/env python3
"""Times packed pixels against the default form: pgmembed --bits 1 and --bits 4 on a 4096 x 4096
random raster against pgmembed without options, and the compile time (cc -c, no -O) of a 1 MiB
image's --bits 1 output against its default output. The commands take turns in every round; each
round's ratio to the default is taken, and the median of those ratios is printed with their
interquartile range, beside each command's median time. Prints the load (uptime) before and
after; never fails on the figures.

Pin it to one core for steadier figures: taskset -c 2 python3 bench/packing.py build/pgmembed

usage: packing.py [PGMEMBED] [--rounds N] [--compile-rounds N] [--cc CC]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time


def timed(argv, cwd):
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL, timeout=600)
    return time.perf_counter() - start


def rounds_of(commands, rounds, cwd):
    """Each command's times, the commands taking turns in each round (the first of a round
    alternating, so that none always follows another)."""
    times = {name: [] for name in commands}
    names = list(commands)
    for r in range(rounds):
        for name in names if r % 2 == 0 else names[::-1]:
            times[name].append(timed(commands[name], cwd))
    return times


def report(title, times, base):
    print(title)
    print(f"  {'command':<28} {'median s':>9}  {'ratio to ' + base:>22}  {'IQR of the ratio':>17}")
    for name, series in times.items():
        line = f"  {name:<28} {statistics.median(series):>9.4f}"
        if name != base:
            ratios = [t / b for t, b in zip(series, times[base])]
            q = statistics.quantiles(ratios, n=4)
            line += f"  {statistics.median(ratios):>22.3f}  {q[0]:>8.3f}-{q[2]:<8.3f}"
        print(line)


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pgmembed", nargs="?", default="build/pgmembed")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--compile-rounds", type=int, default=5)
    parser.add_argument("--cc", default="cc")
    args = parser.parse_args()
    program = os.path.abspath(args.pgmembed)
    folder = tempfile.mkdtemp(prefix="pgmembed-bench-packing-")
    try:
        print("load before:", uptime())
        rng = random.Random(33)
        side = 4096
        with open(os.path.join(folder, "big.pgm"), "wb") as f:
            f.write(b"P5\n%d %d\n255\n" % (side, side) + rng.randbytes(side * side))
        commands = {
            "default": [program, "big.pgm", "default.c"],
            "--bits 1": [program, "--bits", "1", "big.pgm", "bits1.c"],
            "--bits 4": [program, "--bits", "4", "big.pgm", "bits4.c"],
        }
        report(f"conversion of a {side} x {side} raster, {args.rounds} rounds:",
               rounds_of(commands, args.rounds, folder), "default")
        sizes = {name: os.path.getsize(os.path.join(folder, command[-1]))
                 for name, command in commands.items()}
        print("  output sizes: " + ", ".join(f"{n} {s} bytes" for n, s in sizes.items()))

        # A 1 MiB image, as the default form embeds it, and the same with --bits 1.
        with open(os.path.join(folder, "mib.pgm"), "wb") as f:
            f.write(b"P5\n1024 1024\n255\n" + rng.randbytes(1 << 20))
        subprocess.run([program, "mib.pgm", "mib_default.c"], cwd=folder, check=True)
        subprocess.run([program, "--bits", "1", "mib.pgm", "mib_bits1.c"], cwd=folder,
                       check=True)
        compiles = {
            "cc -c default": [args.cc, "-c", "-o", "default.o", "mib_default.c"],
            "cc -c --bits 1": [args.cc, "-c", "-o", "bits1.o", "mib_bits1.c"],
        }
        report(f"compile time of a 1 MiB image's output ({args.cc}), {args.compile_rounds} rounds:",
               rounds_of(compiles, args.compile_rounds, folder), "cc -c default")
        print("load after: ", uptime())
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()

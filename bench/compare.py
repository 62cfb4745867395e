#!/usr/bin/env python3
"""Times pgmembed against the floor (cat copying a file of the same size as its output) and
against xxd -i, on a 4096 x 4096 and a 64 x 64 random raster. Prints figures; never fails on
them.

usage: compare.py [PGMEMBED] [--rounds N]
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


def run(argv, stdout_path=None):
    """Runs argv once, writing its standard output to a new file at stdout_path; returns the
    wall time in seconds."""
    if stdout_path is not None and os.path.exists(stdout_path):
        os.unlink(stdout_path)
    with open(stdout_path or os.devnull, "wb") as out:
        start = time.perf_counter()
        status = subprocess.call(argv, stdout=out)
        elapsed = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"{argv[0]} failed with status {status}")
    return elapsed


def peak_rss_kib(argv, stdout_path=None):
    """The peak resident set of one run of argv, from GNU time, or None without it. (The
    rusage of a child that Python forked counts Python's own pages.)"""
    if not os.access(GNU_TIME, os.X_OK):
        return None
    report = stdout_path + ".rss" if stdout_path else os.path.join(os.path.dirname(argv[-1]), "rss")
    with open(stdout_path or os.devnull, "wb") as out:
        subprocess.check_call([GNU_TIME, "-f", "%M", "-o", report, *argv], stdout=out)
    with open(report) as f:
        return int(f.read().split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pgmembed", nargs="?", default="build/pgmembed")
    parser.add_argument("--rounds", type=int, default=9)
    args = parser.parse_args()
    pgmembed = os.path.abspath(args.pgmembed)
    xxd = shutil.which("xxd")
    rng = random.Random(2026)

    with tempfile.TemporaryDirectory(prefix="pgmembed-bench-") as d:
        for w, h in [(4096, 4096), (64, 64)]:
            image = os.path.join(d, f"img{w}.pgm")
            with open(image, "wb") as f:
                f.write(b"P5\n%d %d\n255\n" % (w, h) + rng.randbytes(w * h))
            out = os.path.join(d, "out.c")
            run([pgmembed, image, out])
            reference = os.path.join(d, "reference.c")
            os.replace(out, reference)
            size = os.path.getsize(reference)

            commands = {
                "pgmembed": ([pgmembed, image, out], None),
                "cat (floor)": (["cat", reference], os.path.join(d, "copy.c")),
            }
            if xxd:
                commands["xxd -i"] = ([xxd, "-i", image], os.path.join(d, "xxd.c"))
            times = {name: [] for name in commands}
            rounds = args.rounds if w > 64 else args.rounds * 10
            names = list(commands)
            for r in range(rounds):
                # The commands take turns, each in every position, so a slow moment hits each
                # alike; and each starts with no dirty pages of the others left to write back.
                for name in names[r % len(names):] + names[:r % len(names)]:
                    argv, stdout_path = commands[name]
                    if name == "pgmembed" and os.path.exists(out):
                        os.unlink(out)
                    os.sync()
                    times[name].append(run(argv, stdout_path))
            rss = {}
            for name, (argv, stdout_path) in commands.items():
                if name == "pgmembed" and os.path.exists(out):
                    os.unlink(out)
                rss[name] = peak_rss_kib(argv, stdout_path)

            med = {name: statistics.median(t) for name, t in times.items()}
            print(f"\n{w} x {h} raster: {w * h} bytes in, {size} bytes of C out, "
                  f"median of {rounds} runs")
            for name in commands:
                memory = f"{rss[name]:7d} KiB" if rss[name] else "    n/a (no GNU time)"
                print(f"  {name:12} {med[name] * 1000:9.2f} ms   peak RSS {memory}")
            print(f"  pgmembed / floor    {med['pgmembed'] / med['cat (floor)']:.2f}")
            if xxd:
                print(f"  xxd / pgmembed      {med['xxd -i'] / med['pgmembed']:.1f}")
            else:
                print("  xxd is not installed: no comparison with xxd -i")
            if rss["pgmembed"]:
                print(f"  pgmembed peak RSS - input size: "
                      f"{(rss['pgmembed'] * 1024 - w * h) / (1 << 20):.2f} MiB")


if __name__ == "__main__":
    main()

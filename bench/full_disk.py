#!/usr/bin/env python3
"""Times the reservation of the output's room: this pgmembed against another build (the one
before the change, say), converting a 4096 x 4096 random raster to a new file and in place, on
the folder given (ext4, say) and on a tmpfs that it mounts (as root). The two take turns in every
round, in an order drawn afresh each round, pinned to one CPU, with the page cache written out
(sync) before each run; prints each build's median and interquartile range, and the median of the
rounds' ratios with its interquartile range, and the load before and after. Never fails on them.

usage: full_disk.py PGMEMBED OTHER [--rounds N] [--folder DIR] [--cpu N]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def quartiles(values):
    q = statistics.quantiles(values, n=4)
    return q[0], q[2]


def timed(argv, cwd):
    os.sync()
    start = time.perf_counter()
    status = subprocess.call(argv, cwd=cwd)
    elapsed = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"{argv} failed with status {status}")
    return elapsed


def measure(programs, folder, image, rounds, cpu):
    """{case: {program: [seconds...]}} for the two cases, turn about."""
    times = {case: {p: [] for p in programs} for case in ["new file", "in place"]}
    for _ in range(rounds):
        for case in times:
            for program in random.sample(programs, len(programs)):
                shutil.copyfile(image, os.path.join(folder, "img.pgm"))
                if os.path.exists(os.path.join(folder, "out.c")):
                    os.unlink(os.path.join(folder, "out.c"))
                args = ["img.pgm", "out.c"] if case == "new file" else ["img.pgm", "img.pgm"]
                times[case][program].append(
                    timed(["taskset", "-c", str(cpu), program, *args], folder))
    return times


def report(where, programs, times):
    new, other = programs
    for case, by_program in times.items():
        print(f"{where}, {case}:")
        for program in programs:
            t = by_program[program]
            low, high = quartiles(t)
            print(f"  {program}: median {statistics.median(t) * 1e3:.1f} ms "
                  f"(IQR {low * 1e3:.1f} to {high * 1e3:.1f})")
        ratios = [a / b for a, b in zip(by_program[new], by_program[other])]
        low, high = quartiles(ratios)
        print(f"  paired ratio (first / second): median {statistics.median(ratios):.3f} "
              f"(IQR {low:.3f} to {high:.3f}), {len(ratios)} rounds")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pgmembed")
    parser.add_argument("other")
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--folder", default=None,
                        help="where the disk's runs write (default: a new folder in the temp dir)")
    parser.add_argument("--cpu", type=int, default=2)
    args = parser.parse_args()
    programs = [os.path.abspath(args.pgmembed), os.path.abspath(args.other)]

    with tempfile.TemporaryDirectory(prefix="pgmembed-bench-") as scratch:
        image = os.path.join(scratch, "src.pgm")
        with open(image, "wb") as f:
            f.write(b"P5\n4096 4096\n255\n" + random.Random(1).randbytes(4096 * 4096))
        disk = tempfile.mkdtemp(dir=args.folder or scratch)
        kind = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "--target", disk],
                              capture_output=True, text=True).stdout.strip()
        folders = [(kind or "the folder's file system", disk)]
        mount = os.path.join(scratch, "tmpfs")
        os.mkdir(mount)
        if os.geteuid() == 0 and subprocess.call(
                ["mount", "-t", "tmpfs", "-o", "size=512m", "tmpfs", mount]) == 0:
            folders.append(("tmpfs", mount))
        else:
            print("tmpfs: not measured (mounting one needs root)")
        print(f"load before: {load()}")
        try:
            for where, folder in folders:
                report(where, programs, measure(programs, folder, image, args.rounds, args.cpu))
        finally:
            if len(folders) > 1:
                subprocess.call(["umount", mount])
            if args.folder:
                shutil.rmtree(folders[0][1], ignore_errors=True)
        print(f"load after: {load()}")


if __name__ == "__main__":
    main()

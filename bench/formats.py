#!/usr/bin/env python3
"""Times pgmembed on the other forms of one image against its plain binary form: a 4096 x 4096
raster as a plain PGM (P2, decimal text) against the same raster as P5, and the same raster with
two-byte samples (maxval 65535) converted with --scale against the one-byte image that --scale
makes of it, converted without. Each pair takes turns, a new output file every run; prints the
medians with their interquartile ranges, and the median of the rounds' ratios with theirs.
Prints figures; never fails on them.

usage: formats.py [PGMEMBED] [--rounds N]
"""

import argparse
import os
import random
import statistics
import subprocess
import tempfile
import time


def quartiles(values):
    q = statistics.quantiles(values, n=4)
    return q[0], statistics.median(values), q[2]


def run(argv):
    start = time.perf_counter()
    subprocess.run(argv, check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pgmembed", nargs="?", default="build/pgmembed")
    parser.add_argument("--rounds", type=int, default=9)
    args = parser.parse_args()
    pgmembed = os.path.abspath(args.pgmembed)
    w = h = 4096
    rng = random.Random(2026)
    samples = rng.randbytes(w * h)
    wide = [rng.randrange(65536) for _ in range(w * h)]
    scaled = bytes((v * 255 + 65535 // 2) // 65535 for v in wide)
    with tempfile.TemporaryDirectory(prefix="pgmembed-bench-") as d:
        def write(name, data):
            path = os.path.join(d, name)
            with open(path, "wb") as f:
                f.write(data)
            return path

        p5 = write("p5.pgm", b"P5\n%d %d\n255\n" % (w, h) + samples)
        text = b"\n".join(b" ".join(b"%d" % v for v in samples[i:i + 16])
                          for i in range(0, len(samples), 16))
        p2 = write("p2.pgm", b"P2\n%d %d\n255\n" % (w, h) + text + b"\n")
        sixteen = write("p5-16.pgm", b"P5\n%d %d\n65535\n" % (w, h)
                        + b"".join(v.to_bytes(2, "big") for v in wide))
        eight = write("p5-8.pgm", b"P5\n%d %d\n255\n" % (w, h) + scaled)
        out = os.path.join(d, "out.c")
        named = [pgmembed, "--name", "img"]
        pairs = [
            ("P2 against P5", [*named, p2, out], [*named, p5, out], p2, p5),
            ("16-bit with --scale against 8-bit", [*named, "--scale", sixteen, out],
             [*named, eight, out], sixteen, eight),
        ]
        for title, first, second, first_in, second_in in pairs:
            # Both must write the same C, or the figures compare different work.
            texts = []
            for argv in (first, second):
                run(argv)
                with open(out, "rb") as f:
                    texts.append(f.read().split(b"*/", 1)[1])
            if texts[0] != texts[1]:
                raise SystemExit(f"{title}: the two write different arrays")
            times = {0: [], 1: []}
            for r in range(args.rounds):
                for k in ((0, 1) if r % 2 == 0 else (1, 0)):
                    os.unlink(out)
                    os.sync()
                    times[k].append(run((first, second)[k]))
            print(f"{title}: {w} x {h}, median of {args.rounds} runs each, turn about; CPUs "
                  f"{','.join(map(str, sorted(os.sched_getaffinity(0))))}; load "
                  f"{os.getloadavg()[0]:.1f}")
            for k, size in ((0, os.path.getsize(first_in)), (1, os.path.getsize(second_in))):
                low, mid, high = quartiles(times[k])
                print(f"  {size:10d} bytes in  {mid * 1000:8.1f} ms (IQR {low * 1000:.1f} to "
                      f"{high * 1000:.1f})")
            low, mid, high = quartiles([x / y for x, y in zip(times[0], times[1])])
            print(f"  ratio {mid:.2f} (the median of the rounds' ratios; IQR {low:.2f} to "
                  f"{high:.2f})")


if __name__ == "__main__":
    main()

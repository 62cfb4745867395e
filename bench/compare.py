#!/usr/bin/env python3
"""Times pgmembed against the floor (cat copying a file of the same text as its output, in the
same rounds) and against xxd -i, on a 4096 x 4096 and a 64 x 64 random raster, for the default
form and for --strings, each against cat of its own output. Prints the medians and the paired
ratios (the median of the rounds' ratios); never fails on them.

With --against OTHER, times two builds of pgmembed against each other instead (a change and the
build before it, say): they take turns in every round with cat writing the same text to the same
kind of output, and the change is given as the median of the rounds' ratios as well as the ratio
of the medians, with each build's interquartile range and whether the two ranges are apart, and
each build's paired ratio to cat beside.

usage: compare.py [PGMEMBED] [--rounds N] [--against OTHER] [--size large|small|both]
                  [--output file|null] [--form default|strings|both]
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


def quartiles(times):
    q = statistics.quantiles(times, n=4)
    return q[0], q[2]


def spread(times):
    """The interquartile range of times as a share of their median."""
    if len(times) < 4:
        return float("nan")
    q = statistics.quantiles(times, n=4)
    return (q[2] - q[0]) / statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pgmembed", nargs="?", default="build/pgmembed")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--against", metavar="OTHER",
                        help="time this second pgmembed against the first, turn about")
    parser.add_argument("--size", choices=["large", "small", "both"], default="both",
                        help="which raster: 4096 x 4096, 64 x 64 or both")
    parser.add_argument("--output", choices=["file", "null"], default="file",
                        help="pgmembed writes a new file on disk, or to /dev/null")
    parser.add_argument("--form", choices=["default", "strings", "both"], default="both",
                        help="the list of numbers, --strings, or each in turn")
    args = parser.parse_args()
    pgmembed = os.path.abspath(args.pgmembed)
    other = os.path.abspath(args.against) if args.against else None
    xxd = shutil.which("xxd")
    rng = random.Random(2026)
    sizes = {"large": [(4096, 4096)], "small": [(64, 64)], "both": [(4096, 4096), (64, 64)]}
    forms = {"default": [[]], "strings": [["--strings"]], "both": [[], ["--strings"]]}[args.form]

    with tempfile.TemporaryDirectory(prefix="pgmembed-bench-") as d:
        for w, h in [(4096, 4096), (64, 64)]:
            image = os.path.join(d, f"img{w}.pgm")
            # Each raster is made whatever is timed, so that it is the same for every --size.
            with open(image, "wb") as f:
                f.write(b"P5\n%d %d\n255\n" % (w, h) + rng.randbytes(w * h))
            if (w, h) not in sizes[args.size]:
                continue
            for options in forms:
                if other:
                    compare_builds(pgmembed, other, options, image, w, h, d, args)
                else:
                    against_floor(pgmembed, options, xxd, image, w, h, d, args)


def against_floor(pgmembed, options, xxd, image, w, h, d, args):
    """Times pgmembed with options on image, turn about with cat copying its text and with
    xxd -i, and prints the medians and the ratios."""
    out = os.path.join(d, "out.c")
    run([pgmembed, *options, image, out])
    reference = os.path.join(d, "reference.c")
    os.replace(out, reference)
    size = os.path.getsize(reference)

    commands = {
        "pgmembed": ([pgmembed, *options, image, out], None),
        "cat (floor)": (["cat", reference], os.path.join(d, "copy.c")),
    }
    if xxd:
        commands["xxd -i"] = ([xxd, "-i", image], os.path.join(d, "xxd.c"))
    times = {name: [] for name in commands}
    rounds = args.rounds if w > 64 else args.rounds * 10
    names = list(commands)
    for r in range(rounds):
        # The commands take turns, each in every position, so a slow moment hits each alike;
        # and each starts with no dirty pages of the others left to write back.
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
    paired = statistics.median(p / c for p, c in zip(times["pgmembed"], times["cat (floor)"]))
    print(f"\n{w} x {h} raster, {' '.join(['pgmembed', *options])}: {w * h} bytes in, "
          f"{size} bytes of C out, median of {rounds} rounds, load {os.getloadavg()[0]:.1f}")
    for name in commands:
        memory = f"{rss[name]:7d} KiB" if rss[name] else "    n/a (no GNU time)"
        print(f"  {name:12} {med[name] * 1000:9.2f} ms   peak RSS {memory}")
    print(f"  pgmembed / floor    {paired:.2f} paired (median of the rounds' ratios), "
          f"{med['pgmembed'] / med['cat (floor)']:.2f} as a ratio of medians")
    if xxd:
        print(f"  xxd / pgmembed      {med['xxd -i'] / med['pgmembed']:.1f}")
    else:
        print("  xxd is not installed: no comparison with xxd -i")
    if rss["pgmembed"]:
        print(f"  pgmembed peak RSS - input size: "
              f"{(rss['pgmembed'] * 1024 - w * h) / (1 << 20):.2f} MiB")


def compare_builds(first, second, options, image, w, h, d, args):
    """Times two pgmembed builds on image, turn about, and prints the change from the first to
    the second."""
    outputs = {}
    for name, program in (("first", first), ("second", second)):
        out = os.devnull if args.output == "null" else os.path.join(d, f"{name}.c")
        outputs[name] = ([program, *options, image, out], out)
    reference = None
    for name, (argv, out) in outputs.items():
        # Both must write the same text, or the figures compare different work.
        check = os.path.join(d, "check.c")
        run([*argv[:-1], check])
        with open(check, "rb") as f:
            text = f.read()
        os.unlink(check)
        if reference is None:
            reference = text
        elif text != reference:
            raise SystemExit(f"{second} and {first} write different text for {image}")
    size = len(reference)
    text = os.path.join(d, "reference.c")
    with open(text, "wb") as f:
        f.write(reference)
    copy = os.devnull if args.output == "null" else os.path.join(d, "copy.c")

    def fresh(out):
        if out != os.devnull and os.path.exists(out):
            os.unlink(out)

    outputs["cat"] = (["cat", text], copy)
    names = list(outputs)
    rounds = args.rounds if w > 64 else args.rounds * 10
    times = {name: [] for name in names}
    for r in range(rounds):
        # Each runs in every position in turn.
        for name in names[r % 3:] + names[:r % 3]:
            argv, out = outputs[name]
            fresh(out)
            os.sync()
            stdout = out if name == "cat" and out != os.devnull else None
            times[name].append(run(argv, stdout))
    del outputs["cat"]
    rss = {}
    for name, (argv, out) in outputs.items():
        fresh(out)
        samples = [peak_rss_kib(argv, os.path.join(d, "rss-out")) for _ in range(3)]
        rss[name] = None if None in samples else statistics.median(samples)
        fresh(out)

    med = {name: statistics.median(t) for name, t in times.items()}
    ratios = [b / a for a, b in zip(times["first"], times["second"])]
    print(f"\n{w} x {h} raster{', --strings' if options else ''}: {w * h} bytes in, {size} bytes "
          f"of C out to {'/dev/null' if args.output == 'null' else 'a new file'}, {rounds} rounds "
          f"turn about, load {os.getloadavg()[0]:.1f}")
    for name, program in (("first", first), ("second", second)):
        memory = f"{rss[name]:7.0f} KiB" if rss[name] else "    n/a (no GNU time)"
        low, high = quartiles(times[name])
        print(f"  {name:6} {med[name] * 1000:9.2f} ms  (IQR {low * 1000:.2f} to {high * 1000:.2f}, "
              f"{spread(times[name]) * 100:4.1f} %)   peak RSS {memory}   {program}")
    print(f"  second / first, ratio of medians:       {med['second'] / med['first']:.4f} "
          f"({(med['second'] / med['first'] - 1) * 100:+.1f} %)")
    print(f"  second / first, median of round ratios: {statistics.median(ratios):.4f} "
          f"({(statistics.median(ratios) - 1) * 100:+.1f} %, IQR {spread(ratios) * 100:.1f} %)")
    first_range, second_range = quartiles(times["first"]), quartiles(times["second"])
    apart = first_range[1] < second_range[0] or second_range[1] < first_range[0]
    print(f"  the two interquartile ranges: {'apart' if apart else 'overlapping'}")
    print(f"  cat    {statistics.median(times['cat']) * 1000:9.2f} ms  "
          f"(IQR {spread(times['cat']) * 100:4.1f} %)")
    for name in ("first", "second"):
        paired = [t / c for t, c in zip(times[name], times["cat"])]
        print(f"  {name} / cat, median of round ratios: {statistics.median(paired):.4f} "
              f"(IQR {spread(paired) * 100:.1f} %)")


if __name__ == "__main__":
    main()

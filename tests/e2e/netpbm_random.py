#!/usr/bin/env python3
"""Compares pgmembed with Netpbm on a few thousand generated headers: white space, comments,
signs, numbers and maxvals put together at random, each before a raster of exactly the size that
Netpbm reads. Each file is converted twice: as it is, against pamtopnm, and with --scale, against
pamdepth 255. Wherever pgmembed reads a header as Netpbm does (not by its line rule), Netpbm must
read the same image from the file, or refuse it as pgmembed does (without --scale, a maxval above
255 is refused by design): each other file is a difference, and any difference fails the run. The
files of the line rule, and the files that neither rule takes, are counted too.

usage: netpbm_random.py BUILD [--files N] [--seed S]
  BUILD  a build folder with pgmembed and tests/header_rule
"""

import argparse
import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netpbm_test  # noqa: E402
from netpbm_test import REFUSED, SAME, THEIRS, embedded, outcome, pamdepth, pamtopnm  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from testlib import need, output  # noqa: E402

SPACES = [b" "] * 6 + [b"\n"] * 4 + [
    b"\t", b"\r", b"\r\n", b"  ", b" \n ", b"#c\n", b"# comment\r", b"\n# c\n", b"#\n#\n",
    b"# 9 9 255\n", b"# \0\n", b"\v", b"\f", b"", b",", b"\0"]
AFTER_MAXVAL = [b"\n"] * 8 + [b" ", b"\t", b"\r", b"\r\n", b" \n", b"#c\n", b"x", b"\n#"]
MAXVALS = [1, 2, 7, 100, 254, 255, 255, 255, 256, 1000, 65535, 0, 65536]


def number(rng, value):
    text = b"%d" % value
    kind = rng.random()
    if kind < 0.05:
        return b"+" + text
    if kind < 0.08:
        return b"-" + text
    if kind < 0.15:
        return b"0" * rng.randint(1, 3) + text
    return text


def header(rng):
    """A header, and the width, height and maxval it stands for as Netpbm would read it."""
    width, height = rng.randint(1, 6), rng.randint(1, 4)
    maxval = rng.choice(MAXVALS)
    magic = b"P5" if rng.random() < 0.9 else rng.choice([b"P2", b"P6", b"p5"])
    parts = [magic]
    for value in (width, height, maxval):
        parts += [rng.choice(SPACES), number(rng, value)]
    parts.append(rng.choice(AFTER_MAXVAL) if magic != b"P2" else b"\n")
    return b"".join(parts), width, height, maxval, magic


def raster(rng, width, height, maxval, magic):
    samples = width * height
    top = maxval if rng.random() < 0.8 else 255  # now and then a sample above the maxval
    values = [rng.randint(0, max(top, 0)) for _ in range(samples)]
    if magic == b"P2":
        return b" ".join(b"%d" % v for v in values) + b"\n"
    if maxval > 255:
        return b"".join(v.to_bytes(2, "big") for v in values)
    data = bytes(min(v, 255) for v in values)
    if rng.random() < 0.1:  # a raster that begins with what a header line could hold
        data = rng.choice([b"#", b"1 1\n", b"255\n", b"\n"]) + data
        data = data[:samples]
    return data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--files", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=2026)
    args = parser.parse_args()
    need("pamtopnm")
    build = os.path.abspath(args.build)
    netpbm_test.PROGRAM = os.path.join(build, "pgmembed")
    rule_program = os.path.join(build, "tests", "header_rule")
    rng = random.Random(args.seed)
    files = {}
    while len(files) < args.files:
        head, width, height, maxval, magic = header(rng)
        files[f"f{len(files)}"] = head + raster(rng, width, height, maxval, magic)

    folder = tempfile.mkdtemp(prefix="pgmembed-netpbm-random-")
    try:
        names = list(files)
        paths = []
        for name in names:
            paths.append(os.path.join(folder, name + ".pgm"))
            with open(paths[-1], "wb") as f:
                f.write(files[name])
        rules = dict(zip(names, output(rule_program, *paths).decode().split()))
        differences = 0
        for options, reference, tool in [((), pamtopnm, "pamtopnm"),
                                         (("--scale",), pamdepth, "pamdepth 255")]:
            counts, found = compare(folder, files, rules, options, reference)
            print(f"{len(files)} files, {' '.join(options) or 'no options'}, "
                  f"against {tool} (seed {args.seed}):")
            for rule in ("netpbm", "line", "neither"):
                total = sum(n for (r, _), n in counts.items() if r == rule)
                kinds = ", ".join(f"{n} {got}" for (r, got), n in sorted(counts.items())
                                  if r == rule)
                print(f"  {rule:8} {total:5} files: {kinds}")
            print(f"  {len(found)} differences on the Netpbm path")
            for name, head, got, message in found[:20]:
                print(f"    {name}: {head!r}: {got}; {message}")
            differences += len(found)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if differences else 0


def compare(folder, files, rules, options, reference):
    """Converts every file with the options; returns the count of each (rule, outcome) and the
    differences, as (name, head of the file, outcome, pgmembed's message)."""
    counts, differences = {}, []
    names = list(files)
    for start in range(0, len(names), 500):
        part = {name: files[name] for name in names[start:start + 500]}
        images, refused = embedded(folder, part, options)
        for name, data in part.items():
            got = outcome(images, name, reference(data))
            message = refused.get(name, "").strip()
            rule = rules[name]
            if got == THEIRS and "--scale or --bits N maps" in message:
                got = "maxval above 255"  # refused by design without --scale
            counts[(rule, got)] = counts.get((rule, got), 0) + 1
            if rule == "netpbm" and got not in (SAME, REFUSED, "maxval above 255"):
                differences.append((name, data[:60], got, message))
            # A file that neither rule takes is refused, whatever Netpbm makes of it.
            if rule == "neither" and got not in (REFUSED, THEIRS):
                differences.append((name, data[:60], got, "read by no rule"))
    return counts, differences


if __name__ == "__main__":
    sys.exit(main())

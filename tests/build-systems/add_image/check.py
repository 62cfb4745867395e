"""Runs the program of tests/add_image and checks that it prints each image's own width, height,
size and bytes.

usage: check.py <name>=<image.pgm>... -- <program, and the emulator before it>
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lib"))
from testlib import output, read_pgm  # noqa: E402

split = sys.argv.index("--")
expected = []
for given in sys.argv[1:split]:
    name, path = given.split("=", 1)
    with open(path, "rb") as f:
        data = f.read()
    width, height, raster = read_pgm(data)
    expected.append(f"{name} {width} {height} {len(raster)} {raster.hex()}")
out = output(*sys.argv[split + 1:], timeout=60)
printed = out.decode().splitlines()
if printed != expected:
    sys.exit("printed:\n%s\nexpected:\n%s" % ("\n".join(printed), "\n".join(expected)))

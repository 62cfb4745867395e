"""Runs the program of tests/add_image and checks that it prints each image's own width, height,
size and bytes.

usage: check.py <name>=<image.pgm>... -- <program, and the emulator before it>
"""

import re
import subprocess
import sys

split = sys.argv.index("--")
expected = []
for given in sys.argv[1:split]:
    name, path = given.split("=", 1)
    with open(path, "rb") as f:
        data = f.read()
    header = re.match(rb"P5\s+(\d+)\s+(\d+)\s+255\s", data)
    width, height = int(header.group(1)), int(header.group(2))
    raster = data[header.end():]
    expected.append(f"{name} {width} {height} {len(raster)} {raster.hex()}")
out = subprocess.run(sys.argv[split + 1:], capture_output=True, check=True, timeout=60).stdout
printed = out.decode().splitlines()
if printed != expected:
    sys.exit("printed:\n%s\nexpected:\n%s" % ("\n".join(printed), "\n".join(expected)))

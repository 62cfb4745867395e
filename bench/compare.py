#!/usr/bin/env python3
"""Times pgmembed against the floors of writing its text, on a 4096 x 4096 and a 64 x 64 random
raster, in each form (the default list of numbers, --strings, --cxx-strings): GNU cat copying a
file of the same text to a new file, which it does with copy_file_range, so that the kernel
copies the pages and no byte passes through the program; dd bs=1M, which reads and writes the
text through its own buffer in blocks of 1 MiB, as pgmembed writes; at 4096 x 4096, dd into
room reserved first with fallocate --keep-size, as pgmembed reserves it, which ext4 then writes
faster than a file that grows as it is written; and xxd -i, at 64 x 64
(where start-up is most of the time; --xxd-large adds 4096 x 4096, where it takes seconds).
Several builds of pgmembed may be given (one linked with the shared C++ runtime and one with
it linked in, say): each is timed in the same rounds.

With --against OTHER, times two builds against each other instead: the first PGMEMBED and
OTHER, which is a program or a git revision of this repository (built in a cache folder, with
the C++ runtime linked as the first build links it, so that the two differ only in their code).

In every mode the commands take turns in each round, each in every position, each writes a new
file (or /dev/null with --output null), and each figure is the median of the rounds with its
interquartile range; a ratio is the median of the rounds' ratios (paired: the two commands of a
round ran at the same moment of the machine) with the interquartile range of those ratios.
Prints the CPUs it may run on (pin it with taskset), the load average at the start and the end
of each table, and the file system of the output. Never fails on its figures.

usage: compare.py [PGMEMBED...] [--rounds N] [--against OTHER] [--size large|small|both]
                  [--output file|null] [--form default|strings|cxx-strings|all] [--xxd-large]
"""

import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GNU_TIME = "/usr/bin/time"
FORMS = {"default": [], "strings": ["--strings"], "cxx-strings": ["--cxx-strings"]}
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CACHE = os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")),
                     "pgmembed-bench")


class Failed(Exception):
    pass


class Command:
    """A command that writes its text to target: its own output file (the last argument), or
    the standard output that the run opens (stdout)."""

    def __init__(self, label, argv, target, stdout=False):
        self.label, self.argv, self.target, self.stdout = label, argv, target, stdout

    def run(self):
        """Runs it once, on a target that does not exist yet; returns the wall time."""
        if self.target != os.devnull and os.path.lexists(self.target):
            os.unlink(self.target)
        out = self.target if self.stdout else os.devnull
        actions = [(os.POSIX_SPAWN_OPEN, 1, out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
        start = time.perf_counter()
        pid = os.posix_spawn(self.argv[0], self.argv, os.environ, file_actions=actions)
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter() - start
        if status != 0:
            raise Failed(f"{' '.join(self.argv)} failed: wait status {status}")
        return elapsed

    def peak_rss_kib(self):
        """The peak resident set of one run, from GNU time, or None without it."""
        if not os.access(GNU_TIME, os.X_OK):
            return None
        if self.target != os.devnull and os.path.lexists(self.target):
            os.unlink(self.target)
        report = tempfile.mktemp(prefix="pgmembed-rss-")
        with open(self.target if self.stdout else os.devnull, "wb") as out:
            subprocess.run([GNU_TIME, "-f", "%M", "-o", report, *self.argv], stdout=out,
                           check=True, timeout=600)
        with open(report) as f:
            rss = int(f.read().split()[-1])
        os.unlink(report)
        return rss


def alternate(commands, rounds):
    """Runs the commands turn about for rounds rounds, each in every position in turn, with no
    dirty pages of another left to write back; returns each one's times."""
    times = {c.label: [] for c in commands}
    for r in range(rounds):
        for c in commands[r % len(commands):] + commands[:r % len(commands)]:
            os.sync()
            times[c.label].append(c.run())
    return times


def quartiles(values):
    q = statistics.quantiles(values, n=4)
    return q[0], statistics.median(values), q[2]


def ms(values):
    low, mid, high = quartiles(values)
    return f"{mid * 1000:9.3f} ms  (IQR {low * 1000:.3f} to {high * 1000:.3f})"


def paired(a, b):
    """The median of the rounds' ratios a/b, with their interquartile range, as text."""
    low, mid, high = quartiles([x / y for x, y in zip(a, b)])
    return f"{mid:.3f} (IQR {low:.3f} to {high:.3f})"


def file_system(folder):
    """The type of the file system that holds folder, from /proc/self/mounts."""
    best, kind = "", "unknown"
    try:
        with open("/proc/self/mounts") as f:
            for line in f:
                fields = line.split()
                mount = fields[1].replace("\\040", " ")
                if (folder + "/").startswith(mount.rstrip("/") + "/") and len(mount) > len(best):
                    best, kind = mount, fields[2]
    except OSError:
        pass
    return kind


def linkage(program):
    """How the program takes the C++ runtime: shared (libstdc++.so among its needs) or in it."""
    try:
        out = subprocess.run(["readelf", "-d", program], capture_output=True, text=True,
                             timeout=60).stdout
    except OSError:
        return "linkage unknown (no readelf)"
    return "shared C++ runtime" if "libstdc++" in out else "C++ runtime linked in"


def cpus():
    allowed = sorted(os.sched_getaffinity(0))
    note = "" if len(allowed) < os.cpu_count() else " (not pinned: run it under taskset)"
    return f"CPUs {','.join(map(str, allowed))}{note}"


def load():
    return f"{os.getloadavg()[0]:.1f}"


def build_revision(revision, like):
    """The pgmembed of a git revision of this repository, built once into the cache folder,
    with the C++ runtime linked as the program like links it."""
    commit = subprocess.run(["git", "-C", SOURCE, "rev-parse", "--verify", revision + "^{commit}"],
                            capture_output=True, text=True, timeout=60)
    if commit.returncode != 0:
        raise SystemExit(f"{revision} is neither a program nor a revision of {SOURCE}")
    commit = commit.stdout.strip()
    static = linkage(like) == "C++ runtime linked in"
    key = hashlib.sha1(f"{commit} {static}".encode()).hexdigest()[:12]
    folder = os.path.join(CACHE, f"{commit[:12]}-{key}")
    program = os.path.join(folder, "build", "pgmembed")
    if os.access(program, os.X_OK):
        return program
    src = os.path.join(folder, "src")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(src)
    print(f"building {revision} ({commit[:12]}) in {folder}", file=sys.stderr)
    archive = subprocess.run(["git", "-C", SOURCE, "archive", commit], check=True,
                             capture_output=True, timeout=300).stdout
    subprocess.run(["tar", "-x", "-C", src], input=archive, check=True, timeout=300)
    # An old revision may not know PGMEMBED_STATIC_RUNTIME: the linker's flags say it for it.
    runtime = ["-DPGMEMBED_STATIC_RUNTIME=" + ("ON" if static else "OFF")]
    if static:
        runtime.append("-DCMAKE_EXE_LINKER_FLAGS=-static-libstdc++ -static-libgcc")
    subprocess.run(["cmake", "-S", src, "-B", os.path.join(folder, "build"),
                    "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF", *runtime],
                   check=True, capture_output=True, timeout=600)
    subprocess.run(["cmake", "--build", os.path.join(folder, "build"), "-j", "4", "--target",
                    "pgmembed"], check=True, capture_output=True, timeout=1200)
    return program


def floors(reference, d, output, large=True):
    """cat and dd writing the text of reference to a new file (or /dev/null); and for a large
    text to a file, dd into room reserved first, as pgmembed reserves it (fallocate
    --keep-size), which ext4 then writes faster: two more processes, whose start a small text
    would not bear."""
    def target(name):
        return os.devnull if output == "null" else os.path.join(d, name)
    commands = [Command("cat (copy_file_range)", ["/bin/cat", reference], target("cat.c"), True),
                Command("dd bs=1M", [shutil.which("dd"), f"if={reference}", f"of={target('dd.c')}",
                                     "bs=1M", "status=none"], target("dd.c"))]
    fallocate = shutil.which("fallocate")
    if large and output != "null" and fallocate:
        script = (f': > "$1" && {fallocate} --keep-size -l {os.path.getsize(reference)} "$1" && '
                  f'exec {shutil.which("dd")} if="$2" of="$1" bs=1M conv=notrunc status=none')
        commands.append(Command("dd bs=1M, room reserved",
                                ["/bin/sh", "-c", script, "sh", target("reserved.c"), reference],
                                target("reserved.c")))
    return commands


def against_floors(programs, options, image, w, h, d, args, xxd):
    """Times each program with options on image, turn about with cat and dd writing its text and
    with xxd -i, and prints the medians and the paired ratios."""
    target = os.devnull if args.output == "null" else os.path.join(d, "out.c")
    commands = [Command(label, [p, *options, image, target], target)
                for label, p in programs.items()]
    # Each build's text, under one name, which its comment holds; the floors copy the first's.
    texts = []
    check = os.path.join(d, "text.c")
    for c in commands:
        Command(c.label, [*c.argv[:-1], check], check).run()
        with open(check, "rb") as f:
            texts.append(f.read())
        if texts[-1] != texts[0]:
            print(f"  note: {c.label} writes other text than {commands[0].label}",
                  file=sys.stderr)
    reference = os.path.join(d, "reference.c")
    with open(reference, "wb") as f:
        f.write(texts[0])
    size = len(texts[0])
    commands += floors(reference, d, args.output, large=w > 64)
    if xxd and (w == 64 or args.xxd_large):
        commands.append(Command("xxd -i", [xxd, "-i", image],
                                os.devnull if args.output == "null" else os.path.join(d, "x.c"),
                                True))
    rounds = args.rounds if w > 64 else args.rounds * 10
    start_load = load()
    times = alternate(commands, rounds)
    rss = {c.label: c.peak_rss_kib() for c in commands}
    where = "/dev/null" if args.output == "null" else f"a new file on {file_system(d)}"
    print(f"\n{w} x {h} raster, pgmembed {' '.join(options) or '(default form)'}: {w * h} bytes "
          f"in, {size} bytes of C out to {where}; {rounds} rounds turn about; {cpus()}; load "
          f"{start_load} at the start, {load()} at the end")
    width = max(len(c.label) for c in commands)
    for c in commands:
        memory = f"{rss[c.label]:7d} KiB" if rss[c.label] else "n/a (no GNU time)"
        kind = f"   ({linkage(programs[c.label])})" if c.label in programs else ""
        print(f"  {c.label:{width}} {ms(times[c.label])}   peak RSS {memory}{kind}")
    print("  paired ratios (median of the rounds' ratios, and their IQR):")
    for p in programs:
        for floor in commands[len(programs):]:
            print(f"    {p} / {floor.label}: {paired(times[p], times[floor.label])}")


def against_build(first, second, options, image, w, h, d, args):
    """Times two builds on image, turn about with cat and dd, and prints the change from the
    first to the second."""
    target = {name: os.devnull if args.output == "null" else os.path.join(d, name + ".c")
              for name in ("first", "second")}
    builds = [Command(name, [program, *options, image, target[name]], target[name])
              for name, program in (("first", first), ("second", second))]
    texts = {}
    for c in builds:
        # The same name for both, which the text's comment holds.
        check = os.path.join(d, "text.c")
        try:
            Command(c.label, [*c.argv[:-1], check], check).run()
        except Failed as e:  # a form that an older build does not know
            print(f"\n{w} x {h} raster, pgmembed {' '.join(options)}: not timed, the {c.label} "
                  f"build refuses it ({e})")
            return
        with open(check, "rb") as f:
            texts[c.label] = f.read()
        os.replace(check, os.path.join(d, c.label + "-text.c"))
    # Builds of other revisions may write another text (a form's lines changed since): each is
    # then timed against the floor of its own text as well.
    same = texts["first"] == texts["second"]
    commands = list(builds)
    for name in ("first",) if same else ("first", "second"):
        for floor in floors(os.path.join(d, name + "-text.c"), d, args.output, large=w > 64):
            floor.label += "" if same else f" of {name}'s text"
            commands.append(floor)
    rounds = args.rounds if w > 64 else args.rounds * 10
    start_load = load()
    times = alternate(commands, rounds)
    where = "/dev/null" if args.output == "null" else f"a new file on {file_system(d)}"
    sizes = (f"{len(texts['first'])} bytes of C" if same else
             f"{len(texts['first'])} and {len(texts['second'])} bytes of C (the two texts differ)")
    print(f"\n{w} x {h} raster, pgmembed {' '.join(options) or '(default form)'}: {w * h} bytes "
          f"in, {sizes} out to {where}; {rounds} rounds turn about; {cpus()}; load {start_load} at "
          f"the start, {load()} at the end")
    width = max(len(c.label) for c in commands)
    for c, program in zip(builds, (first, second)):
        print(f"  {c.label:{width}} {ms(times[c.label])}   {program} ({linkage(program)})")
    for c in commands[2:]:
        print(f"  {c.label:{width}} {ms(times[c.label])}")
    print(f"  second / first, ratio of medians: "
          f"{statistics.median(times['second']) / statistics.median(times['first']):.3f}")
    print(f"  second / first, paired: {paired(times['second'], times['first'])}")
    (_, _, first_high), (second_low, _, second_high) = (quartiles(times["first"]),
                                                         quartiles(times["second"]))
    first_low = quartiles(times["first"])[0]
    apart = first_high < second_low or second_high < first_low
    print(f"  the two builds' interquartile ranges: {'apart' if apart else 'overlapping'}")
    for c in builds:
        for floor in commands[2:]:
            if same or floor.label.endswith(f"of {c.label}'s text"):
                print(f"  {c.label} / {floor.label}, paired: "
                      f"{paired(times[c.label], times[floor.label])}")


def main():
    parser = argparse.ArgumentParser(usage=__doc__.split("usage: ", 1)[1])
    parser.add_argument("pgmembed", nargs="*", default=["build/pgmembed"])
    parser.add_argument("--rounds", type=int, default=21,
                        help="rounds at 4096 x 4096; ten times as many at 64 x 64")
    parser.add_argument("--against", metavar="OTHER",
                        help="a second pgmembed, or a git revision to build, timed against the "
                             "first turn about")
    parser.add_argument("--size", choices=["large", "small", "both"], default="both",
                        help="which raster: 4096 x 4096, 64 x 64 or both")
    parser.add_argument("--output", choices=["file", "null"], default="file",
                        help="each command writes a new file on disk, or to /dev/null")
    parser.add_argument("--form", choices=[*FORMS, "all"], default="all")
    parser.add_argument("--xxd-large", action="store_true",
                        help="time xxd -i at 4096 x 4096 too (about a second a run)")
    args = parser.parse_args()
    programs = {p: os.path.abspath(p) for p in args.pgmembed}
    if args.rounds < 4:
        parser.error("--rounds: at least 4, for an interquartile range")
    other = None
    if args.against:
        if len(programs) != 1:
            parser.error("--against times one build against another")
        first = programs[args.pgmembed[0]]
        other = os.path.abspath(args.against) if os.access(args.against, os.X_OK) \
            else build_revision(args.against, first)
    xxd = shutil.which("xxd")
    if not xxd and not other:
        print("xxd is not installed: no comparison with xxd -i", file=sys.stderr)
    rng = random.Random(2026)
    sizes = {"large": [(4096, 4096)], "small": [(64, 64)], "both": [(4096, 4096), (64, 64)]}
    forms = list(FORMS.values()) if args.form == "all" else [FORMS[args.form]]
    with tempfile.TemporaryDirectory(prefix="pgmembed-bench-", dir=os.environ.get("TMPDIR")) as d:
        for w, h in [(4096, 4096), (64, 64)]:
            image = os.path.join(d, f"img{w}.pgm")
            # Each raster is made whatever is timed, so that it is the same for every --size.
            with open(image, "wb") as f:
                f.write(b"P5\n%d %d\n255\n" % (w, h) + rng.randbytes(w * h))
            if (w, h) not in sizes[args.size]:
                continue
            for options in forms:
                if other:
                    against_build(first, other, options, image, w, h, d, args)
                else:
                    against_floors(programs, options, image, w, h, d, args, xxd)


if __name__ == "__main__":
    main()

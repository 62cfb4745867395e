"""Runs two commands and compares what they write to standard output, byte for byte, as it
comes: neither output is kept whole, so gigabytes need no room on disk or in memory. Both
commands are ended when the time is up or at the first difference.

usage: same_output.py SECONDS TAIL-FILE COMMAND... -- COMMAND...

Prints the number of bytes; writes the last 4 KiB to TAIL-FILE. Exit status 0 when both
succeed with the same output, 1 otherwise, saying why.
"""

import fcntl
import subprocess
import sys
import threading

CHUNK = 1 << 20
TAIL = 4096


def read_full(stream, size):
    """Up to size bytes: fewer only at the end of the stream."""
    parts, got = [], 0
    while got < size:
        part = stream.read(size - got)
        if not part:
            break
        parts.append(part)
        got += len(part)
    return b"".join(parts)


def main():
    seconds, tail_file = float(sys.argv[1]), sys.argv[2]
    words = sys.argv[3:]
    split = words.index("--")
    commands = [words[:split], words[split + 1:]]
    processes = [subprocess.Popen(c, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
                 for c in commands]
    for p in processes:  # fewer, larger writes; the size is a wish that may be refused
        try:
            fcntl.fcntl(p.stdout, fcntl.F_SETPIPE_SZ, CHUNK)
        except OSError:
            pass
    timed_out = threading.Event()

    def stop():
        timed_out.set()
        for p in processes:
            p.kill()

    timer = threading.Timer(seconds, stop)
    timer.start()
    total, tail, problem = 0, b"", None
    try:
        while True:
            first, second = (read_full(p.stdout, CHUNK) for p in processes)
            if first != second:
                common = min(len(first), len(second))
                at = next((i for i in range(common) if first[i] != second[i]), common)
                total += at
                problem = f"the outputs differ at byte {total}"
                break
            total += len(first)
            tail = (tail + first)[-TAIL:]
            if len(first) < CHUNK:
                break
    finally:
        for p in processes:
            if problem:
                p.kill()
            p.stdout.close()
        statuses = [p.wait() for p in processes]
        timer.cancel()
    if timed_out.is_set():
        problem = f"not done after {seconds:g} s (at byte {total})"
    elif not problem and statuses != [0, 0]:
        problem = f"exit statuses {statuses}"
    with open(tail_file, "wb") as f:
        f.write(tail)
    print(f"{total} bytes" + (f": {problem}" if problem else ", the same"))
    return 1 if problem else 0


if __name__ == "__main__":
    sys.exit(main())

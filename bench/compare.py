#!/usr/bin/env python3
"""Whole-program comparison: spwm_table against a printf-per-value baseline
and a floor that only computes the values, at several table sizes.

Reports, side by side from one run: wall time (median of interleaved runs)
with output to /dev/null and to a pipe, as ratios to the floor; instruction
counts from callgrind (repeatable on a busy machine), per value and as
ratios; and the peak resident memory of each program.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time


def run_timed(command, n, sink):
    """Seconds one run takes to write the table for n to the sink."""
    stdin = b"%d\n" % n
    start = time.perf_counter()
    if sink == "null":
        with open(os.devnull, "wb") as null:
            subprocess.run(command, input=stdin, stdout=null, check=True,
                           stderr=subprocess.DEVNULL)
    else:
        proc = subprocess.Popen(command, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        proc.stdin.write(stdin)
        proc.stdin.close()
        while os.read(proc.stdout.fileno(), 1 << 20):
            pass
        proc.stdout.close()
        if proc.wait() != 0:
            raise SystemExit("%s failed" % command[0])
    return time.perf_counter() - start


def instructions(command, n):
    """Instructions callgrind counts for one run at n."""
    proc = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + os.devnull]
        + command, input=b"%d\n" % n, stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE, check=True)
    found = re.search(rb"Collected : (\d+)", proc.stderr)
    if not found:
        raise SystemExit("no instruction count from callgrind")
    return int(found.group(1))


def peak_kib(helper, command, n):
    """Peak resident memory in KiB of one run at n, output to /dev/null."""
    fd, report = tempfile.mkstemp(prefix="peak-")
    os.close(fd)
    try:
        with open(os.devnull, "wb") as null:
            subprocess.run([helper, report] + command, input=b"%d\n" % n,
                           stdout=null, stderr=subprocess.DEVNULL, check=True)
        with open(report) as f:
            return int(f.read())
    finally:
        os.remove(report)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--peak-memory", help="the peak_memory helper")
    parser.add_argument("--sizes", default="100000,1000000,10000000")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--callgrind-max", type=int, default=1000000,
                        help="largest N counted under callgrind")
    args = parser.parse_args()
    programs = {"spwm_table": [args.program], "printf": [args.baseline],
                "floor": [args.floor]}
    sizes = [int(s) for s in args.sizes.split(",")]

    times = {}
    for _ in range(args.runs):  # interleaved, so drift hits all alike
        for n in sizes:
            for sink in ("null", "pipe"):
                for name, command in programs.items():
                    times.setdefault((name, n, sink), []).append(
                        run_timed(command, n, sink))
    median = {key: statistics.median(v) for key, v in times.items()}

    print("Wall time, median of %d interleaved runs (ratio to floor)"
          % args.runs)
    print()
    print("| N | output | spwm_table | printf baseline | floor |")
    print("|---:|---|---:|---:|---:|")
    for n in sizes:
        for sink in ("null", "pipe"):
            floor = median[("floor", n, sink)]
            cells = []
            for name in ("spwm_table", "printf"):
                t = median[(name, n, sink)]
                cells.append("%.3f s (%.2f×)" % (t, t / floor))
            print("| %d | %s | %s | %s | %.3f s |"
                  % (n, "/dev/null" if sink == "null" else "pipe",
                     cells[0], cells[1], floor))
    print()

    print("Instructions (callgrind), per value")
    print()
    print("| N | spwm_table | printf baseline | floor | spwm_table / floor "
          "| printf / spwm_table |")
    print("|---:|---:|---:|---:|---:|---:|")
    for n in (n for n in sizes if n <= args.callgrind_max):
        count = {name: instructions(command, n)
                 for name, command in programs.items()}
        print("| %d | %.1f | %.1f | %.1f | %.3f | %.2f |"
              % (n, count["spwm_table"] / n, count["printf"] / n,
                 count["floor"] / n, count["spwm_table"] / count["floor"],
                 count["printf"] / count["spwm_table"]))
    print()

    if args.peak_memory:
        print("Peak resident memory (KiB)")
        print()
        print("| N | spwm_table | printf baseline | floor |")
        print("|---:|---:|---:|---:|")
        for n in sizes:
            print("| %d | %s |" % (n, " | ".join(
                str(peak_kib(args.peak_memory, command, n))
                for command in programs.values())))


if __name__ == "__main__":
    sys.exit(main())

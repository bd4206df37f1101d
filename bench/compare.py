#!/usr/bin/env python3
"""Whole-program comparison: spwm_table against a printf-per-value baseline
and a floor that computes the values inline and writes nothing, at several
table sizes.

Reports, side by side from one run: wall time per value (median of
interleaved runs, the startup time of a run at N = 1 subtracted) with output
to /dev/null (a character device, as a Windows console or NUL is), to a pipe
and to a file, as ratios to the floor; the read throughput of the count
reader on a long run of blanks; and natively also instruction counts from
callgrind (repeatable on a busy machine) and the peak resident memory of
each program.

With --emulator the programs are Windows builds run under Wine, in the
environment and with the persistent wineserver that the bench_compare target
of the Windows build sets up (as for the tests), so that startup stays small.

The tables go to standard output at the end of each stage; a line on
standard error says when each stage starts and how far it has come.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

SINKS = ("null", "pipe", "file")
SINK_NAMES = {"null": "/dev/null", "pipe": "pipe", "file": "file"}


def run_timed(command, stdin, sink):
    """Seconds one run takes to read `stdin` and write its output to the
    sink: "null", "pipe" (drained by this process) or "file"."""
    start = time.perf_counter()
    if sink == "pipe":
        proc = subprocess.Popen(command, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        proc.stdin.write(stdin)
        proc.stdin.close()
        while os.read(proc.stdout.fileno(), 1 << 20):
            pass
        proc.stdout.close()
        if proc.wait() != 0:
            raise SystemExit("%s failed" % command[-1])
    else:
        with tempfile.TemporaryFile() if sink == "file" \
                else open(os.devnull, "wb") as out:
            subprocess.run(command, input=stdin, stdout=out, check=True,
                           stderr=subprocess.DEVNULL)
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


def progress(text):
    """Says on standard error how far the comparison has come."""
    print("compare.py: %s" % text, file=sys.stderr, flush=True)


def report_times(programs, sizes, runs, baseline_max):
    """Prints the wall time per value of every program, sink and size; the
    printf baseline only up to N = baseline_max."""
    times = {}
    for run in range(runs):  # interleaved, so drift hits all alike
        progress("timing: round %d of %d" % (run + 1, runs))
        for n in [1] + sizes:
            for sink in SINKS:
                for name, command in programs.items():
                    if name == "printf" and n > baseline_max:
                        continue
                    times.setdefault((name, n, sink), []).append(
                        run_timed(command, b"%d\n" % n, sink))
    median = {key: statistics.median(v) for key, v in times.items()}
    best = {key: min(v) for key, v in times.items()}
    # How far the runs of each kind scatter (median absolute deviation, which
    # one stray run does not swamp).
    spread = {key: statistics.median(abs(t - median[key]) for t in v)
              for key, v in times.items()}

    def per_value(name, n, sink, pick=median):
        """Nanoseconds a value, startup subtracted; None where the run
        exceeds its startup by no more than three times their scatter."""
        excess = pick[(name, n, sink)] - pick[(name, 1, sink)]
        if excess <= 3 * (spread[(name, n, sink)] + spread[(name, 1, sink)]):
            return None
        return excess / n * 1e9

    def ratio(value, floor):
        return "%.2f×" % (value / floor) if value and floor else "—"

    print("Wall time per value, startup (N = 1) subtracted, median of %d "
          "interleaved runs (ratio to floor); last, the ratio of the best "
          "runs, which a busy machine disturbs least.  \"below noise\": "
          "the run exceeds its startup by no more than three times their "
          "scatter (median absolute deviation)" % runs)
    print()
    print("| N | output | spwm_table | printf baseline | floor "
          "| best: spwm_table / floor | startup |")
    print("|---:|---|---:|---:|---:|---:|---:|")
    for n in sizes:
        for sink in SINKS:
            floor = per_value("floor", n, sink)
            cells = []
            for name in ("spwm_table", "printf"):
                if (name, n, sink) not in median:
                    cells.append("—")
                    continue
                value = per_value(name, n, sink)
                cells.append("below noise" if value is None else
                             "%.1f ns (%s)" % (value, ratio(value, floor)))
            best_ratio = ratio(per_value("spwm_table", n, sink, best),
                               per_value("floor", n, sink, best))
            print("| %d | %s | %s | %s | %s | %s | %.3f s |"
                  % (n, SINK_NAMES[sink], cells[0], cells[1],
                     "below noise" if floor is None else "%.1f ns" % floor,
                     best_ratio, median[("spwm_table", 1, sink)]))
    print()


def report_reads(command, runs, mib):
    """Prints how fast the program reads: `mib` MiB of blanks before one
    count of 1, startup subtracted."""
    progress("reading: %d runs of %d MiB" % (runs, mib))
    blanks = b" " * (mib << 20) + b"1\n"
    samples = []
    startup = []
    for _ in range(runs):
        samples.append(run_timed(command, blanks, "null"))
        startup.append(run_timed(command, b"1\n", "null"))
    seconds = statistics.median(samples) - statistics.median(startup)
    print("Read throughput: %d MiB of blanks in %.3f s, %.2f ns a byte"
          % (mib, seconds, seconds / (mib << 20) * 1e9))
    print()


def report_instructions(programs, sizes):
    """Prints callgrind's instruction counts per value."""
    print("Instructions (callgrind), per value")
    print()
    print("| N | spwm_table | printf baseline | floor | spwm_table / floor "
          "| printf / spwm_table |")
    print("|---:|---:|---:|---:|---:|---:|")
    for n in sizes:
        progress("callgrind: N = %d" % n)
        count = {name: instructions(command, n)
                 for name, command in programs.items()}
        print("| %d | %.1f | %.1f | %.1f | %.3f | %.2f |"
              % (n, count["spwm_table"] / n, count["printf"] / n,
                 count["floor"] / n, count["spwm_table"] / count["floor"],
                 count["printf"] / count["spwm_table"]))
    print()


def report_memory(helper, programs, sizes):
    """Prints the peak resident memory of every program and size."""
    progress("peak memory")
    print("Peak resident memory (KiB)")
    print()
    print("| N | spwm_table | printf baseline | floor |")
    print("|---:|---:|---:|---:|")
    for n in sizes:
        print("| %d | %s |" % (n, " | ".join(
            str(peak_kib(helper, command, n))
            for command in programs.values())))
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--emulator", help="run the programs under this "
                        "(wine)")
    parser.add_argument("--peak-memory", help="the peak_memory helper")
    parser.add_argument("--sizes", default="100000,1000000,10000000")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--read-mib", type=int, default=64,
                        help="MiB of blanks for the read throughput")
    parser.add_argument("--baseline-max", type=int,
                        help="largest N timed for the printf baseline "
                        "(default: every N natively, 100000 under Wine, "
                        "where it writes byte by byte, one WriteFile each)")
    parser.add_argument("--callgrind-max", type=int, default=1000000,
                        help="largest N counted under callgrind")
    args = parser.parse_args()
    # Each table shows as soon as it is done, wherever the output goes.
    sys.stdout.reconfigure(line_buffering=True)
    prefix = [args.emulator] if args.emulator else []
    programs = {"spwm_table": prefix + [args.program],
                "printf": prefix + [args.baseline],
                "floor": prefix + [args.floor]}
    sizes = [int(s) for s in args.sizes.split(",")]

    print("Programs: %s" % ", ".join(" ".join(c) for c in programs.values()))
    print()
    baseline_max = args.baseline_max or (100000 if args.emulator
                                         else max(sizes))
    report_times(programs, sizes, args.runs, baseline_max)
    report_reads(programs["spwm_table"], max(3, args.runs // 2),
                 args.read_mib)
    if not args.emulator:
        report_instructions(programs, [n for n in sizes
                                       if n <= args.callgrind_max])
        if args.peak_memory:
            report_memory(args.peak_memory, programs, sizes)


if __name__ == "__main__":
    sys.exit(main())

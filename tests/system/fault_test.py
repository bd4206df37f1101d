#!/usr/bin/env python3
"""Fault tests through the real executable, natively and under Wine:
failing and vanishing output, unreadable input, huge junk lines and runs
of blanks, a very large table, the OS writes the program makes, and the
tail of a table past 2^24 values.  Every error must be reported with the
whole expected line on standard error, status 1, and exactly the bytes
written before it on standard output.  Where asked, the peak memory of each
child (its own resource usage) must stay under a fixed bound, whatever the
size of the input or of the table.  (Sessions on a terminal are the
terminal suite's; what only Wine shows is the Wine suite's.)
"""
import argparse
import glob
import hashlib
import itertools
import math
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from support import PROMPT, add_program_options, line_start, options
from support import program_command, program_line_end, run_suite
from support import with_program_line_ends
from support import table_parts, table_prefix, table_size
from support import table as lf_table


# The program's output block: the most it writes at once to a file, a pipe
# or a character device other than a console.
BLOCK = 65536

# The cause each failure is reported with, as the C runtime words it:
# glibc natively, Wine's own runtime under Wine (which reports a closed or
# directory standard input as an invalid argument).
ERROR_CAUSES = {
    True: {
        "closed": b"Bad file descriptor",
        "directory": b"Is a directory",
        "full": b"No space left on device",
        "pipe": b"Broken pipe",
        "file size": b"File too large",
        "closed output": b"Bad file descriptor",
    },
    # The Windows build maps the OS error of a failed write itself: a file
    # size limit has no mapping of its own and is an I/O error.
    False: {
        "closed": b"Invalid argument",
        "directory": b"Invalid argument",
        "full": b"No space left on device",
        "pipe": b"Broken pipe",
        "file size": b"Input/output error",
        "closed output": b"Bad file descriptor",
    },
}


def table(n):
    """Heading and table text for the count n, with the platform's line end."""
    return with_program_line_ends(lf_table(n))


def error_line(what, cause):
    """The whole line the program writes on standard error when `what`
    ("read" or "write") failed for `cause` (a key of ERROR_CAUSES)."""
    cause_text = ERROR_CAUSES[not options.emulator][cause]
    return (b"spwm_table: %s error: %s" % (what, cause_text)
            + program_line_end())


def session_prefix(n, size):
    """The first `size` bytes of a run that reads the count n: the prompt,
    then the table with the platform's line ends."""
    return with_program_line_ends(PROMPT + table_prefix(n, size))[:size]


def run_streaming(chunks, stdout=subprocess.PIPE, timeout=900, tail=None):
    """Runs the program, feeding it the byte chunks from an iterator while
    reading its output; returns (status, stdout bytes, stderr, peak KiB),
    the peak 0 where it is not measured.  With `tail`, standard output is
    given as its length and its last `tail` bytes, so that a table of any
    size can be read."""
    report = None
    command = program_command()
    if options.peak_memory:
        fd, report = tempfile.mkstemp(prefix="peak-")
        os.close(fd)
        command = [options.peak_memory, report] + program_command()
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=stdout,
                            stderr=subprocess.PIPE)

    def feed():
        try:
            for chunk in chunks:
                proc.stdin.write(chunk)
        except BrokenPipeError:
            pass
        finally:
            try:
                proc.stdin.close()
            except BrokenPipeError:
                pass

    outputs = {}

    def drain(name, stream):
        if tail and name == "out":
            kept, size = b"", 0
            for chunk in iter(lambda: stream.read(1 << 20), b""):
                kept = (kept + chunk)[-tail:]
                size += len(chunk)
            outputs[name] = size, kept
        else:
            outputs[name] = stream.read()
        stream.close()

    threads = [threading.Thread(target=feed),
               threading.Thread(target=drain, args=("err", proc.stderr))]
    if proc.stdout:
        threads.append(threading.Thread(target=drain,
                                        args=("out", proc.stdout)))
    for thread in threads:
        thread.start()
    deadline = time.monotonic() + timeout
    for thread in threads:
        thread.join(max(0.0, deadline - time.monotonic()))
    if any(thread.is_alive() for thread in threads):
        proc.kill()
        raise AssertionError("program did not finish in %d s" % timeout)
    status = proc.wait()
    peak = 0
    if report:
        with open(report) as f:
            peak = int(f.read())
        os.remove(report)
        if status > 128:
            status = -(status - 128)  # the helper's form of "killed by N"
    return status, outputs.get("out", b""), outputs["err"], peak


def repeated(byte, total, chunk=1 << 20):
    """`total` bytes of `byte`, in chunks of one MiB."""
    block = byte * chunk
    while total > 0:
        yield block[:total]
        total -= chunk


class TableRunCase(unittest.TestCase):
    """What the suites below check of a run: its peak memory, and the end
    and length of a large table."""
    maxDiff = 2000

    def assert_memory(self, peak_kib):
        if options.peak_memory:
            print("[peak %d KiB] " % peak_kib, end="", file=sys.stderr)
        if options.memory_bound_kib:
            self.assertLess(peak_kib, options.memory_bound_kib,
                            "peak memory %d KiB" % peak_kib)

    def assert_table_end(self, n, last):
        """Runs the table for the count n: its length must be the model's,
        and its end, from the line that holds the `last`th value from the
        end, the model's values.  Only that end of the output is kept."""
        start = line_start(n - last)
        expected = with_program_line_ends(
            b"".join(table_parts(n, start))) + PROMPT
        status, (size, out), err, peak = run_streaming(
            [b"%d\n" % n], tail=len(program_line_end() + expected))
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out, program_line_end() + expected)
        line_ends = 2 + (n - 1) // 20
        self.assertEqual(size, 2 * len(PROMPT) + table_size(n)
                         + (len(program_line_end()) - 1) * line_ends)
        self.assert_memory(peak)


class FaultTest(TableRunCase):
    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_full_disk(self):
        # Nothing reaches the disk; the first failed write is reported.
        for stdin in (b"", b"8\n", b"1000000\n", b"5000000\n",
                      b"2147483647\n"):
            with self.subTest(stdin=stdin):
                with open("/dev/full", "wb") as full:
                    status, _, err, peak = run_streaming([stdin], stdout=full,
                                                         timeout=120)
                self.assertEqual((status, err),
                                 (1, error_line(b"write", "full")))
                self.assert_memory(peak)

    def test_file_size_limit_cuts_a_write_short(self):
        # The OS takes part of a write and refuses the rest: an error like
        # any other, with the file holding exactly what the OS took.  Cases:
        # within the first block, and in the middle of the second.  Under
        # Wine the limit applies to the program's process alone: the
        # wineserver was started before, by the tests' set-up.

        def limit_file_size(size):
            def apply():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
            return apply

        for n, limit in ((2000, 2048), (100000, 2048), (100000, BLOCK + 999)):
            with self.subTest(n=n, limit=limit):
                with tempfile.TemporaryFile() as out:
                    proc = subprocess.run(
                        program_command(), input=b"%d\n" % n, stdout=out,
                        stderr=subprocess.PIPE, timeout=120,
                        preexec_fn=limit_file_size(limit))
                    out.seek(0)
                    written = out.read()
                self.assertEqual((proc.returncode, proc.stderr),
                                 (1, error_line(b"write", "file size")))
                self.assertEqual(len(written), limit)
                self.assertEqual(written, session_prefix(n, limit))

    def close_reader_early(self, restore_signals=True):
        """Starts the largest table, reads its start and closes the pipe;
        returns the program's status and standard error.  The table would
        take hours: the program must stop soon after its reader has gone.
        What was read must be the start of the table."""
        proc = subprocess.Popen(program_command(), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE,
                                restore_signals=restore_signals)
        proc.stdin.write(b"2147483647\n")
        proc.stdin.close()
        start = proc.stdout.read(100000)
        self.assertEqual(start, session_prefix(2147483647, len(start)))
        self.assertEqual(len(start), 100000)
        proc.stdout.close()
        status = proc.wait(timeout=120)
        err = proc.stderr.read()
        proc.stderr.close()
        return status, err

    def test_reader_of_the_pipe_goes_away(self):
        # Natively SIGPIPE ends the program, without a word; on Windows the
        # failed write is reported.
        status, err = self.close_reader_early()
        if not options.emulator:
            self.assertIn((status, err),
                          ((1, error_line(b"write", "pipe")),
                           (-signal.SIGPIPE, b"")))
        else:
            self.assertEqual((status, err), (1, error_line(b"write", "pipe")))

    def test_reader_goes_away_while_sigpipe_is_ignored(self):
        # With SIGPIPE ignored (as Python leaves it for its children here),
        # the write fails with EPIPE and must be reported like any other.
        if options.emulator:
            self.skipTest("SIGPIPE is a POSIX matter")
        status, err = self.close_reader_early(restore_signals=False)
        self.assertEqual((status, err), (1, error_line(b"write", "pipe")))

    def test_closed_output(self):
        # Standard output closed: the first write fails, and says why.
        proc = subprocess.run(program_command(), input=b"8\n",
                              stderr=subprocess.PIPE, timeout=120,
                              preexec_fn=lambda: os.close(1))
        self.assertEqual((proc.returncode, proc.stderr),
                         (1, error_line(b"write", "closed output")))

    def test_unreadable_input(self):
        # Standard input closed, or a directory: the first prompt, then the
        # read error on standard error and status 1.
        for name, stdin in (("closed", None), ("directory", "/")):
            with self.subTest(stdin=name):
                if stdin is None:
                    proc = subprocess.run(
                        program_command(), stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, timeout=120,
                        preexec_fn=lambda: os.close(0))
                else:
                    directory = os.open(stdin, os.O_RDONLY)
                    try:
                        proc = subprocess.run(
                            program_command(), stdin=directory,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=120)
                    finally:
                        os.close(directory)
                self.assertEqual(proc.stdout, PROMPT)
                self.assertEqual((proc.returncode, proc.stderr),
                                 (1, error_line(b"read", name)))

    def traced_writes(self, stdin_bytes, sink):
        """Runs the program under strace with standard output on `sink`
        ("null" for /dev/null, a character device, or "pipe"); returns the
        sizes of the OS writes made to standard output, in order."""
        with tempfile.TemporaryDirectory(prefix="strace-") as folder:
            # One file a process (-ff), so that no line is split.
            command = [options.strace, "-f", "-ff", "-o",
                       os.path.join(folder, "t"), "-yy", "-s", "0", "-e",
                       "trace=write"] + program_command()
            if sink == "null":
                with open(os.devnull, "wb") as null:
                    target = os.devnull
                    proc = subprocess.run(command, input=stdin_bytes,
                                          stdout=null, timeout=300)
            else:
                reader, writer = os.pipe()
                target = "pipe:[%d]" % os.fstat(reader).st_ino
                with os.fdopen(reader, "rb") as out:
                    proc = subprocess.Popen(command, stdin=subprocess.PIPE,
                                            stdout=writer)
                    os.close(writer)
                    proc.stdin.write(stdin_bytes)
                    proc.stdin.close()
                    out.read()
                    proc.wait(timeout=300)
            self.assertEqual(proc.returncode, 0)
            writes = []
            for name in sorted(glob.glob(os.path.join(folder, "t.*"))):
                with open(name) as trace:
                    for line in trace:
                        found = re.match(r"write\(\d+<(.*?)>, .*\) += (-?\d+)",
                                         line)
                        # The file, without strace's <char 1:3> and such.
                        if found and found.group(1).split("<")[0] == target:
                            writes.append(int(found.group(2)))
            return writes

    def test_output_reaches_the_os_in_blocks(self):
        # A table of a few blocks: one OS write per block and one for the
        # first prompt (the last prompt goes out with the table's end), on a
        # character device as on a pipe.
        if not options.strace:
            self.skipTest("needs strace")
        expected = len(PROMPT + table(50000) + PROMPT)
        for sink in ("null", "pipe"):
            with self.subTest(sink=sink):
                writes = self.traced_writes(b"50000\n", sink)
                shown = "%d writes: %s" % (len(writes), writes[:20])
                self.assertEqual(sum(writes), expected, shown)
                self.assertLessEqual(max(writes), BLOCK, shown)
                self.assertLessEqual(
                    len(writes), 2 + math.ceil(expected / BLOCK), shown)

    def test_huge_junk_line_then_a_number(self):
        size = options.big_mib << 20
        status, out, err, peak = run_streaming(itertools.chain(
            [b"x"], repeated(b"j", size), [b" 9\n5\n"]))
        self.assertEqual(out, PROMPT * 2 + table(5) + PROMPT)
        self.assertEqual((status, err), (0, b""))
        self.assert_memory(peak)

    def test_huge_run_of_blanks_before_a_number(self):
        size = (options.big_mib * 3 // 2) << 20
        status, out, err, peak = run_streaming(itertools.chain(
            repeated(b" ", size), [b"\n\n\t7"]))
        self.assertEqual(out, PROMPT + table(7) + PROMPT)
        self.assertEqual((status, err), (0, b""))
        self.assert_memory(peak)

    def test_junk_lines_between_numbers(self):
        lines = [b"3\n", b"?" * 100000 + b"\n", b"-\n", b"4 x\n", b"99999999999\n",
                 b"2\n"]
        status, out, err, _ = run_streaming(lines)
        self.assertEqual(out, PROMPT + table(3) + PROMPT * 3 + table(4)
                         + PROMPT * 3 + table(2) + PROMPT)
        self.assertEqual((status, err), (0, b""))

    def test_numbers_past_the_limits_drop_their_lines(self):
        # Each number outside the signed 32-bit range, however its digits go
        # on past the limit, drops its line: a prompt for each, then the
        # table of the count after them.  Read no further than that session,
        # so that a table of some 2^31 values, read from one such number,
        # fails at once.
        lines = [b"21474836480\n", b"21474836487 5\n", b"-21474836490\n",
                 b"4294967304\n", b"18446744073709551624\n", b"3\n"]
        expected = PROMPT * len(lines) + table(3) + PROMPT
        proc = subprocess.Popen(program_command(), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        # A watchdog against a hang alone.
        watchdog = threading.Timer(120, proc.kill)
        watchdog.start()
        try:
            proc.stdin.write(b"".join(lines))
            proc.stdin.close()
            out = proc.stdout.read(len(expected) + 1)
            if len(out) > len(expected):
                proc.kill()
            status = proc.wait()
        finally:
            watchdog.cancel()
            proc.kill()
            proc.wait()
            err = proc.stderr.read()
            proc.stdout.close()
            proc.stderr.close()
        self.assertEqual(out, expected)
        self.assertEqual((status, err), (0, b""))

    def test_five_million_values(self):
        n = 5000000
        status, out, err, peak = run_streaming([b"%d\n" % n])
        self.assertEqual((status, err), (0, b""))
        expected = PROMPT + table(n) + PROMPT
        self.assertEqual(len(out), len(expected))
        self.assertEqual(hashlib.sha256(out).hexdigest(),
                         hashlib.sha256(expected).hexdigest())
        self.assert_memory(peak)

    def test_tail_of_a_table_past_2_to_the_24(self):
        # Past index 2^24 a count or index that went through a float on its
        # way to the double would change values; the last 10000 values of
        # this table hold some such (the last at 4352 from its end).
        self.assert_table_end(33554433, 10000)


class LargestTableTest(TableRunCase):
    """The whole largest table, 8 GB of text: long, so a test of its own,
    which a quick local run may leave out (its CTest label is long)."""

    def test_end_of_the_largest_table(self):
        # Its last line is where a 32-bit bound of the line loop would
        # overflow; the sanitized build checks that loop's arithmetic.
        self.assert_table_end(2147483647, 1000)


def main():
    parser = argparse.ArgumentParser()
    add_program_options(parser)
    parser.add_argument("--memory-bound-kib", type=int, default=0,
                        help="fail when a child's peak memory reaches this "
                        "(0: not checked, as for sanitizers and emulators)")
    parser.add_argument("--peak-memory", help="the peak_memory helper")
    parser.add_argument("--big-mib", type=int, default=200,
                        help="size of the junk line; blanks are 1.5 times "
                        "this")
    parser.add_argument("--strace", help="strace, to count OS writes")
    run_suite(parser, lambda args: "--memory-bound-kib needs --peak-memory"
              if args.memory_bound_kib and not args.peak_memory else None)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Fault tests through the real executable: failing and vanishing output,
unreadable input, huge junk lines and runs of blanks, a very large table,
the OS writes the output takes, and a session on a pseudo-terminal.  Where
asked, the peak memory of each child (its own resource usage) must stay
under a fixed bound, whatever the size of the input or of the table.
"""
import argparse
import glob
import hashlib
import itertools
import math
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from table_model import HEADING, PROMPT
from table_model import table as lf_table

# Set from the command line in main().
PROGRAM = []
NEWLINE = b"\n"
MEMORY_BOUND_KIB = 0     # 0: not checked (sanitizers, emulators)
PEAK_MEMORY = None       # the helper that measures a child's peak memory
BIG_MIB = 200            # size of the junk line; blanks are 1.5 times this
NATIVE = True
STRACE = None            # strace, to count the program's OS writes

# The program's output block: the most it writes at once to a file, a pipe
# or a character device other than a console.
BLOCK = 65536


def table(n):
    """Heading and table text for the count n, with the platform's line end."""
    return lf_table(n).replace(b"\n", NEWLINE)


def run_streaming(chunks, stdout=subprocess.PIPE, timeout=900):
    """Runs the program, feeding it the byte chunks from an iterator while
    reading its output; returns (status, stdout bytes, stderr, peak KiB),
    the peak 0 where it is not measured."""
    report = None
    command = PROGRAM
    if PEAK_MEMORY:
        fd, report = tempfile.mkstemp(prefix="peak-")
        os.close(fd)
        command = [PEAK_MEMORY, report] + PROGRAM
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


class FaultTest(unittest.TestCase):
    maxDiff = 2000

    def assert_memory(self, peak_kib):
        if PEAK_MEMORY:
            print("[peak %d KiB] " % peak_kib, end="", file=sys.stderr)
        if MEMORY_BOUND_KIB:
            self.assertLess(peak_kib, MEMORY_BOUND_KIB,
                            "peak memory %d KiB" % peak_kib)

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_full_disk(self):
        for stdin in (b"", b"8\n", b"1000000\n", b"5000000\n",
                      b"2147483647\n"):
            with self.subTest(stdin=stdin):
                with open("/dev/full", "wb") as full:
                    status, _, err, peak = run_streaming([stdin], stdout=full,
                                                         timeout=120)
                self.assertEqual(status, 1)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(b"write error", err)
                self.assert_memory(peak)

    def close_reader_early(self, restore_signals=True):
        """Starts the largest table, reads its start and closes the pipe;
        returns the program's status and standard error.  The table would
        take hours: the program must stop soon after its reader has gone."""
        proc = subprocess.Popen(PROGRAM, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE,
                                restore_signals=restore_signals)
        proc.stdin.write(b"2147483647\n")
        proc.stdin.close()
        self.assertTrue(proc.stdout.read(100000).startswith(PROMPT))
        proc.stdout.close()
        status = proc.wait(timeout=120)
        err = proc.stderr.read()
        proc.stderr.close()
        return status, err

    def test_reader_of_the_pipe_goes_away(self):
        status, _ = self.close_reader_early()
        if NATIVE:
            self.assertIn(status, (1, -signal.SIGPIPE))
        else:
            self.assertEqual(status, 1)

    def test_reader_goes_away_while_sigpipe_is_ignored(self):
        # With SIGPIPE ignored (as Python leaves it for its children here),
        # the write fails with EPIPE and must be reported like any other.
        if not NATIVE:
            self.skipTest("SIGPIPE is a POSIX matter")
        status, err = self.close_reader_early(restore_signals=False)
        self.assertEqual(status, 1)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertIn(b"write error", err)

    def test_unreadable_input(self):
        # Standard input closed, or a directory: the first prompt, then one
        # line on standard error and status 1.
        for name, stdin in (("closed", None), ("directory", "/")):
            with self.subTest(stdin=name):
                if stdin is None:
                    proc = subprocess.run(
                        PROGRAM, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, timeout=120,
                        preexec_fn=lambda: os.close(0))
                else:
                    directory = os.open(stdin, os.O_RDONLY)
                    try:
                        proc = subprocess.run(
                            PROGRAM, stdin=directory, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=120)
                    finally:
                        os.close(directory)
                self.assertEqual(proc.stdout, PROMPT)
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(len(proc.stderr.splitlines()), 1,
                                 proc.stderr)
                self.assertIn(b"read error", proc.stderr)

    def traced_writes(self, stdin_bytes, sink):
        """Runs the program under strace with standard output on `sink`
        ("null" for /dev/null, a character device, or "pipe"); returns the
        sizes of the OS writes made to standard output, in order."""
        with tempfile.TemporaryDirectory(prefix="strace-") as folder:
            # One file a process (-ff), so that no line is split.
            command = [STRACE, "-f", "-ff", "-o", os.path.join(folder, "t"),
                       "-yy", "-s", "0", "-e", "trace=write"] + PROGRAM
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
        if not STRACE:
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
        size = BIG_MIB << 20
        status, out, err, peak = run_streaming(itertools.chain(
            [b"x"], repeated(b"j", size), [b" 9\n5\n"]))
        self.assertEqual(out, PROMPT * 2 + table(5) + PROMPT)
        self.assertEqual((status, err), (0, b""))
        self.assert_memory(peak)

    def test_huge_run_of_blanks_before_a_number(self):
        size = (BIG_MIB * 3 // 2) << 20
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

    def test_five_million_values(self):
        n = 5000000
        status, out, err, peak = run_streaming([b"%d\n" % n])
        self.assertEqual((status, err), (0, b""))
        expected = PROMPT + table(n) + PROMPT
        self.assertEqual(len(out), len(expected))
        self.assertEqual(hashlib.sha256(out).hexdigest(),
                         hashlib.sha256(expected).hexdigest())
        self.assert_memory(peak)

    def test_session_on_a_terminal(self):
        # Decided here, not at import: NATIVE is only known once main() ran.
        if not (NATIVE and sys.platform.startswith("linux")):
            self.skipTest("needs a native build on a POSIX pseudo-terminal")
        import pty
        import termios
        master, slave = pty.openpty()
        proc = subprocess.Popen(PROGRAM, stdin=slave, stdout=slave,
                                stderr=slave, close_fds=True)
        os.close(slave)
        screen = bytearray()

        def read_until(expected, seconds=20):
            """Reads the terminal until `expected` ends what it shows."""
            deadline = time.monotonic() + seconds
            while not screen.endswith(expected):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([master], [], [], left)[0]:
                    self.fail("terminal shows %r" % bytes(screen))
                screen.extend(os.read(master, 4096))

        try:
            # The prompt is on the screen before anything is typed.
            read_until(PROMPT)
            self.assertEqual(bytes(screen), PROMPT)
            os.write(master, b"8\n")
            expected = PROMPT + b"8\r\n" + HEADING.replace(b"\n", b"\r\n") \
                + b"sin[8]={0,96,177,231,250,231,177,96,}\r\n" + PROMPT
            read_until(expected)
            self.assertEqual(bytes(screen), expected)
            # The next prompt waits for input: nothing more comes.
            self.assertFalse(select.select([master], [], [], 0.5)[0])
            self.assertIsNone(proc.poll())
            # End of input typed at the prompt ends the program.
            os.write(master, bytes([termios.tcgetattr(master)[6][termios.VEOF][0]]))
            self.assertEqual(proc.wait(timeout=20), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            os.close(master)


def main():
    global PROGRAM, NEWLINE, MEMORY_BOUND_KIB, PEAK_MEMORY, BIG_MIB, NATIVE
    global STRACE
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", action="append", default=[])
    parser.add_argument("--crlf", action="store_true")
    parser.add_argument("--memory-bound-kib", type=int, default=0,
                        help="fail when a child's peak memory reaches this")
    parser.add_argument("--peak-memory", help="the peak_memory helper")
    parser.add_argument("--big-mib", type=int, default=200)
    parser.add_argument("--strace", help="strace, to count OS writes")
    args, rest = parser.parse_known_args()
    PROGRAM = args.emulator + [args.program]
    NEWLINE = b"\r\n" if args.crlf else b"\n"
    MEMORY_BOUND_KIB = args.memory_bound_kib
    PEAK_MEMORY = args.peak_memory
    if MEMORY_BOUND_KIB and not PEAK_MEMORY:
        parser.error("--memory-bound-kib needs --peak-memory")
    BIG_MIB = args.big_mib
    NATIVE = not args.emulator
    STRACE = args.strace
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

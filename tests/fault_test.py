#!/usr/bin/env python3
"""Fault tests through the real executable: failing and vanishing output,
unreadable input, huge junk lines and runs of blanks, a very large table,
the OS writes and reads the program makes, the tail of a table past 2^24
values, and sessions on a pseudo-terminal (natively, and the Windows build
on Wine's console).  Every error must be reported with the whole expected
line on standard error, status 1, and exactly the bytes written before it
on standard output.  Where asked, the peak memory of each child (its own
resource usage) must stay under a fixed bound, whatever the size of the
input or of the table.
"""
import argparse
import fcntl
import glob
import hashlib
import itertools
import math
import os
import re
import resource
import select
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from table_model import HEADING, PROMPT, line_start, table_parts, table_prefix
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
# The most it hands a Windows console at once.
CONSOLE_PIECE = 16384
# The Windows build's standard-input buffer: the most one read asks for.
INPUT_BUFFER = 65536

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
        "terminal full": b"Resource temporarily unavailable",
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
    return lf_table(n).replace(b"\n", NEWLINE)


def close_terminal(proc, *descriptors):
    """Ends a session on a pseudo-terminal: kills `proc` if it still runs,
    reaps it, and closes the terminal's `descriptors`."""
    if proc.poll() is None:
        proc.kill()
        proc.wait()
    for descriptor in descriptors:
        os.close(descriptor)


def drain_terminal(master):
    """All that a pseudo-terminal's screen still holds, read from its
    `master` without waiting.  The kernel moves pending output to the reader
    before a read that finds nothing answers EAGAIN, so once the writer has
    ended this is everything it wrote."""
    flags = fcntl.fcntl(master, fcntl.F_GETFL)
    fcntl.fcntl(master, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    screen = bytearray()
    try:
        while True:
            screen.extend(os.read(master, 65536))
    except BlockingIOError:
        pass
    finally:
        fcntl.fcntl(master, fcntl.F_SETFL, flags)
    return bytes(screen)


def fill_terminal(output, master):
    """Writes to the non-blocking terminal descriptor `output` until the
    terminal takes nothing more.  A poll of the `master` makes the kernel
    move pending output into the reader's buffer, which frees room; once a
    round after it takes nothing, the terminal is full and stays so while
    nobody reads it."""
    while True:
        taken = 0
        try:
            while True:
                taken += os.write(output, b"x" * 4096)
        except BlockingIOError:
            pass
        select.select([master], [], [], 0)
        if taken == 0:
            return


def error_line(what, cause):
    """The whole line the program writes on standard error when `what`
    ("read" or "write") failed for `cause` (a key of ERROR_CAUSES)."""
    return b"spwm_table: %s error: %s" % (what, ERROR_CAUSES[NATIVE][cause]) \
        + NEWLINE


def session_prefix(n, size):
    """The first `size` bytes of a run that reads the count n: the prompt,
    then the table with the platform's line ends."""
    text = PROMPT + table_prefix(n, size)
    if NEWLINE != b"\n":
        text = text.replace(b"\n", NEWLINE)
    return text[:size]


def run_streaming(chunks, stdout=subprocess.PIPE, timeout=900, tail=None):
    """Runs the program, feeding it the byte chunks from an iterator while
    reading its output; returns (status, stdout bytes, stderr, peak KiB),
    the peak 0 where it is not measured.  With `tail`, only the last `tail`
    bytes of standard output are kept, so a table of any size can be read."""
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
        if tail and name == "out":
            kept = b""
            for chunk in iter(lambda: stream.read(1 << 20), b""):
                kept = (kept + chunk)[-tail:]
            outputs[name] = kept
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
                        PROGRAM, input=b"%d\n" % n, stdout=out,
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
        proc = subprocess.Popen(PROGRAM, stdin=subprocess.PIPE,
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
        if NATIVE:
            self.assertIn((status, err),
                          ((1, error_line(b"write", "pipe")),
                           (-signal.SIGPIPE, b"")))
        else:
            self.assertEqual((status, err), (1, error_line(b"write", "pipe")))

    def test_reader_goes_away_while_sigpipe_is_ignored(self):
        # With SIGPIPE ignored (as Python leaves it for its children here),
        # the write fails with EPIPE and must be reported like any other.
        if not NATIVE:
            self.skipTest("SIGPIPE is a POSIX matter")
        status, err = self.close_reader_early(restore_signals=False)
        self.assertEqual((status, err), (1, error_line(b"write", "pipe")))

    def test_closed_output(self):
        # Standard output closed: the first write fails, and says why.
        proc = subprocess.run(PROGRAM, input=b"8\n", stderr=subprocess.PIPE,
                              timeout=120, preexec_fn=lambda: os.close(1))
        self.assertEqual((proc.returncode, proc.stderr),
                         (1, error_line(b"write", "closed output")))

    def test_unreadable_input(self):
        # Standard input closed, or a directory: the first prompt, then the
        # read error on standard error and status 1.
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
                self.assertEqual((proc.returncode, proc.stderr),
                                 (1, error_line(b"read", name)))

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

    def test_tail_of_a_table_past_2_to_the_24(self):
        # Past index 2^24 a count or index that went through a float on its
        # way to the double would change values; the last 10000 values of
        # this table hold some such (the last at 4352 from its end).  Only
        # the tail of the output is kept.
        n = 33554433
        start = line_start(n - 10000)
        expected = b"".join(table_parts(n, start)).replace(b"\n", NEWLINE) \
            + PROMPT
        status, out, err, _ = run_streaming(
            [b"%d\n" % n], tail=len(NEWLINE + expected))
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out, NEWLINE + expected)

    def wine_trace(self):
        """A file for Wine's trace of the program, and the environment that
        makes Wine write it: every process's id, its file calls with their
        sizes, and the modules each process loads."""
        trace = tempfile.TemporaryFile()
        env = dict(os.environ, WINEDEBUG="+pid,trace+file,+loaddll")
        return trace, env

    def program_calls(self, trace, call):
        """The sizes passed to `call` (WriteFile, ReadFile) by the program's
        own process, in order, from a trace made as wine_trace sets up;
        Wine's helper processes (its console among them) make their own."""
        trace.seek(0)
        name = b"\\" + os.path.basename(PROGRAM[-1]).encode() + b'"'
        pid, sizes = None, []
        for line in trace:
            fields = line.split(b":", 4)
            if len(fields) < 5:
                continue
            if pid is None:
                if fields[3] == b"loaddll" and name in fields[4]:
                    pid = fields[0]
            elif fields[0] == pid and fields[4].startswith(call + b" "):
                sizes.append(int(fields[4].split()[3]))
        self.assertIsNotNone(pid, "the trace shows no process of the program")
        return sizes

    def test_windows_console_gets_pieces_it_takes(self):
        # On a pseudo-terminal Wine gives the program a console.  The table
        # must reach it in writes of at most 16 KiB, the prompt before the
        # program waits, and every byte in order.  Wine's console shows the
        # bytes by code page 437 as UTF-8 (the Chinese as box characters),
        # with its own cursor sequences and CR before every CR LF: the screen
        # is compared after undoing exactly that.
        if NATIVE:
            self.skipTest("needs the Windows build under Wine")
        import pty
        import termios
        import tty
        n = 20000
        master, slave = pty.openpty()
        # Raw from the start: the terminal neither echoes nor translates
        # what is typed before Wine's console takes it over.
        tty.setraw(slave)
        # Wide enough that no table line wraps.
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 300, 0, 0))
        trace, env = self.wine_trace()
        env["LC_ALL"] = "C.UTF-8"
        proc = subprocess.Popen(PROGRAM, stdin=slave, stdout=slave,
                                stderr=trace, close_fds=True, env=env)
        os.close(slave)
        screen = bytearray()

        def shown():
            text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", bytes(screen))
            return re.sub(rb"\r+\n", b"\n", text)

        def read_until(expected, seconds=120):
            """Reads the console until what it shows is `expected`, as the
            program wrote it with LF line ends."""
            wanted = expected.decode("cp437").encode("utf-8")
            deadline = time.monotonic() + seconds
            while len(shown()) < len(wanted) or not shown().endswith(wanted):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([master], [], [], left)[0]:
                    self.fail("console shows %r" % shown()[-300:])
                screen.extend(os.read(master, 1 << 16))
            self.assertEqual(shown(), wanted)

        try:
            read_until(PROMPT)
            os.write(master, b"%d\r" % n)
            read_until(PROMPT + b"%d\n" % n + lf_table(n) + PROMPT)
            # Ctrl-Z then Enter ends the input on a Windows console.
            os.write(master, b"\x1a\r")
            self.assertEqual(proc.wait(timeout=60), 0)
        finally:
            close_terminal(proc, master)
        with trace:
            writes = self.program_calls(trace, b"WriteFile")
        expected = len(PROMPT + table(n) + PROMPT)
        shown_writes = "%d writes: %s" % (len(writes), writes[:20])
        self.assertEqual(sum(writes), expected, shown_writes)
        self.assertLessEqual(max(writes), CONSOLE_PIECE, shown_writes)
        self.assertLessEqual(len(writes),
                             2 + 2 * math.ceil(expected / CONSOLE_PIECE),
                             shown_writes)

    def test_windows_input_comes_in_large_reads(self):
        # A megabyte of input: the Windows build asks for 64 KiB a read, not
        # the runtime's 4 KiB.  The input is a file, all there before the
        # program starts, so each read gets what it asks for; from a pipe
        # the count would depend on how fast the writer keeps it filled.
        if NATIVE:
            self.skipTest("needs the Windows build under Wine")
        stdin_bytes = b" " * (1 << 20) + b"5\n"
        trace, env = self.wine_trace()
        with trace, tempfile.TemporaryFile() as stdin:
            stdin.write(stdin_bytes)
            stdin.seek(0)
            proc = subprocess.run(PROGRAM, stdin=stdin,
                                  stdout=subprocess.PIPE, stderr=trace,
                                  env=env, timeout=300)
            reads = self.program_calls(trace, b"ReadFile")
        self.assertEqual((proc.returncode, proc.stdout),
                         (0, PROMPT + table(5) + PROMPT))
        self.assertTrue(reads and max(reads) == INPUT_BUFFER, reads[:20])
        self.assertLessEqual(
            len(reads), math.ceil(len(stdin_bytes) / INPUT_BUFFER) + 3,
            "%d reads: %s" % (len(reads), reads[:20]))

    def test_session_on_a_terminal(self):
        # Decided here, not at import: NATIVE is only known once main() ran.
        if not (NATIVE and sys.platform.startswith("linux")):
            self.skipTest("needs a native build on a POSIX pseudo-terminal")
        import pty
        import termios
        master, slave = pty.openpty()
        proc = subprocess.Popen(PROGRAM, stdin=slave, stdout=slave,
                                stderr=slave, close_fds=True)
        # The slave stays open here until the end: once the program has
        # closed its side, the master may otherwise refuse to give what is
        # still buffered (EIO).
        screen = bytearray()

        def read_until(expected, seconds=120):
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
            # End of input typed at the prompt ends the program, and ends
            # the prompt's line, so the shell's prompt starts on its own.
            os.write(master, bytes([termios.tcgetattr(master)[6][termios.VEOF][0]]))
            read_until(expected + b"\r\n")
            self.assertEqual(bytes(screen), expected + b"\r\n")
            self.assertEqual(proc.wait(timeout=120), 0)
        finally:
            close_terminal(proc, master, slave)

    def test_end_of_input_ends_the_line_only_on_a_terminal_session(self):
        # The line end at end of input is for a prompt left on a terminal
        # that also takes the input: with only one of the two a terminal,
        # the output ends with the last prompt, as in a pipe.
        if not (NATIVE and sys.platform.startswith("linux")):
            self.skipTest("needs a native build on a POSIX pseudo-terminal")
        import pty
        import termios
        # Input typed at a terminal, output into a file: Ctrl-D at once.
        master, slave = pty.openpty()
        eof = bytes([termios.tcgetattr(master)[6][termios.VEOF][0]])
        with tempfile.TemporaryFile() as out:
            proc = subprocess.Popen(PROGRAM, stdin=slave, stdout=out,
                                    stderr=subprocess.PIPE)
            try:
                os.write(master, eof)
                err = proc.communicate(timeout=120)[1]
            finally:
                close_terminal(proc, master, slave)
            out.seek(0)
            self.assertEqual((proc.returncode, err, out.read()),
                             (0, b"", PROMPT))
        # Input from a pipe, output on a terminal.
        master, slave = pty.openpty()
        proc = subprocess.Popen(PROGRAM, stdin=subprocess.PIPE, stdout=slave,
                                stderr=subprocess.PIPE)
        try:
            err = proc.communicate(b"8\n", timeout=120)[1]
            screen = drain_terminal(master)
        finally:
            close_terminal(proc, master, slave)
        self.assertEqual((proc.returncode, err), (0, b""))
        self.assertEqual(screen, (PROMPT + table(8) + PROMPT)
                         .replace(b"\n", b"\r\n"))

    def test_full_terminal(self):
        # A terminal that takes no more output (its standard output is
        # non-blocking and nobody reads the screen): the first write that
        # fails is reported, once, with status 1.  Full from the start, the
        # prompt fails; full after the prompt, the line end at end of input.
        if not (NATIVE and sys.platform.startswith("linux")):
            self.skipTest("needs a native build on a POSIX pseudo-terminal")
        import pty
        import termios
        expected = (1, error_line(b"write", "terminal full"))
        for full_before_the_prompt in (True, False):
            with self.subTest(full_before_the_prompt=full_before_the_prompt):
                master, slave = pty.openpty()
                output = os.open(os.ttyname(slave),
                                 os.O_WRONLY | os.O_NONBLOCK | os.O_NOCTTY)
                eof = bytes([termios.tcgetattr(master)[6][termios.VEOF][0]])
                if full_before_the_prompt:
                    fill_terminal(output, master)
                proc = subprocess.Popen(PROGRAM, stdin=slave, stdout=output,
                                        stderr=subprocess.PIPE)
                try:
                    if not full_before_the_prompt:
                        shown = bytearray()
                        while not shown.endswith(PROMPT):
                            self.assertTrue(
                                select.select([master], [], [], 120)[0], shown)
                            shown.extend(os.read(master, 4096))
                        self.assertEqual(bytes(shown), PROMPT)
                        fill_terminal(output, master)
                    os.write(master, eof)
                    err = proc.communicate(timeout=120)[1]
                finally:
                    close_terminal(proc, master, slave, output)
                self.assertEqual((proc.returncode, err), expected)

    def test_ctrl_c_on_a_terminal_ends_a_long_table(self):
        # Ctrl-C in the middle of the largest table ends the program by
        # SIGINT, which a shell reports as status 130.
        if not (NATIVE and sys.platform.startswith("linux")):
            self.skipTest("needs a native build on a POSIX pseudo-terminal")
        import pty
        import termios
        master, slave = pty.openpty()

        def controlling_terminal():
            # A session of its own with the terminal as its controlling
            # one, so that the terminal's Ctrl-C reaches it.
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        proc = subprocess.Popen(PROGRAM, stdin=slave, stdout=slave,
                                stderr=slave, close_fds=True,
                                start_new_session=True,
                                preexec_fn=controlling_terminal)
        try:
            os.write(master, b"2147483647\n")
            shown = bytearray()
            # Well into the table: more than its first line.
            while shown.count(b"\r\n") < 4:
                self.assertTrue(select.select([master], [], [], 120)[0], shown)
                shown.extend(os.read(master, 4096))
            os.write(master, bytes([termios.tcgetattr(master)[6][termios.VINTR][0]]))
            deadline = time.monotonic() + 120
            while proc.poll() is None and time.monotonic() < deadline:
                # Keep reading, so that a write blocked on a full terminal
                # cannot hide the signal.
                if select.select([master], [], [], 0.1)[0]:
                    os.read(master, 65536)
            self.assertEqual(proc.poll(), -signal.SIGINT)
        finally:
            close_terminal(proc, master, slave)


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

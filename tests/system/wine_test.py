#!/usr/bin/env python3
"""What only the Windows build under Wine shows: how its output reaches a
Windows console (Wine's, on a pseudo-terminal) and how large its reads of
standard input are, both from Wine's trace of the program's own file calls.
"""
import argparse
import fcntl
import math
import os
import re
import struct
import subprocess
import tempfile
import unittest

from support import PROMPT, Terminal, add_program_options, program_command
from support import run_suite, table


# The most the program hands a Windows console at once.
CONSOLE_PIECE = 16384
# The Windows build's standard-input buffer: the most one read asks for.
INPUT_BUFFER = 65536


def crlf_table(n):
    """Heading and table text for the count n, with CR LF line ends."""
    return table(n).replace(b"\n", b"\r\n")


def wine_trace():
    """A file for Wine's trace of the program, and the environment that
    makes Wine write it: every process's id, its file calls with their
    sizes, and the modules each process loads."""
    trace = tempfile.TemporaryFile()
    env = dict(os.environ, WINEDEBUG="+pid,trace+file,+loaddll")
    return trace, env


class WineTest(unittest.TestCase):
    maxDiff = 2000

    def program_calls(self, trace, call):
        """The sizes passed to `call` (WriteFile, ReadFile) by the program's
        own process, in order, from a trace made as wine_trace sets up;
        Wine's helper processes (its console among them) make their own."""
        trace.seek(0)
        name = b"\\" + os.path.basename(program_command()[-1]).encode() + b'"'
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
        import termios
        import tty
        n = 20000
        terminal = Terminal()
        # Raw from the start: the terminal neither echoes nor translates
        # what is typed before Wine's console takes it over.
        tty.setraw(terminal.slave)
        # Wide enough that no table line wraps.
        fcntl.ioctl(terminal.slave, termios.TIOCSWINSZ,
                    struct.pack("HHHH", 50, 300, 0, 0))
        trace, env = wine_trace()
        env["LC_ALL"] = "C.UTF-8"
        proc = subprocess.Popen(program_command(), stdin=terminal.slave,
                                stdout=terminal.slave, stderr=trace,
                                close_fds=True, env=env)
        terminal.release_slave()

        def shown(screen):
            text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", bytes(screen))
            return re.sub(rb"\r+\n", b"\n", text)

        def read_until(expected):
            """Reads the console until what it shows is `expected`, as the
            program wrote it with LF line ends."""
            wanted = expected.decode("cp437").encode("utf-8")
            self.assertEqual(terminal.read_until(wanted, view=shown), wanted)

        try:
            read_until(PROMPT)
            os.write(terminal.master, b"%d\r" % n)
            read_until(PROMPT + b"%d\n" % n + table(n) + PROMPT)
            # Ctrl-Z then Enter ends the input on a Windows console.
            os.write(terminal.master, b"\x1a\r")
            self.assertEqual(proc.wait(timeout=120), 0)
        finally:
            terminal.close(proc)
        with trace:
            writes = self.program_calls(trace, b"WriteFile")
        expected = len(PROMPT + crlf_table(n) + PROMPT)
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
        stdin_bytes = b" " * (1 << 20) + b"5\n"
        trace, env = wine_trace()
        with trace, tempfile.TemporaryFile() as stdin:
            stdin.write(stdin_bytes)
            stdin.seek(0)
            proc = subprocess.run(program_command(), stdin=stdin,
                                  stdout=subprocess.PIPE, stderr=trace,
                                  env=env, timeout=300)
            reads = self.program_calls(trace, b"ReadFile")
        self.assertEqual((proc.returncode, proc.stdout),
                         (0, PROMPT + crlf_table(5) + PROMPT))
        self.assertTrue(reads and max(reads) == INPUT_BUFFER, reads[:20])
        self.assertLessEqual(
            len(reads), math.ceil(len(stdin_bytes) / INPUT_BUFFER) + 3,
            "%d reads: %s" % (len(reads), reads[:20]))


def main():
    parser = argparse.ArgumentParser()
    add_program_options(parser)

    run_suite(parser, lambda args: None if args.emulator
              else "the Wine suite needs --emulator")


if __name__ == "__main__":
    main()

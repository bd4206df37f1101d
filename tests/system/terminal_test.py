#!/usr/bin/env python3
"""Sessions of the native build on a POSIX pseudo-terminal: the prompt on
the screen before the program waits, the line end at end of input (only
when input and output are both the terminal), a terminal that takes no more
output, and Ctrl-C in the middle of a table."""
import argparse
import fcntl
import os
import select
import signal
import subprocess
import tempfile
import time
import unittest

from support import HEADING, PROMPT, Terminal, add_program_options
from support import program_command, run_suite, table



class TerminalTest(unittest.TestCase):
    maxDiff = 2000

    def test_session_on_a_terminal(self):
        terminal = Terminal()
        proc = subprocess.Popen(program_command(), stdin=terminal.slave,
                                stdout=terminal.slave, stderr=terminal.slave,
                                close_fds=True)
        # The slave stays open here until the end: once the program has
        # closed its side, the master may otherwise refuse to give what is
        # still buffered (EIO).
        try:
            # The prompt is on the screen before anything is typed.
            self.assertEqual(terminal.read_until(PROMPT), PROMPT)
            os.write(terminal.master, b"8\n")
            expected = PROMPT + b"8\r\n" + HEADING.replace(b"\n", b"\r\n") \
                + b"sin[8]={0,96,177,231,250,231,177,96,}\r\n" + PROMPT
            self.assertEqual(terminal.read_until(expected), expected)
            # The next prompt waits for input: nothing more comes.
            self.assertFalse(select.select([terminal.master], [], [], 0.5)[0])
            self.assertIsNone(proc.poll())
            # End of input typed at the prompt ends the program, and ends
            # the prompt's line, so the shell's prompt starts on its own.
            os.write(terminal.master, terminal.control_character("VEOF"))
            self.assertEqual(terminal.read_until(expected + b"\r\n"),
                             expected + b"\r\n")
            self.assertEqual(proc.wait(timeout=120), 0)
        finally:
            terminal.close(proc)

    def test_end_of_input_ends_the_line_only_on_a_terminal_session(self):
        # The line end at end of input is for a prompt left on a terminal
        # that also takes the input: with only one of the two a terminal,
        # the output ends with the last prompt, as in a pipe.
        # Input typed at a terminal, output into a file: Ctrl-D at once.
        terminal = Terminal()
        with tempfile.TemporaryFile() as out:
            proc = subprocess.Popen(program_command(), stdin=terminal.slave,
                                    stdout=out, stderr=subprocess.PIPE)
            try:
                os.write(terminal.master, terminal.control_character("VEOF"))
                err = proc.communicate(timeout=120)[1]
            finally:
                terminal.close(proc)
            out.seek(0)
            self.assertEqual((proc.returncode, err, out.read()),
                             (0, b"", PROMPT))
        # Input from a pipe, output on a terminal.
        terminal = Terminal()
        proc = subprocess.Popen(program_command(), stdin=subprocess.PIPE,
                                stdout=terminal.slave, stderr=subprocess.PIPE)
        try:
            err = proc.communicate(b"8\n", timeout=120)[1]
            screen = terminal.drain()
        finally:
            terminal.close(proc)
        self.assertEqual((proc.returncode, err), (0, b""))
        self.assertEqual(screen, (PROMPT + table(8) + PROMPT)
                         .replace(b"\n", b"\r\n"))

    def test_full_terminal(self):
        # A terminal that takes no more output (its standard output is
        # non-blocking and nobody reads the screen): the first write that
        # fails is reported, once, with status 1.  Full from the start, the
        # prompt fails; full after the prompt, the line end at end of input.
        expected = (1, b"spwm_table: write error: Resource temporarily "
                       b"unavailable\n")
        for full_before_the_prompt in (True, False):
            with self.subTest(full_before_the_prompt=full_before_the_prompt):
                terminal = Terminal()
                output = os.open(os.ttyname(terminal.slave),
                                 os.O_WRONLY | os.O_NONBLOCK | os.O_NOCTTY)
                if full_before_the_prompt:
                    terminal.fill(output)
                proc = subprocess.Popen(program_command(),
                                        stdin=terminal.slave, stdout=output,
                                        stderr=subprocess.PIPE)
                try:
                    if not full_before_the_prompt:
                        self.assertEqual(terminal.read_until(PROMPT), PROMPT)
                        terminal.fill(output)
                    os.write(terminal.master,
                             terminal.control_character("VEOF"))
                    err = proc.communicate(timeout=120)[1]
                finally:
                    terminal.close(proc, output)
                self.assertEqual((proc.returncode, err), expected)

    def test_ctrl_c_on_a_terminal_ends_a_long_table(self):
        # Ctrl-C in the middle of the largest table ends the program by
        # SIGINT, which a shell reports as status 130.
        import termios
        terminal = Terminal()

        def controlling_terminal():
            # A session of its own with the terminal as its controlling
            # one, so that the terminal's Ctrl-C reaches it.
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        proc = subprocess.Popen(program_command(), stdin=terminal.slave,
                                stdout=terminal.slave, stderr=terminal.slave,
                                close_fds=True, start_new_session=True,
                                preexec_fn=controlling_terminal)
        try:
            os.write(terminal.master, b"2147483647\n")
            # Well into the table: more than its first line.
            while terminal.screen.count(b"\r\n") < 4:
                self.assertTrue(terminal.read_more(120), terminal.screen)
            os.write(terminal.master, terminal.control_character("VINTR"))
            deadline = time.monotonic() + 120
            while proc.poll() is None and time.monotonic() < deadline:
                # Keep reading, so that a write blocked on a full terminal
                # cannot hide the signal.
                terminal.read_more(0.1)
            self.assertEqual(proc.poll(), -signal.SIGINT)
        finally:
            terminal.close(proc)


def main():
    parser = argparse.ArgumentParser()
    add_program_options(parser)

    run_suite(parser, lambda args: "the terminal suite runs the native build"
              if args.emulator else None)


if __name__ == "__main__":
    main()

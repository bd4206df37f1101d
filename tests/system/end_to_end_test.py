#!/usr/bin/env python3
"""End-to-end tests: run the built program on given bytes and compare what
it writes on standard output, byte for byte, with the expected text.

The expected tables come from the model in support.py.
"""
import argparse
import os
import subprocess
import threading
import unittest

from support import HEADING, PROMPT, add_program_options, program_command
from support import program_line_end, run_suite, table, with_program_line_ends



def session(*counts):
    """What the program writes for a run that reads `counts` in order and
    ends at end of input: a prompt before every read, one more at the end."""
    out = []
    for n in counts:
        out.append(PROMPT)
        out.append(table(n))
    out.append(PROMPT)
    return b"".join(out)


def run(stdin_bytes, args=()):
    """Runs the program; returns (exit status, stdout, stderr)."""
    proc = subprocess.run(program_command() + list(args), input=stdin_bytes,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=600)
    return proc.returncode, proc.stdout, proc.stderr


# Expected bytes on this platform: LF or CR LF line ends.
expect = with_program_line_ends


class ProgramTest(unittest.TestCase):
    maxDiff = 2000

    def assert_session(self, stdin_bytes, expected, args=()):
        status, out, err = run(stdin_bytes, args)
        self.assertEqual(out, expect(expected))
        self.assertEqual(status, 0)
        self.assertEqual(err, b"")

    def test_sample_session(self):
        # Literal bytes, independent even of the model above.
        self.assert_session(
            b"8\n",
            PROMPT + HEADING + b"sin[8]={0,96,177,231,250,231,177,96,}\n"
            + PROMPT)
        self.assert_session(
            b"16\n",
            PROMPT + HEADING + b"sin[16]={0,49,96,139,177,208,231,245,250,"
            b"245,231,208,177,139,96,49,}\n" + PROMPT)

    def test_texts_are_gbk(self):
        # The program's texts are the Chinese ones as Python's own GBK
        # codec writes them.
        self.assert_session(
            b"8\n", "请输入采样点数：十进制SPWM表：\n"
            "sin[8]={0,96,177,231,250,231,177,96,}\n请输入采样点数："
            .encode("gbk"))

    def test_line_layout(self):
        cases = {
            0: b"sin[0]={}\n",
            -5: b"sin[-5]={}\n",
            -2147483648: b"sin[-2147483648]={}\n",
            1: b"sin[1]={0,}\n",
            2: b"sin[2]={0,250,}\n",
            21: b"sin[21]={0,37,74,108,141,170,195,216,233,244,249,249,244,"
                b"233,217,196,170,141,109,74,38,\n}\n",
        }
        for n, text in cases.items():
            with self.subTest(n=n):
                self.assert_session(b"%d\n" % n, PROMPT + HEADING + text
                                    + PROMPT)
        # Counts of values on each line of the program's own output: 21 on
        # the first, 20 on every further one, the rest on the last; 0 where
        # the closing brace stands alone.
        layouts = {
            20: [20],
            22: [21, 1],
            40: [21, 19],
            41: [21, 20, 0],
            42: [21, 20, 1],
            61: [21, 20, 20, 0],
            1001: [21] + [20] * 49 + [0],
        }
        for n, layout in layouts.items():
            with self.subTest(n=n):
                self.assert_session(b"%d\n" % n, session(n))
                _, out, _ = run(b"%d\n" % n)
                lines = out.split(program_line_end())[1:-1]
                self.assertEqual([line.count(b",") for line in lines], layout)

    def test_every_small_count_in_one_run(self):
        counts = list(range(1, 401))
        self.assert_session(b"".join(b"%d\n" % n for n in counts),
                            session(*counts))

    def test_large_counts(self):
        for n in (65536, 1000003):
            with self.subTest(n=n):
                self.assert_session(b"%d\n" % n, session(n))

    def test_input_forms(self):
        cases = [
            (b"  \t\n\n\r\n +8\n", (8,)),
            (b"008\n", (8,)),
            (b"-0\n", (0,)),
            (b"8 16\n", (8, 16)),
            (b"8\t16\r\n3", (8, 16, 3)),
            (b"\v\f5\n", (5,)),
            (b"   7", (7,)),
        ]
        for stdin_bytes, counts in cases:
            with self.subTest(stdin=stdin_bytes):
                self.assert_session(stdin_bytes, session(*counts))

    def test_bad_input_drops_its_line(self):
        # Each dropped line costs one prompt and nothing else.  (A junk line
        # of hundreds of MiB is the fault suite's.)
        cases = [
            (b"abc\n8\n", 1, (8,)),
            (b"x 8\n16\n", 1, (16,)),
            (b"-\n+\n+ 3\n--5\n5\n", 4, (5,)),
            (b"2147483648\n-2147483649 9\n99999999999999999999999\n7\n", 3,
             (7,)),
            (b"\x00\n\xc7\xeb\n\xff 3\n4\n", 3, (4,)),
            (b"\x1b[A\n2\n", 1, (2,)),
            (b"abc", 1, ()),
            (b"-", 1, ()),
        ]
        for stdin_bytes, dropped, counts in cases:
            with self.subTest(stdin=stdin_bytes[:40]):
                self.assert_session(stdin_bytes,
                                    PROMPT * dropped + session(*counts))

    def test_text_after_a_number_is_met_by_the_next_read(self):
        self.assert_session(b"8x\n5\n", session(8) + PROMPT
                            + table(5) + PROMPT)
        self.assert_session(b"8;9 10\n", session(8) + PROMPT)

    def test_end_of_input(self):
        for stdin_bytes, counts in [(b"", ()), (b"  \n\n", ()),
                                    (b"8", (8,)), (b"-3", (-3,))]:
            with self.subTest(stdin=stdin_bytes):
                self.assert_session(stdin_bytes, session(*counts))

    def test_ctrl_z_follows_the_platform(self):
        # Windows text mode ends input at Ctrl-Z (the console's end of
        # input); elsewhere it is a byte like any other and drops its line.
        stdin_bytes = b"8\n\x1a5\n"
        if program_line_end() == b"\r\n":
            self.assert_session(stdin_bytes, session(8))
        else:
            self.assert_session(stdin_bytes, session(8) + PROMPT)

    def test_session_driven_through_pipes(self):
        # A front end on two pipes reads up to each prompt and only then
        # writes its next line: a prompt held back in a buffer leaves both
        # waiting for ever.  Each read blocks; the watchdog, far beyond any
        # run's time, only ends such a hang (the read then meets the end).
        steps = [
            (b"8\n", table(8) + PROMPT),
            (b"abc\n", PROMPT),
            (b"0\n", table(0) + PROMPT),
            (b"21 3\n", table(21) + PROMPT + table(3) + PROMPT),
            (b"-5\n", table(-5) + PROMPT),
        ]
        proc = subprocess.Popen(program_command(), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        watchdog = threading.Timer(120, proc.kill)
        watchdog.start()
        shown = bytearray()

        def read_until(expected):
            while len(shown) < len(expected):
                chunk = os.read(proc.stdout.fileno(), 1 << 16)
                self.assertNotEqual(chunk, b"", "waiting for %r, got only %r"
                                    % (expected[-40:], bytes(shown[-40:])))
                shown.extend(chunk)
                self.assertTrue(expected.startswith(shown),
                                "expected %r, got %r"
                                % (expected[-300:], bytes(shown[-300:])))

        with proc:
            try:
                expected = expect(PROMPT)
                read_until(expected)
                for line, answer in steps:
                    proc.stdin.write(line)
                    proc.stdin.flush()
                    expected += expect(answer)
                    read_until(expected)
                proc.stdin.close()
                rest, err = proc.stdout.read(), proc.stderr.read()
                status = proc.wait()
            finally:
                watchdog.cancel()
                if proc.poll() is None:
                    proc.kill()
        self.assertEqual((rest, status, err), (b"", 0, b""))

    def test_arguments_are_ignored(self):
        self.assert_session(b"2\n", session(2), args=("--help", "9"))


def main():
    parser = argparse.ArgumentParser()
    add_program_options(parser)
    run_suite(parser)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""spwm_header's failing standard output, through the real executable,
natively and under Wine: a full disk (/dev/full), and a file-size limit
under which the OS takes part of a write and refuses the rest.  Each must
end with status 1 and the whole expected line on standard error, which
starts "spwm_header: " and says why; under the limit the file must hold
exactly the start of the header that the OS took, never a whole header.
The input is the model's table (support.py), not the program's output.
"""
import argparse
import os
import resource
import signal
import subprocess
import tempfile
import unittest

from support import PROMPT, add_program_options, firmware_header, options
from support import program_command, program_line_end, run_suite, table
from support import with_program_line_ends


# The cause of each failure, as the C runtime words it: glibc natively,
# Wine's runtime under Wine, which has no errno of its own for a file past
# the size limit.
ERROR_CAUSES = {
    True: {"full": b"No space left on device",
           "file size": b"File too large"},
    False: {"full": b"No space left on device",
            "file size": b"Invalid argument"},
}

# The counts the headers are made for: the smallest, one whose header fits
# in the C runtime's buffer, and the largest, whose header does not.
COUNTS = (1, 256, 65535)


def session(n):
    """What spwm_header reads: a session of the program for the count n."""
    return PROMPT + table(n) + PROMPT


def header(n):
    """The header of the table for n under its default name, with the line
    ends the program under test writes."""
    return with_program_line_ends(firmware_header("spwm_table_%d" % n, n))


def error_line(cause):
    """The whole line on standard error for a write that failed for
    `cause` (a key of ERROR_CAUSES)."""
    return (b"spwm_header: write error: "
            + ERROR_CAUSES[not options.emulator][cause] + program_line_end())


def limit_file_size(size):
    """A preexec_fn that limits the files the child writes to `size` bytes,
    with SIGXFSZ ignored, so that a write past the limit fails with EFBIG
    and the program must say so itself."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return apply


class HeaderOutputFaultTest(unittest.TestCase):
    maxDiff = 2000

    def test_headers_of_the_model(self):
        # The ground the cases below stand on: each header is written whole
        # to a pipe, with status 0 and nothing on standard error.
        for n in COUNTS:
            with self.subTest(n=n):
                proc = subprocess.run(program_command(), input=session(n),
                                      stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=120)
                self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                self.assertEqual(proc.stdout, header(n))

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_full_disk(self):
        # Small headers fail in the flush, the largest in the write itself.
        for n in COUNTS:
            with self.subTest(n=n):
                with open("/dev/full", "wb") as full:
                    proc = subprocess.run(program_command(), input=session(n),
                                          stdout=full, stderr=subprocess.PIPE,
                                          timeout=120)
                self.assertEqual((proc.returncode, proc.stderr),
                                 (1, error_line("full")))

    def test_file_size_limit_cuts_the_header_short(self):
        # The file holds what the OS took, the start of the header and no
        # more.  Cases: in the flush of a header the C runtime holds whole,
        # and within and past the first 64 KiB of the largest header.
        # Under Wine the limit applies to the program's process alone: the
        # wineserver was started before, by the tests' set-up.
        for n, limit in ((1, 1000), (256, 1000), (65535, 4196),
                         (65535, 100000)):
            with self.subTest(n=n, limit=limit):
                expected = header(n)
                self.assertLess(limit, len(expected))
                with tempfile.TemporaryFile() as out:
                    proc = subprocess.run(
                        program_command(), input=session(n), stdout=out,
                        stderr=subprocess.PIPE, timeout=120,
                        preexec_fn=limit_file_size(limit))
                    out.seek(0)
                    written = out.read()
                self.assertEqual((proc.returncode, proc.stderr),
                                 (1, error_line("file size")))
                self.assertEqual(len(written), limit)
                self.assertEqual(written, expected[:limit])


def main():
    parser = argparse.ArgumentParser()
    add_program_options(parser)
    run_suite(parser)


if __name__ == "__main__":
    main()

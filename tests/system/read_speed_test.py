#!/usr/bin/env python3
"""The speed of the reading path, guarded by counting, never by timing.
The program reads its input a byte at a time with the C runtime's read
that takes no lock (src/common/platform.h); a read that locks the stream
for each byte gives the same output, only slower.

Natively (CountedReadTest) the program runs under callgrind on 1 MiB of
junk lines, lines of blanks and a few small tables: its output must be
the model's, and the instructions it takes per byte of input must stay
under a bound.  Callgrind counts instructions, the same count in every
run however busy the machine.  For the Windows build (ImportedReadTest)
the executable's imports must hold the runtime's refill of the inline
read, and no locking read of a byte.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

from support import PROMPT, add_program_options, options, program_command
from support import run_suite, table


# Instructions a byte of input the whole run may take, its start included.
# Counted on this suite's input in the test preset's Release build: 9.39
# with the unlocked read, 24.38 with getc in its place, and 17.38 with
# getc only where a junk line is dropped (Debian 12, GCC 12, glibc 2.36;
# the same count in five runs of the first two).  The bound stands
# between the first two with room on either side, 1.6 times each way.  A
# debug build inlines nothing and takes 30.49 and 39.49: it is not counted.
INSTRUCTIONS_PER_BYTE_BOUND = 15.0


def input_and_session():
    """The input read under callgrind, and the session the model gives for
    it: a table, 1 MiB of junk lines and of lines of blanks (each junk line
    a prompt of its own), and two more tables."""
    junk = b"j" * 1023 + b"\n"
    blanks = b" " * 1023 + b"\n"
    stdin = b"8\n" + (junk + blanks) * 512 + b"16\n3\n"
    session = (PROMPT + table(8) + PROMPT * 513 + table(16) + PROMPT
               + table(3) + PROMPT)
    return stdin, session


class CountedReadTest(unittest.TestCase):

    def test_instructions_per_byte_read(self):
        stdin, session = input_and_session()
        with tempfile.TemporaryFile() as out:
            proc = subprocess.run(
                [options.valgrind, "--tool=callgrind",
                 "--callgrind-out-file=" + os.devnull] + program_command(),
                input=stdin, stdout=out, stderr=subprocess.PIPE, timeout=600)
            out.seek(0)
            written = out.read()
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        self.assertEqual(written, session)
        found = re.findall(rb"^==\d+== Collected : (\d+)$", proc.stderr,
                           re.M)
        self.assertEqual(len(found), 1, proc.stderr.decode())
        per_byte = int(found[0]) / len(stdin)
        print("[%.2f instructions a byte] " % per_byte, end="",
              file=sys.stderr)
        self.assertLess(per_byte, INSTRUCTIONS_PER_BYTE_BOUND,
                        "%d instructions for %d bytes"
                        % (int(found[0]), len(stdin)))


def imports(exe):
    """The functions a PE executable imports, as a map from each DLL's name
    in lower case to the set of the names it imports from it, read from
    the import tables that objdump -p prints (GNU's or LLVM's)."""
    listing = subprocess.run([options.objdump, "-p", exe], check=True,
                             stdout=subprocess.PIPE).stdout.decode()
    found = {}
    names = None
    for line in listing.splitlines():
        dll = re.match(r"\s*DLL Name: (\S+)$", line)
        # GNU's lines give the entry's address first, LLVM's do not, and
        # binutils 2.44 (Debian 13) puts "<none>" between address and hint.
        member = re.match(r"\s*(?:[0-9a-f]+\s+)?(?:<none>\s+)?[0-9a-f]+\s+(\S+)$",
                          line)
        if dll:
            names = found.setdefault(dll.group(1).lower(), set())
        elif names is not None and member:
            names.add(member.group(1))
        elif not line.strip() and names:
            names = None
    return found


class ImportedReadTest(unittest.TestCase):

    def test_reads_without_the_lock(self):
        # MinGW-w64's _getc_nolock is inline: it takes a byte from the
        # stream's buffer, and calls the runtime's _filbuf only to refill
        # it.  The locking reads are functions of the runtime, imported
        # where they are called.
        found = imports(options.program)
        runtime = found.get("msvcrt.dll", set())
        shown = "imports from msvcrt.dll: " + " ".join(sorted(runtime))
        self.assertTrue("_filbuf" in runtime, "no _filbuf; " + shown)
        locking = {"getc", "fgetc", "getchar", "_fgetchar"}
        self.assertEqual(sorted(locking & runtime), [], shown)


def main():
    parser = argparse.ArgumentParser()
    add_program_options(parser)
    parser.add_argument("--valgrind", help="valgrind, for CountedReadTest")
    parser.add_argument("--objdump", help="objdump for PE files, for "
                        "ImportedReadTest")
    run_suite(parser)


if __name__ == "__main__":
    main()

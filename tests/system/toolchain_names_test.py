#!/usr/bin/env python3
"""The name data that spwm_header compiles in and the script that makes
and checks it (tools/toolchain_names.py).  The data must be in the byte
order that the name check's binary search needs, read here from the file
itself.  The script's --check must fail on data that lacks a name a
toolchain takes, on a program that the data was made with and that is
not on PATH (but with --allow-missing), when no program to ask is there,
and when one that ran gave no name; each is asked of one or two programs
(--only), with a PATH that lacks sdcc or a gcc that compiles nothing."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from support import command_folder, options, run_suite

# One entry of the data's array of names.
ENTRY = re.compile(r'^    \{"(\w+)", name_kind::(\w+), (\d+)\},$')


def data_names(text):
    """The names of the data's array toolchain_names, in the file's order;
    every line between its opening and its end must be an entry."""
    lines = text.splitlines()
    start = lines.index("constexpr toolchain_name toolchain_names[] = {")
    end = lines.index("};", start)
    names = []
    for line in lines[start + 1:end]:
        match = ENTRY.match(line)
        if match is None:
            raise AssertionError("not an entry of the names: %r" % line)
        names.append(match.group(1))
    return names


def without_lines(text, names):
    """The data `text` without the entries of `names`."""
    kept = [line for line in text.splitlines(keepends=True)
            if not (ENTRY.match(line.rstrip("\n"))
                    and ENTRY.match(line.rstrip("\n")).group(1) in names)]
    return "".join(kept)


class DataOrderTest(unittest.TestCase):
    """The names of the data, as the binary search reads them."""

    def test_names_are_in_byte_order_once_each(self):
        # std::string_view's < compares bytes as unsigned chars, as
        # Python compares bytes; each name once, so that strictly
        # increasing is the order.
        with open(options.data, encoding="ascii") as file:
            names = data_names(file.read())
        self.assertGreater(len(names), 1000)
        for before, after in zip(names, names[1:]):
            self.assertLess(before.encode("ascii"), after.encode("ascii"),
                            "%s before %s" % (before, after))


class ScriptCheckTest(unittest.TestCase):
    """tools/toolchain_names.py --check on the data and on planted
    faults."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def run_script(self, arguments, path=None):
        """The script's status and standard error for `arguments`, with
        PATH `path` (this one when None)."""
        environment = dict(os.environ)
        if path is not None:
            environment["PATH"] = path
        proc = subprocess.run([sys.executable, options.script] + arguments,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=environment, text=True, check=False)
        self.assertNotIn("Traceback", proc.stderr)
        return proc.returncode, proc.stderr

    def data_copy(self, text):
        """A file of the data `text` in the test's folder."""
        path = os.path.join(self.folder, "names.inc")
        with open(path, "w", encoding="ascii") as file:
            file.write(text)
        return path

    def data_text(self):
        """The data's text."""
        with open(options.data, encoding="ascii") as file:
            return file.read()

    def path_without(self, program):
        """A PATH of one folder that links every program of this PATH but
        `program`."""
        links = command_folder(self.folder, (program,))
        self.assertIsNone(shutil.which(program, path=links))
        self.assertIsNotNone(shutil.which("gcc", path=links))
        return links

    def test_data_passes_for_gcc(self):
        status, said = self.run_script(["--only", "gcc", "--check",
                                        options.data])
        self.assertEqual(status, 0, said)
        self.assertRegex(said, r"(?m)^toolchain_names: [1-9]\d* names taken, "
                               r"0 of them missing$")

    def test_planted_removals_fail(self):
        # A built-in and a declaration that gcc takes, a macro of
        # <mcs51reg.h> that only one of its models defines, and an
        # upper-case macro that the header's NAME_LENGTH would spell
        # (avr-libc's <avr/iom1284rfr2.h> defines TST_RX_LENGTH).
        cases = [
            (["gcc"], ["sin", "uint16_t"],
             [r"sin \(builtin, gcc[^)]*\)", r"uint16_t \(declared, [^)]+\)"]),
            (["sdcc"], ["PcaX2"],
             [r"PcaX2 \(macro, sdcc's <mcs51reg\.h> with "
              r"MICROCONTROLLER_T89C51RD2 defined\)"]),
            (["avr-gcc"], ["TST_RX_LENGTH"],
             [r"TST_RX_LENGTH \(macro, avr-libc's <avr/io\.h> for the "
              r"atmega1284rfr2\)"]),
        ]
        for programs, names, lines in cases:
            with self.subTest(names=names):
                copy = self.data_copy(without_lines(self.data_text(), names))
                arguments = [word for program in programs
                             for word in ("--only", program)]
                status, said = self.run_script(arguments + ["--check", copy])
                self.assertEqual(status, 1, said)
                for line in lines:
                    self.assertRegex(said, r"(?m)^toolchain_names: %s is not "
                                           r"in %s$" % (line, re.escape(copy)))
                self.assertRegex(said, r"(?m)^toolchain_names: \d+ names "
                                       r"taken, %d of them missing$"
                                 % len(names))

    def test_missing_sdcc(self):
        # The data was made with sdcc: without it on PATH the check skips
        # its toolchains, says so, and fails but with --allow-missing;
        # gcc's names are checked all the same.  Asked of sdcc alone,
        # nothing is asked, which fails whatever the options.
        path = self.path_without("sdcc")
        skipped = ("toolchain_names: sdcc is not installed; its toolchains "
                   "are skipped")
        cases = [
            (["--only", "gcc", "--only", "sdcc"], 1, skipped + ", and that "
             "fails"),
            (["--only", "gcc", "--only", "sdcc", "--allow-missing"], 0,
             skipped),
            (["--only", "sdcc", "--allow-missing"], 1,
             skipped + "\ntoolchain_names: no toolchain to ask is installed"),
        ]
        for arguments, expected, lines in cases:
            with self.subTest(arguments=arguments):
                status, said = self.run_script(
                    arguments + ["--check", options.data], path)
                self.assertEqual(status, expected, said)
                self.assertIn(lines + "\n", said)
                if expected == 0:
                    self.assertRegex(said, r"(?m)^toolchain_names: [1-9]\d* "
                                           r"names taken, 0 of them missing$")

    def test_missing_sdcc_writes_no_data(self):
        # Data made without a program would not serve its firmware.
        path = self.path_without("sdcc")
        output = os.path.join(self.folder, "made.inc")
        status, said = self.run_script(["--only", "gcc", "--only", "sdcc",
                                        "--output", output], path)
        self.assertEqual(status, 1, said)
        self.assertIn("toolchain_names: sdcc is not installed; its "
                      "toolchains are skipped, and that fails\n", said)
        self.assertFalse(os.path.exists(output))

    def test_gcc_that_takes_nothing_fails(self):
        # A gcc that compiles every file without a word: nothing it is
        # asked is taken, which must not pass as data that holds all.
        real = shutil.which("gcc")
        fake = os.path.join(self.folder, "fake")
        os.mkdir(fake)
        with open(os.path.join(fake, "gcc"), "w", encoding="ascii") as file:
            file.write("#!/bin/sh\n"
                       "case \"$1\" in -print-prog-name=*) exec %s \"$@\";; "
                       "esac\n"
                       "exit 0\n" % real)
        os.chmod(os.path.join(fake, "gcc"), 0o755)
        status, said = self.run_script(
            ["--only", "gcc", "--check", options.data],
            fake + os.pathsep + os.environ["PATH"])
        self.assertEqual(status, 1, said)
        self.assertIn("toolchain_names: gcc ran, but no name was found with "
                      "it\n", said)

    def test_data_naming_no_program_fails(self):
        # Without its line of programs the data cannot say which must be
        # here.
        text = "".join(line for line in self.data_text().splitlines(True)
                       if not line.startswith("// Programs asked:"))
        copy = self.data_copy(text)
        status, said = self.run_script(["--only", "gcc", "--check", copy])
        self.assertEqual(status, 1, said)
        self.assertIn("toolchain_names: %s names no program it was made "
                      "with\n" % copy, said)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True,
                        help="tools/toolchain_names.py")
    parser.add_argument("--data", required=True,
                        help="src/header/toolchain_names.inc")
    run_suite(parser)


if __name__ == "__main__":
    main()

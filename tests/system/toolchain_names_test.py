#!/usr/bin/env python3
"""The name data that spwm_header compiles in and the script that makes
and checks it (tools/toolchain_names.py).  The data must be in the byte
order that the name check's binary search needs, decoded here from the
file itself; spwm_header must look up each of its names, none refused by
a rule before; and the script's rules, by which it leaves such names
out, must pass a name exactly when spwm_header's do.  The script's --check must fail on data that lacks a name a
toolchain takes, on a program that the data was made with and that is
not on PATH (but with --allow-missing), when no program to ask is there,
and when one that ran gave no name; each is asked of one or two programs
(--only), with a PATH that lacks sdcc or a gcc that compiles nothing."""
import argparse
import concurrent.futures
import os
import re
import runpy
import shutil
import subprocess
import sys
import tempfile
import unittest

from support import command_folder, options, run_suite

# One name of the data's text: how many bytes it shares with the name
# before it, how many follow, those, the index of how and where it was
# found, and the full name in a comment.
ENTRY = re.compile(r"^    (\d+), (\d+), ((?:'\w', )*)(\d+),  // (\w+)$")
PLACE = re.compile(r'^    "(.*)",$')
FIND = re.compile(r"^    \{name_kind::(\w+), (\d+)\},$")

# The bucket size the data's search reads, and the header's macro
# endings.
BUCKET = 16
MACRO_ENDINGS = ("_LENGTH", "_AT", "_EXTERN")


def array_lines(lines, opening):
    """The lines of `lines` between the line `opening` and the next "};"."""
    start = lines.index(opening)
    return lines[start + 1:lines.index("};", start)]


def data_entries(text):
    """The data's names in the file's order, each as (name, kind, place),
    decoded from its text: each name is the first bytes of the one before
    it and those its line gives.  Every line of the text must be a name,
    the last one alone ending the literal, the bucket offsets must be
    where every 16th name begins, and each bucket's first name must share
    nothing."""
    lines = text.splitlines()
    places = []
    for line in array_lines(
            lines, "constexpr std::string_view toolchain_places[] = {"):
        places.append(PLACE.match(line).group(1))
    finds = []
    for line in array_lines(
            lines, "constexpr toolchain_find toolchain_finds[] = {"):
        kind, place = FIND.match(line).groups()
        finds.append((kind, places[int(place)]))
    entries = []
    offsets = []
    offset = 0
    before = ""
    for line in array_lines(lines, "constexpr char toolchain_name_text[] = {"):
        match = ENTRY.match(line)
        if match is None:
            raise AssertionError("not a name of the text: %r" % line)
        shared, count, rest, find, full = match.groups()
        rest = "".join(re.findall(r"'(\w)'", rest))
        if len(entries) % BUCKET == 0:
            offsets.append(offset)
            if int(shared) != 0:
                raise AssertionError("%s begins a bucket sharing bytes" % full)
        if int(shared) > len(before) or int(count) != len(rest):
            raise AssertionError("counts of %s do not fit" % full)
        name = before[:int(shared)] + rest
        if name != full:
            raise AssertionError("%r decodes as %r" % (line, name))
        entries.append((name,) + finds[int(find)])
        offset += 3 + len(rest)
        before = name
    buckets = [int(number) for line in array_lines(
        lines, "constexpr std::uint32_t toolchain_name_buckets[] = {")
        for number in line.strip().rstrip(",").split(", ")]
    if buckets != offsets:
        raise AssertionError("the buckets' offsets are not where their "
                             "names begin")
    return entries


def data_text_without(text, names):
    """The data `text` without the names `names`, its text and buckets
    written anew as the data lays them out."""
    entries = data_entries(text)
    lines = text.splitlines(keepends=True)
    start = lines.index("constexpr char toolchain_name_text[] = {\n") + 1
    end = lines.index("constexpr std::uint32_t "
                      "toolchain_name_buckets[] = {\n") + 1
    stop = lines.index("};\n", end)
    finds = [match.group(4) for match in map(ENTRY.match, lines[start:])
             if match]
    kept = [(entry[0], find) for entry, find in zip(entries, finds)
            if entry[0] not in names]
    body = []
    buckets = []
    offset = 0
    before = ""
    for at, (name, find) in enumerate(kept):
        if at % BUCKET == 0:
            buckets.append(offset)
            before = ""
        shared = len(os.path.commonprefix([before, name]))
        body.append("    %d, %d, %s%s,  // %s\n" % (
            shared, len(name) - shared,
            "".join("'%s', " % byte for byte in name[shared:]), find, name))
        offset += 3 + len(name) - shared
        before = name
    numbers = ["    %d,\n" % number for number in buckets]
    # The text's end, the blank, the comment and the opening of the
    # buckets' array.
    return "".join(lines[:start] + body + lines[end - 4:end] + numbers
                   + lines[stop:])


def looked_up(entries, name):
    """The line spwm_header gives `name` once its rules pass it, as the
    data `entries` say: how a toolchain takes it or the macro its
    capitals give, or, taken, the table reader's line for no input."""
    found = {entry[0]: entry[1:] for entry in entries}
    what = {"builtin": "a built-in function of %s",
            "predefined": "a macro that %s predefines",
            "declared": "declared by %s", "macro": "a macro of %s"}
    if name in found:
        kind, place = found[name]
        return "spwm_header: the name '%s' is %s\n" % (name,
                                                      what[kind] % place)
    for ending in MACRO_ENDINGS:
        macro = name.upper() + ending
        if macro in found:
            kind, place = found[macro]
            return ("spwm_header: the name '%s' would give the header the "
                    "macro %s, %s\n" % (name, macro, what[kind] % place))
    return "spwm_header: no table in the input\n"


def header_lines(names):
    """What spwm_header says on standard error for each of `names`, given
    no input."""
    def said(name):
        proc = subprocess.run([options.header, name], input="",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, check=False)
        return proc.stderr
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        return dict(zip(names, pool.map(said, names)))


def script_rules():
    """The function of tools/toolchain_names.py that applies its rules."""
    return runpy.run_path(options.script)["passes_rules"]


class DataOrderTest(unittest.TestCase):
    """The names of the data, as the binary search reads them."""

    def test_names_are_in_byte_order_once_each(self):
        # std::string_view's < compares bytes as unsigned chars, as
        # Python compares bytes; each name once, so that strictly
        # increasing is the order.
        with open(options.data, encoding="ascii") as file:
            names = [entry[0] for entry in data_entries(file.read())]
        self.assertGreater(len(names), 1000)
        for before, after in zip(names, names[1:]):
            self.assertLess(before.encode("ascii"), after.encode("ascii"),
                            "%s before %s" % (before, after))


class DataRulesTest(unittest.TestCase):
    """The data holds only names that spwm_header looks up, and the
    script's rules, by which it leaves the others out, are spwm_header's
    rules before the look-up."""

    def test_every_name_is_looked_up(self):
        # A name with a lower-case letter as it stands; a macro of
        # capitals X_LENGTH through X with its first letter in lower
        # case.  Each line as the data says, so no rule before the
        # look-up refuses any.
        with open(options.data, encoding="ascii") as file:
            entries = data_entries(file.read())
        probes = []
        for name, _, _ in entries:
            if re.search("[a-z]", name):
                probes.append(name)
                continue
            ending = [end for end in MACRO_ENDINGS if name.endswith(end)]
            self.assertEqual(len(ending), 1, name)
            stem = name[:-len(ending[0])]
            first = re.search("[A-Z]", stem)
            self.assertIsNotNone(first, name)
            probes.append(stem[:first.start()] + stem[first.start()].lower()
                          + stem[first.start() + 1:])
        said = header_lines(probes)
        for name in probes:
            self.assertEqual(said[name], looked_up(entries, name))

    def test_script_rules_are_the_header_rules(self):
        # Names near every 40th of the data, made to trip each rule, and
        # the lists' words: the script's rules pass a name exactly when
        # spwm_header reaches its look-up.
        with open(options.data, encoding="ascii") as file:
            entries = data_entries(file.read())
        passes_rules = script_rules()
        names = {"main", "data", "code", "bit", "small", "int", "using",
                 "_Bool", "a", "Z9", "x" * 31, "x" * 32}
        for name, _, _ in entries[::40]:
            names |= {name, "_" + name, name + "__1", name + "_vect",
                      name + "_vect_num", name + "_Handler",
                      name + "_IRQHandler", "SPWM_TABLE_GUARD_" + name,
                      name.upper(), name.lower(), "9" + name,
                      (name + "_x" * 16)[:32], name + "_" + name[:3]}
        names = sorted(names)
        said = header_lines(names)
        for name in names:
            with self.subTest(name=name):
                self.assertEqual(passes_rules(name),
                                 said[name] == looked_up(entries, name),
                                 said[name])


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
                copy = self.data_copy(data_text_without(self.data_text(),
                                                        names))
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
    parser.add_argument("--header", required=True,
                        help="the spwm_header program")
    run_suite(parser)


if __name__ == "__main__":
    main()

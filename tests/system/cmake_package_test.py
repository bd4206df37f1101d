#!/usr/bin/env python3
"""The CMake package as a firmware project uses it.  The build is installed
into a scratch prefix, which is then moved, so that the package must find
everything from where it lies.  A project for the ATmega328P (in
firmware_project/, cross-compiled with cmake/avr-gcc.cmake, which finds
packages only under CMAKE_FIND_ROOT_PATH) is configured and built against
it; its firmware reads the table back in simavr, and the values must be the
model's.  The header must be made at build time, made again when the count
or the name changes or a program or the package's script is replaced, and
not otherwise, and be what the shell pipeline
`echo N | spwm_table | spwm_header NAME` writes.  A name or count the
header maker refuses stops the configure with the maker's own line, and a
count not in digits alone, a name given twice to one target or two names
that differ only in case stop it with the package's, and so do a count
beyond the largest table, arguments left over, a keyword without a value,
a target that is not there, a target's header in a script and a program
gone from the prefix since the last configure.  The stamp of a name no
longer called goes with its header.  Two targets with
tables of one name each compile with their own.  find_package() takes the
project's own version and its major version's older ones and no other,
knows no components, and fails when a program is missing.  In a project
it defines the imported targets spwm_table::spwm_table and
spwm_table::spwm_header, once and for every folder, however often it is
found, and a custom command runs the programs through them.  A cmake -P
script makes a header with the package too.  The build is installed under
umask 077, and every folder of it must still be 755, so that another user
finds the package; and neither a project nor a script, with its policies
or without, gets a warning from it.  The firmware guide's CMake lines, as
they stand there, build its pwm.c into a firmware that holds the table in
flash."""
import argparse
import glob
import os
import pwd
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

from firmware_lib.guides import guide_block, pwm_c
from firmware_lib.targets import ATMEGA328P, sent_on_avr, tool, values
from firmware_test import COUNT, NAME
from support import (firmware_header, install_build, options, run,
                     run_suite, value)

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.join(HERE, "firmware_project")

# A script that makes one header with the package, as a user's cmake -P
# script would.
SCRIPT = """\
cmake_minimum_required(VERSION 3.25)
find_package(spwm_table REQUIRED)
spwm_table_make_header(NAME "${NAME}" SAMPLES "${SAMPLES}" OUTPUT "${OUTPUT}")
"""

# A script that makes the header of the table spwm of the count written
# (%s) as it stands in it, blanks and all.
COUNT_SCRIPT = """\
cmake_minimum_required(VERSION 3.25)
find_package(spwm_table REQUIRED)
spwm_table_make_header(NAME spwm SAMPLES [==[%s]==] OUTPUT "${OUTPUT}")
"""

# Counts beyond the largest table, 2147483647 values (2**31 - 1): one more,
# the same with leading zeros, the first of eleven digits (10**10), and far
# more.
BEYOND_COUNTS = ("2147483648", "02147483648", "10000000000",
                 "99999999999999999999")


def beyond_count_line(command, count):
    """The package's line, as `command` stops with it, for the count
    `count` beyond the largest table."""
    return ("%s: SAMPLES %s is beyond the largest table, of 2147483647 "
            "values" % (command, count))


# Counts not written in decimal digits alone, each with the count that
# the package's message says to write instead, where blanks or a plus are
# all that is wrong: a plus, blanks before and after (a tab too), and what
# the programs would read as another count or as two.
WRONG_COUNTS = (
    ("+8", "8"),
    (" 8", "8"),
    ("8  ", "8"),
    ("\t16", "16"),
    (" +08", "08"),
    ("8x", None),
    ("0x10", None),
    ("8.0", None),
    ("8 9", None),
    ("-5 ", None),
    (" ", None),
)


def wrong_count_line(command, count, instead):
    """The package's line, as `command` stops with it, for the count
    `count` not in digits alone, which is to be written as `instead` (or
    None)."""
    return ('%s: SAMPLES "%s" is not a count: write it in decimal digits '
            "alone%s" % (command, count,
                         " (as %s)" % instead if instead else ""))


# A script that makes the header spwm with the package's call %s, whose
# OUTPUT is the variable OUTPUT.
CALL_SCRIPT = """\
cmake_minimum_required(VERSION 3.25)
find_package(spwm_table REQUIRED)
%s
"""

# Calls of the package's functions in a script, each with what it stops
# with: arguments left over, a keyword with an empty value or none, a count
# beyond the largest table, a target's header in a script (which has no
# targets).
SCRIPT_CALLS = (
    ('spwm_table_make_header(NAME spwm SAMPLES 8 OUTPUT "${OUTPUT}" extra)',
     "spwm_table_make_header: unexpected arguments: extra"),
    ('spwm_table_make_header(NAME spwm SAMPLES 8 extra OUTPUT "${OUTPUT}")',
     "spwm_table_make_header: unexpected arguments: extra"),
    ('spwm_table_make_header(NAME "" SAMPLES 8 OUTPUT "${OUTPUT}")',
     "spwm_table_make_header: NAME needs a value"),
    ('spwm_table_make_header(NAME spwm SAMPLES "" OUTPUT "${OUTPUT}")',
     "spwm_table_make_header: SAMPLES needs a value"),
    ('spwm_table_make_header(NAME spwm SAMPLES 8 OUTPUT "")',
     "spwm_table_make_header: OUTPUT needs a value"),
    ('spwm_table_make_header(NAME spwm OUTPUT "${OUTPUT}" SAMPLES)',
     "spwm_table_make_header: SAMPLES needs a value"),
    ('spwm_table_make_header(SAMPLES 8 OUTPUT "${OUTPUT}")',
     "spwm_table_make_header: NAME needs a value"),
) + tuple(
    ('spwm_table_make_header(NAME spwm SAMPLES %s OUTPUT "${OUTPUT}")'
     % count, beyond_count_line("spwm_table_make_header", count))
    for count in BEYOND_COUNTS) + (
    ("spwm_table_add_header(firmware NAME spwm SAMPLES 8)",
     "spwm_table_add_header: a script has no targets; "
     "spwm_table_make_header makes a header now"),
)

# Stand-ins for the two programs, for spwm_table_header.cmake run as a
# script: the table writer passes its input on as it is, and the header
# maker (called NAME -o OUTPUT) writes what it reads to OUTPUT, so that the
# header shows the count the programs were given.
ECHO_TABLE = "#!/bin/sh\nexec cat\n"
ECHO_HEADER = '#!/bin/sh\nexec cat > "$3"\n'

# A project that makes its table spwm of 8 values with the package's script
# included from the prefix PREFIX, and the programs named by hand.
BY_HAND = """\
cmake_minimum_required(VERSION 3.25)
project(by_hand C)
set(SPWM_TABLE_EXECUTABLE "${PREFIX}/bin/spwm_table")
set(SPWM_HEADER_EXECUTABLE "${PREFIX}/bin/spwm_header")
include("${PREFIX}/lib/cmake/spwm_table/spwm_table_header.cmake")
add_library(eight OBJECT eight.c)
spwm_table_add_header(eight NAME spwm SAMPLES 8)
"""

# Users of the package, each with the file it is and how it is run: a
# project, and scripts with and without cmake_minimum_required (the latter
# with no policy set).  Each finds the package by version and makes a
# header; the project also makes one for a target.
QUIET_USERS = (
    ("project", "CMakeLists.txt", """\
cmake_minimum_required(VERSION 3.25)
project(quiet C)
find_package(spwm_table 1.0 REQUIRED)
spwm_table_make_header(NAME now SAMPLES 8 OUTPUT now.h)
add_library(eight OBJECT eight.c)
spwm_table_add_header(eight NAME spwm SAMPLES 8)
"""),
    ("script", "quiet.cmake", """\
cmake_minimum_required(VERSION 3.25)
find_package(spwm_table 1.0 REQUIRED)
spwm_table_make_header(NAME now SAMPLES 8 OUTPUT now.h)
"""),
    ("script without policies", "quiet.cmake", """\
find_package(spwm_table 1.0 REQUIRED)
spwm_table_make_header(NAME now SAMPLES 8 OUTPUT now.h)
"""),
)

# A project that another user configures: it finds the package and makes a
# header at once.
OTHER_USER = """\
cmake_minimum_required(VERSION 3.25)
project(other_user NONE)
find_package(spwm_table REQUIRED)
spwm_table_make_header(NAME spwm_8 SAMPLES 8 OUTPUT spwm_8.h)
"""

# A script that finds the package with the arguments ARGUMENTS and says
# what it found.
FIND_SCRIPT = """\
cmake_minimum_required(VERSION 3.25)
find_package(spwm_table ${ARGUMENTS})
message(STATUS "found ${spwm_table_FOUND} ${spwm_table_VERSION}")
"""

# A project of two targets, each with a table called spwm of its own
# count, and one more call of the package's from more.cmake where the test
# writes one.  Each target's file compiles only with its own table.
TWO_TARGETS = """\
cmake_minimum_required(VERSION 3.25)
project(two_tables C)
set(CMAKE_C_STANDARD 11)
find_package(spwm_table REQUIRED)
add_library(eight OBJECT eight.c)
add_library(sixteen OBJECT sixteen.c)
spwm_table_add_header(eight NAME spwm SAMPLES 8)
spwm_table_add_header(sixteen NAME spwm SAMPLES 16)
include(more.cmake OPTIONAL)
"""

# The file of the target that has the table spwm of %d values.
OWN_TABLE_C = """\
#include "spwm.h"
_Static_assert(SPWM_LENGTH == %(n)d, "the target's own table");
_Static_assert(sizeof spwm == %(n)d, "the target's own table");
"""

# Calls that a target of TWO_TARGETS makes on top of its table spwm, each
# with what the configure stops with (None: it goes on).  The same name
# again, whatever the count; names that differ only in case; another name
# with counts that are not digits alone; another name and count.
SECOND_CALLS = (
    ("spwm_table_add_header(eight NAME spwm SAMPLES 16)",
     "spwm_table_add_header: target eight has the table NAME spwm SAMPLES "
     "8 already; NAME spwm SAMPLES 16 would make a second spwm.h"),
    ("spwm_table_add_header(eight NAME spwm SAMPLES 8)",
     "spwm_table_add_header: target eight has the table NAME spwm SAMPLES "
     "8 already; NAME spwm SAMPLES 8 would make a second spwm.h"),
    ("spwm_table_add_header(eight NAME Spwm SAMPLES 32)",
     "spwm_table_add_header: target eight has the table NAME spwm SAMPLES "
     "8 already; NAME Spwm SAMPLES 32 would make a table whose name "
     "differs from it only in case, with the same macros (SPWM_LENGTH, "
     "SPWM_AT, SPWM_EXTERN)"),
    ("spwm_table_add_header(sixteen NAME spWm SAMPLES 16)",
     "spwm_table_add_header: target sixteen has the table NAME spwm "
     "SAMPLES 16 already; NAME spWm SAMPLES 16 would make a table whose "
     "name differs from it only in case, with the same macros "
     "(SPWM_LENGTH, SPWM_AT, SPWM_EXTERN)"),
    ("spwm_table_add_header(eight NAME spwm_4 SAMPLES [[+4]])",
     wrong_count_line("spwm_table_add_header", "+4", "4")),
    ("spwm_table_add_header(eight NAME spwm_4 SAMPLES 4x)",
     wrong_count_line("spwm_table_add_header", "4x", None)),
    ("spwm_table_add_header(eight NAME spwm_4 SAMPLES 2147483648)",
     beyond_count_line("spwm_table_add_header", "2147483648")),
    ("spwm_table_add_header(eight NAME spwm_4 SAMPLES 4 extra)",
     "spwm_table_add_header: unexpected arguments: extra"),
    ("spwm_table_add_header(eight NAME spwm_4 extra SAMPLES 4)",
     "spwm_table_add_header: unexpected arguments: extra"),
    ('spwm_table_add_header(eight NAME "" SAMPLES 4)',
     "spwm_table_add_header: NAME needs a value"),
    ('spwm_table_add_header(eight NAME spwm_4 SAMPLES "")',
     "spwm_table_add_header: SAMPLES needs a value"),
    ("spwm_table_add_header(eight NAME spwm_4 SAMPLES)",
     "spwm_table_add_header: SAMPLES needs a value"),
    ("spwm_table_add_header(eight SAMPLES 4)",
     "spwm_table_add_header: NAME needs a value"),
    ("spwm_table_add_header(nonesuch NAME spwm_4 SAMPLES 4)",
     "spwm_table_add_header: no target nonesuch"),
    ("spwm_table_add_header(sixteen NAME spwm_4 SAMPLES 4)", None),
)


# A project that finds the package in two folders of its own, one and two
# (there after a find that fails, for a required component), then twice in
# its top folder, and says what each imported target is as its top folder
# sees it.  Its own custom command makes spwm_8.h of count.txt with the two
# targets, and folder three, which has none of the package's variables, a
# header for a target with the package's function.
TARGETS_PROJECT = {
    "CMakeLists.txt": """\
cmake_minimum_required(VERSION 3.25)
project(imported_programs C)
add_subdirectory(one)
add_subdirectory(two)
add_subdirectory(three)
find_package(spwm_table REQUIRED)
find_package(spwm_table REQUIRED)
foreach(program IN ITEMS spwm_table spwm_header)
  set(target spwm_table::${program})
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  get_target_property(global ${target} IMPORTED_GLOBAL)
  get_target_property(location ${target} IMPORTED_LOCATION)
  message(STATUS "${target}: ${type} ${imported} ${global} ${location}")
endforeach()
add_custom_command(OUTPUT spwm_8.h
  COMMAND spwm_table::spwm_table < ${CMAKE_CURRENT_SOURCE_DIR}/count.txt
          > table.txt
  COMMAND spwm_table::spwm_header spwm_8 -o spwm_8.h < table.txt
  VERBATIM)
add_custom_target(spwm_8 ALL DEPENDS spwm_8.h)
""",
    "count.txt": "8\n",
    "one/CMakeLists.txt": "find_package(spwm_table REQUIRED)\n",
    "two/CMakeLists.txt": """\
find_package(spwm_table QUIET COMPONENTS nonsense)
message(STATUS "found with a component: ${spwm_table_FOUND}")
find_package(spwm_table REQUIRED)
""",
    "three/CMakeLists.txt": """\
add_library(eight OBJECT eight.c)
spwm_table_add_header(eight NAME spwm SAMPLES 8)
""",
    "three/eight.c": OWN_TABLE_C % {"n": 8},
}

# The project a user writes around the guide's CMake lines (%s): its
# minimum version and language, and the target the lines name, built of the
# guide's pwm.c.
GUIDE_PROJECT = """\
cmake_minimum_required(VERSION 3.25)
project(guide_firmware C)
add_executable(firmware.elf pwm.c)
%s"""


def read_back(n):
    """What the read-back firmware sends for a table of n values, by the
    model."""
    return b"B\n" + b"".join(b"%d\n" % value(n, i) for i in range(n)) + b"E\n"


class CMakePackageTest(unittest.TestCase):
    maxDiff = 2000

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="cmake-package-")
        # Installed under umask 077, which leaves the group and the others
        # nothing of what is made by mkdir; the scratch folder is open to
        # them, so that another user may reach the prefix.
        os.chmod(cls.scratch, 0o755)
        installed = os.path.join(cls.scratch, "installed")
        install_build(options.cmake, options.build, installed, umask=0o077)
        cls.prefix = os.path.join(cls.scratch, "moved")
        os.rename(installed, cls.prefix)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def maker(self, name, n):
        """The shell pipeline's result for the count n and the table `name`,
        run here by Python with the installed programs: the header maker's
        status, output and standard error."""
        table = subprocess.run([os.path.join(self.prefix, "bin/spwm_table")],
                               input=b"%d\n" % n, check=True,
                               stdout=subprocess.PIPE).stdout
        proc = subprocess.run([os.path.join(self.prefix, "bin/spwm_header"),
                               name], input=table, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        return proc.returncode, proc.stdout, proc.stderr

    def refusal(self, name, n):
        """The header maker's one line for a name or count it refuses."""
        status, out, err = self.maker(name, n)
        self.assertEqual((status, out), (1, b""))
        self.assertRegex(err, rb"^spwm_header: [^\n]+\n$")
        return err.decode().rstrip("\n")

    def configure(self, build, way, name, n):
        """Configures the firmware project in `build` for the table `name`
        of n values, with the generator and the options that find the
        package of the `way` (a key of ways()); returns the finished process
        with its output."""
        generator, finding = self.ways()[way]
        make = options.ninja if generator == "Ninja" else options.make
        return subprocess.run(
            [options.cmake, "-S", PROJECT, "-B", build, "-G", generator,
             "-DCMAKE_MAKE_PROGRAM=" + make,
             "-DCMAKE_TOOLCHAIN_FILE=" + options.toolchain,
             "-DSPWM_NAME=" + name, "-DSPWM_SAMPLES=%d" % n] + finding,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def ways(self):
        """The generators, each with a way to find the package that the
        package's comment gives for a toolchain file that finds packages
        only under CMAKE_FIND_ROOT_PATH."""
        folder = os.path.join(self.prefix, "lib/cmake/spwm_table")
        return {"root path": ("Ninja",
                              ["-DCMAKE_FIND_ROOT_PATH=" + self.prefix]),
                "package folder": ("Unix Makefiles",
                                   ["-Dspwm_table_DIR=" + folder])}

    def configured(self, build, way, name, n):
        """Configures as configure() does; the configure must succeed."""
        proc = self.configure(build, way, name, n)
        self.assertEqual(proc.returncode, 0, proc.stdout)

    def headers(self, build):
        """The headers made in the project's build tree, by name."""
        return sorted(os.path.basename(path) for path in glob.glob(
            os.path.join(build, "spwm_table", "**", "*.h"), recursive=True))

    def header(self, build, name):
        """The path of the one header `name`.h in the build tree."""
        paths = glob.glob(os.path.join(build, "spwm_table", "**", name + ".h"),
                          recursive=True)
        self.assertEqual(len(paths), 1, paths)
        return paths[0]

    def assert_up_to_date(self, build, name):
        """The build has nothing to do: ninja's dry run finds no work, and
        a build (with either generator) makes neither the header `name`.h
        nor the firmware again."""
        if os.path.exists(os.path.join(build, "build.ninja")):
            out = run([options.ninja, "-C", build, "-n", "-d", "explain"]).decode()
            self.assertTrue(out.rstrip().endswith("ninja: no work to do."), out)
        paths = [self.header(build, name), os.path.join(build, "firmware.elf")]
        made = [os.stat(path).st_mtime_ns for path in paths]
        run([options.cmake, "--build", build])
        self.assertEqual([os.stat(path).st_mtime_ns for path in paths], made)

    def assert_built(self, build, name, n):
        """Builds the project; its header is the maker's for `name` and n,
        and the firmware sends the model's values."""
        run([options.cmake, "--build", build])
        with open(self.header(build, name), "rb") as f:
            self.assertEqual(f.read(), self.maker(name, n)[1])
        self.assertEqual(sent_on_avr(build, "firmware.elf", ATMEGA328P.mcu),
                         read_back(n))

    def test_header_follows_name_and_count(self):
        for way in self.ways():
            with self.subTest(way=way):
                build = os.path.join(self.scratch, "build-" + way.split()[0])
                self.configured(build, way, "spwm_256", 256)
                # Made by the build, not by the configure.
                self.assertEqual(self.headers(build), [])
                self.assert_built(build, "spwm_256", 256)
                made = os.stat(self.header(build, "spwm_256")).st_mtime_ns
                # Neither a build nor a configure without a change makes it
                # again.
                self.assert_up_to_date(build, "spwm_256")
                self.configured(build, way, "spwm_256", 256)
                self.assert_up_to_date(build, "spwm_256")
                # A new count makes it again, with the new values.
                self.configured(build, way, "spwm_256", 41)
                self.assert_built(build, "spwm_256", 41)
                self.assertNotEqual(
                    os.stat(self.header(build, "spwm_256")).st_mtime_ns, made)
                self.assert_up_to_date(build, "spwm_256")
                # A program replaced (here: made newer than the header, and
                # still older than now) makes it again.
                made = os.stat(self.header(build, "spwm_256")).st_mtime_ns
                maker = os.path.join(self.prefix, "bin/spwm_header")
                os.utime(maker, ns=(made + 1, made + 1))
                run([options.cmake, "--build", build])
                self.assertNotEqual(
                    os.stat(self.header(build, "spwm_256")).st_mtime_ns, made)
                self.assert_up_to_date(build, "spwm_256")
                # The package's script replaced makes it again too.
                made = os.stat(self.header(build, "spwm_256")).st_mtime_ns
                script = os.path.join(self.prefix, "lib/cmake/spwm_table",
                                      "spwm_table_header.cmake")
                os.utime(script, ns=(made + 1, made + 1))
                run([options.cmake, "--build", build])
                self.assertNotEqual(
                    os.stat(self.header(build, "spwm_256")).st_mtime_ns, made)
                self.assert_up_to_date(build, "spwm_256")
                # A new name makes a header of that name; the old one goes.
                self.configured(build, way, "pwm", 41)
                self.assert_built(build, "pwm", 41)
                self.assertEqual(self.headers(build), ["pwm.h"])
                # The old name's stamp goes with its header.
                self.assertEqual(sorted(os.listdir(os.path.dirname(
                    self.header(build, "pwm")))), ["pwm.h", "pwm.stamp"])
                self.assert_up_to_date(build, "pwm")

    def test_guide_cmake_lines(self):
        # The guide's CMake lines in a project around them, with the
        # guide's pwm.c, configured as the guide says (the AVR toolchain
        # file, the prefix in CMAKE_FIND_ROOT_PATH) and built: the firmware
        # holds the guide's table, spwm_256 of 256 values, in flash and
        # none of it in RAM, with the model's values.
        folder = tempfile.mkdtemp(prefix="guide-", dir=self.scratch)
        with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
            f.write(GUIDE_PROJECT % guide_block(options.guide, "cmake"))
        with open(os.path.join(folder, "pwm.c"), "w") as f:
            f.write(pwm_c(options.guide))
        build = os.path.join(folder, "build")
        run([options.cmake, "-S", folder, "-B", build, "-G", "Ninja",
             "-DCMAKE_MAKE_PROGRAM=" + options.ninja,
             "-DCMAKE_TOOLCHAIN_FILE=" + options.toolchain,
             "-DCMAKE_FIND_ROOT_PATH=" + self.prefix])
        run([options.cmake, "--build", build])
        sections = run([tool("avr-size"), "-A", "firmware.elf"],
                       build).decode()
        data = re.search(r"^\.data\s+(\d+)", sections, re.M)
        self.assertEqual(int(data.group(1)) if data else 0, 0, sections)
        text_start = re.search(r"^\.text\s+\d+\s+(\d+)$", sections, re.M)
        self.assertIsNotNone(text_start, sections)
        symbols = run([tool("avr-nm"), "-S", "firmware.elf"], build).decode()
        found = re.search(r"^([0-9a-f]+) ([0-9a-f]+) \w %s$" % NAME, symbols,
                          re.M)
        self.assertIsNotNone(found, symbols)
        address, size = int(found.group(1), 16), int(found.group(2), 16)
        # Data addresses start at 0x800000 in avr-gcc's ELF files.
        self.assertLess(address, 0x800000, "%s is not in flash" % NAME)
        self.assertEqual(size, COUNT)
        run([tool("avr-objcopy"), "-O", "binary", "-j", ".text",
             "firmware.elf", "flash.bin"], build)
        with open(os.path.join(build, "flash.bin"), "rb") as f:
            flash = f.read()
        offset = address - int(text_start.group(1))
        self.assertEqual(flash[offset:offset + size], values(COUNT))

    def test_configure_stops_with_the_makers_line(self):
        # The maker's own line, as the configure's output shows it: on a
        # line of its own, not wrapped; no header and no build files.
        for name, n in (("int", 256), ("spwm_256", 0)):
            with self.subTest(name=name, n=n):
                line = self.refusal(name, n)
                build = os.path.join(self.scratch, "refused-%s-%d" % (name, n))
                proc = self.configure(build, "root path", name, n)
                self.assertNotEqual(proc.returncode, 0, proc.stdout)
                self.assertRegex(proc.stdout, r"(?m)^ *%s$" % re.escape(line))
                self.assertIn("Configuring incomplete, errors occurred!",
                              proc.stdout)
                self.assertEqual(self.headers(build), [])
                self.assertFalse(os.path.exists(os.path.join(build,
                                                             "build.ninja")))

    def test_script_makes_a_header(self):
        # In a cmake -P script: the pipeline's header for a good name and
        # count; for a refused one, the maker's line, and the file left as
        # it was.  N = 1 is the smallest table.
        folder = tempfile.mkdtemp(prefix="script-", dir=self.scratch)
        script = os.path.join(folder, "make_header.cmake")
        with open(script, "w") as f:
            f.write(SCRIPT)
        for name, n in (("spwm_256", 256), ("t", 1), ("int", 256),
                        ("spwm_8", 0), ("spwm_8", -5)):
            with self.subTest(name=name, n=n):
                output = os.path.join(folder, name + ".h")
                with open(output, "wb") as f:
                    f.write(b"earlier\n")
                proc = subprocess.run(
                    [options.cmake, "-DCMAKE_PREFIX_PATH=" + self.prefix,
                     "-DNAME=" + name, "-DSAMPLES=%d" % n,
                     "-DOUTPUT=" + output, "-P", script],
                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                    text=True)
                status, header, _ = self.maker(name, n)
                with open(output, "rb") as f:
                    made = f.read()
                if status == 0:
                    self.assertEqual(proc.returncode, 0, proc.stdout)
                    self.assertEqual(made, header)
                else:
                    self.assertNotEqual(proc.returncode, 0, proc.stdout)
                    self.assertRegex(proc.stdout, r"(?m)^ *%s$"
                                     % re.escape(self.refusal(name, n)))
                    # Each program's status under its own name: the table
                    # writer took the count (maker() checks it), the header
                    # maker refused (refusal() checks it).  A header maker
                    # that refuses the name closes the pipe at once, and
                    # the table writer may then be stopped by SIGPIPE, as
                    # in a shell's pipeline: whichever came first.
                    self.assertRegex(" ".join(proc.stdout.split()),
                                     r"\(spwm_table exited with (0|SIGPIPE), "
                                     r"spwm_header with 1\)")
                    self.assertEqual(made, b"earlier\n")
                # Nothing of the run's own is left beside the header.
                self.assertEqual([entry for entry in os.listdir(folder)
                                  if not entry.endswith(".h")],
                                 ["make_header.cmake"])

    def refused_script(self, folder, text):
        """Runs the cmake -P script `text` in `folder` beside an earlier
        spwm.h, which it must refuse to replace: it fails, leaves the file
        as it was and nothing beside it.  Returns its output."""
        script = os.path.join(folder, "make_header.cmake")
        output = os.path.join(folder, "spwm.h")
        with open(script, "w") as f:
            f.write(text)
        with open(output, "wb") as f:
            f.write(b"earlier\n")
        proc = subprocess.run(
            [options.cmake, "-DCMAKE_PREFIX_PATH=" + self.prefix,
             "-DOUTPUT=" + output, "-P", script],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            cwd=folder)
        self.assertNotEqual(proc.returncode, 0, proc.stdout)
        with open(output, "rb") as f:
            self.assertEqual(f.read(), b"earlier\n")
        self.assertEqual(sorted(os.listdir(folder)),
                         ["make_header.cmake", "spwm.h"])
        return proc.stdout

    def test_count_in_digits_alone(self):
        # A count written otherwise stops the script with the package's
        # line, on a line of its own, the count as written between quotes;
        # the file is left as it was and nothing is left beside it.
        folder = tempfile.mkdtemp(prefix="counts-", dir=self.scratch)
        for count, instead in WRONG_COUNTS:
            with self.subTest(count=count):
                said = self.refused_script(folder, COUNT_SCRIPT % count)
                line = wrong_count_line("spwm_table_make_header", count,
                                        instead)
                self.assertRegex(said, r"(?m)^ *%s$" % re.escape(line))

    def test_script_calls_refused(self):
        # Each call of SCRIPT_CALLS stops the script with the package's
        # words; the file is left as it was and nothing is left beside it.
        folder = tempfile.mkdtemp(prefix="calls-", dir=self.scratch)
        for call, message in SCRIPT_CALLS:
            with self.subTest(call=call):
                said = self.refused_script(folder, CALL_SCRIPT % call)
                self.assertIn(message, " ".join(said.split()))

    def test_count_reaches_the_programs_as_written(self):
        # spwm_table_header.cmake run as a script, with stand-ins for the
        # programs that pass the count on: the largest table's count,
        # 2147483647, reaches them as written, leading zeros and all; one
        # more stops the script before they run, and so does a program
        # that is not there, each with the package's words.
        folder = tempfile.mkdtemp(prefix="as-written-", dir=self.scratch)
        programs = {}
        for name, text in (("table", ECHO_TABLE), ("header", ECHO_HEADER)):
            programs[name] = os.path.join(folder, name)
            with open(programs[name], "w") as f:
                f.write(text)
            os.chmod(programs[name], 0o755)
        missing = os.path.join(folder, "missing")
        output = os.path.join(folder, "out", "spwm.h")
        os.mkdir(os.path.dirname(output))
        no_program = ('spwm_table_make_header: no program in %s ("%s"); '
                      "find_package(spwm_table) sets it")
        cases = (
            ("2147483647", programs, "2147483647\n"),
            ("002147483647", programs, "002147483647\n"),
            ("1", programs, "1\n"),
            ("2147483648", programs,
             beyond_count_line("spwm_table_make_header", "2147483648")),
            ("8", dict(programs, table=missing),
             no_program % ("SPWM_TABLE_EXECUTABLE", missing)),
            ("8", dict(programs, header=missing),
             no_program % ("SPWM_HEADER_EXECUTABLE", missing)),
            ("8", dict(programs, header=folder),
             no_program % ("SPWM_HEADER_EXECUTABLE", folder)))
        script = os.path.join(self.prefix, "lib/cmake/spwm_table",
                              "spwm_table_header.cmake")
        for count, used, expected in cases:
            with self.subTest(count=count, programs=used):
                with open(output, "w") as f:
                    f.write("earlier\n")
                proc = subprocess.run(
                    [options.cmake,
                     "-DSPWM_TABLE_EXECUTABLE=" + used["table"],
                     "-DSPWM_HEADER_EXECUTABLE=" + used["header"],
                     "-DNAME=spwm", "-DSAMPLES=" + count,
                     "-DOUTPUT=" + output, "-P", script],
                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                    text=True)
                with open(output) as f:
                    made = f.read()
                if expected.endswith("\n"):
                    self.assertEqual(proc.returncode, 0, proc.stdout)
                    self.assertEqual(made, expected)
                else:
                    self.assertNotEqual(proc.returncode, 0, proc.stdout)
                    self.assertIn(expected, " ".join(proc.stdout.split()))
                    self.assertEqual(made, "earlier\n")
                self.assertEqual(os.listdir(os.path.dirname(output)),
                                 ["spwm.h"])

    def test_program_gone_stops_the_configure(self):
        # A project that names the programs itself and includes the
        # package's script: once a program is gone from the prefix, the
        # next configure stops with the package's words, though the table
        # is unchanged and nothing is to be made again.
        for program, variable in (("spwm_header", "SPWM_HEADER_EXECUTABLE"),
                                  ("spwm_table", "SPWM_TABLE_EXECUTABLE")):
            with self.subTest(program=program):
                folder = tempfile.mkdtemp(prefix="gone-", dir=self.scratch)
                prefix = os.path.join(folder, "prefix")
                shutil.copytree(self.prefix, prefix)
                source = os.path.join(folder, "source")
                os.mkdir(source)
                with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
                    f.write(BY_HAND)
                with open(os.path.join(source, "eight.c"), "w") as f:
                    f.write(OWN_TABLE_C % {"n": 8})
                configure = [options.cmake, "-S", source, "-B",
                             os.path.join(folder, "build"), "-G", "Ninja",
                             "-DCMAKE_MAKE_PROGRAM=" + options.ninja,
                             "-DPREFIX=" + prefix]
                run(configure)
                gone = os.path.join(prefix, "bin", program)
                os.remove(gone)
                proc = subprocess.run(configure, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, text=True)
                self.assertNotEqual(proc.returncode, 0, proc.stdout)
                self.assertIn('spwm_table_add_header: no program in %s ("%s")'
                              % (variable, gone),
                              " ".join(proc.stdout.split()))

    def test_install_modes(self):
        # Installed under umask 077: every folder 755, the prefix too, the
        # programs 755 and every other file 644.
        found = {}
        for folder, folders, files in os.walk(self.prefix):
            for name in [""] + folders + files:
                path = os.path.join(folder, name)
                found[os.path.relpath(path, self.prefix)] = oct(
                    stat.S_IMODE(os.lstat(path).st_mode))
        expected = {
            name: oct(0o755 if os.path.isdir(os.path.join(self.prefix, name))
                      or name in ("bin/spwm_table", "bin/spwm_header")
                      else 0o644)
            for name in found}
        self.assertIn("lib/cmake/spwm_table", found)
        self.assertIn("share/doc/spwm-table", found)
        self.assertEqual(found, expected)

    def test_found_by_another_user(self):
        # Installed under umask 077, the package is found and makes a
        # header for a user who is neither its owner nor in its group:
        # nobody, to whom root drops here.  Another user's run needs root;
        # without it this test is skipped, and test_install_modes alone
        # checks that the others may read and search the tree.
        if os.geteuid() != 0:
            self.skipTest("not root: no other user to run as; the modes "
                          "alone are checked")
        nobody = pwd.getpwnam("nobody")
        setpriv = shutil.which("setpriv")
        self.assertIsNotNone(setpriv, "setpriv (util-linux) is needed")
        folder = tempfile.mkdtemp(prefix="other-user-", dir=self.scratch)
        with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
            f.write(OTHER_USER)
        os.chown(folder, nobody.pw_uid, nobody.pw_gid)
        env = dict(os.environ, HOME=folder)
        proc = subprocess.run(
            [setpriv, "--reuid=%d" % nobody.pw_uid,
             "--regid=%d" % nobody.pw_gid, "--clear-groups", options.cmake,
             "-S", folder, "-B", os.path.join(folder, "build"),
             "-DCMAKE_PREFIX_PATH=" + self.prefix],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            env=env, cwd=folder)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        with open(os.path.join(folder, "build", "spwm_8.h"), "rb") as f:
            self.assertEqual(f.read(), self.maker("spwm_8", 8)[1])

    def test_no_warnings(self):
        # The package's users' runs print no warning at all, with the
        # developers' and the deprecation warnings on: their standard
        # error stays empty, and a script's output too.
        for kind, file_name, text in QUIET_USERS:
            with self.subTest(kind=kind):
                folder = tempfile.mkdtemp(prefix="quiet-", dir=self.scratch)
                with open(os.path.join(folder, file_name), "w") as f:
                    f.write(text)
                with open(os.path.join(folder, "eight.c"), "w") as f:
                    f.write(OWN_TABLE_C % {"n": 8})
                command = [options.cmake, "-Wdev", "-Wdeprecated",
                           "-DCMAKE_PREFIX_PATH=" + self.prefix]
                if file_name == "CMakeLists.txt":
                    build = os.path.join(folder, "build")
                    command += ["-S", folder, "-B", build, "-G", "Ninja",
                                "-DCMAKE_MAKE_PROGRAM=" + options.ninja]
                else:
                    build = folder
                    command += ["-P", file_name]
                proc = subprocess.run(command, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True,
                                      cwd=folder)
                self.assertEqual((proc.returncode, proc.stderr), (0, ""),
                                 proc.stdout)
                if build == folder:
                    # A script's run prints nothing at all.
                    self.assertEqual(proc.stdout, "")
                with open(os.path.join(build, "now.h"), "rb") as f:
                    self.assertEqual(f.read(), self.maker("now", 8)[1])

    def test_two_targets_with_one_name(self):
        # Each target's file compiles with its own table (16 values for
        # one, 8 for the other) in a folder of its own; a name given to a
        # target again, or in another case, and a count not in digits
        # alone stop the configure with the package's words, and leave
        # both tables as they were.
        folder = tempfile.mkdtemp(prefix="two-targets-", dir=self.scratch)
        with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
            f.write(TWO_TARGETS)
        for target, n in (("eight", 8), ("sixteen", 16)):
            with open(os.path.join(folder, target + ".c"), "w") as f:
                f.write(OWN_TABLE_C % {"n": n})
        build = os.path.join(folder, "build")
        more = os.path.join(folder, "more.cmake")
        configure = [options.cmake, "-S", folder, "-B", build, "-G", "Ninja",
                     "-DCMAKE_MAKE_PROGRAM=" + options.ninja,
                     "-DCMAKE_PREFIX_PATH=" + self.prefix]

        def assert_each_its_own():
            """Configures and builds the project; the two headers are the
            maker's for 8 and for 16 values."""
            run(configure)
            run([options.cmake, "--build", build])
            found = []
            for path in glob.glob(os.path.join(build, "spwm_table", "**",
                                               "spwm.h"), recursive=True):
                with open(path, "rb") as f:
                    found.append(f.read())
            self.assertEqual(sorted(found), sorted(
                [self.maker("spwm", 8)[1], self.maker("spwm", 16)[1]]))

        assert_each_its_own()
        for call, message in SECOND_CALLS:
            with self.subTest(call=call):
                with open(more, "w") as f:
                    f.write(call + "\n")
                proc = subprocess.run(configure, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, text=True)
                if message is None:
                    self.assertEqual(proc.returncode, 0, proc.stdout)
                else:
                    self.assertNotEqual(proc.returncode, 0, proc.stdout)
                    self.assertIn(message, " ".join(proc.stdout.split()))
        # A call in another folder than the one that defines the target,
        # whose header would be a rule of no target's build there.
        os.mkdir(os.path.join(folder, "sub"))
        with open(os.path.join(folder, "sub", "CMakeLists.txt"), "w") as f:
            f.write("spwm_table_add_header(eight NAME spwm_4 SAMPLES 4)\n")
        with open(more, "w") as f:
            f.write("add_subdirectory(sub)\n")
        proc = subprocess.run(configure, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        self.assertNotEqual(proc.returncode, 0, proc.stdout)
        self.assertIn("spwm_table_add_header: call it in %s, which defines "
                      "eight" % folder, " ".join(proc.stdout.split()))
        os.remove(more)
        assert_each_its_own()
        # The header and the stamp of the call that is gone go too.
        self.assertEqual(sorted(os.listdir(os.path.join(
            build, "spwm_table", "sixteen"))), ["spwm.h", "spwm.stamp"])

    def test_find_package(self):
        # The project's version, the older ones of its major version, the
        # ranges within it that hold it, and an optional component are
        # found; a newer version, another major
        # version, a required component (the package has none) and a
        # prefix without one of the programs are not, each with its reason.
        major, minor, patch = (int(part)
                               for part in options.version.split("."))
        folder = os.path.join(self.prefix, "lib/cmake/spwm_table")
        cases = [
            ("%s REQUIRED" % options.version, folder, None),
            ("%s EXACT REQUIRED" % options.version, folder, None),
            ("%d.%d REQUIRED" % (major, minor), folder, None),
            ("%d REQUIRED" % major, folder, None),
            ("%d.0 REQUIRED" % major, folder, None),
            ("REQUIRED OPTIONAL_COMPONENTS nonsense", folder, None),
            # Ranges: both ends of its major version, or up to the next
            # major version without it, with the version inside.
            ("%d.0...%s REQUIRED" % (major, options.version), folder, None),
            ("%d.0...<%d.0 REQUIRED" % (major, major + 1), folder, None),
            ("%s...%d.%d REQUIRED" % (options.version, major, minor + 5),
             folder, None),
            ("REQUIRED COMPONENTS nonsense", folder,
             "the package has no components; required: nonsense"),
            # The required ones alone are named, the optional one before
            # them not.
            ("REQUIRED OPTIONAL_COMPONENTS first COMPONENTS second third",
             folder, "the package has no components; required: second, "
             "third")]
        for version in ("0.5", "%d.%d" % (major - 1, minor),
                        "%d.0" % (major + 1), "%d.%d" % (major, minor + 1),
                        "%d.%d.%d" % (major, minor, patch + 1)):
            cases.append(("%s REQUIRED" % version, folder,
                          'compatible with requested version "%s"' % version))
        for versions in ("%d.0...%d.0" % (major, major + 1),
                         "%d.0...<%d.1" % (major, major + 1),
                         "%d.0...%d.0" % (major - 1, major + 1),
                         "%d.0...<%s" % (major, options.version),
                         "%d.%d...%d.%d" % (major, minor + 1, major,
                                            minor + 2)):
            cases.append(("%s REQUIRED" % versions, folder,
                          'compatible with requested version range "%s"'
                          % versions))
        for program in ("spwm_header", "spwm_table"):
            # The prefix without the program, moved elsewhere as a whole.
            copy = tempfile.mkdtemp(prefix="without-%s-" % program,
                                    dir=self.scratch)
            shutil.copytree(self.prefix, copy, dirs_exist_ok=True)
            os.remove(os.path.join(copy, "bin", program))
            cases.append(("REQUIRED",
                          os.path.join(copy, "lib/cmake/spwm_table"),
                          "the package's program %s is missing"
                          % os.path.join(copy, "bin", program)))
        script = os.path.join(self.scratch, "find.cmake")
        with open(script, "w") as f:
            f.write(FIND_SCRIPT)
        for arguments, package, refusal in cases:
            with self.subTest(arguments=arguments, package=package):
                proc = subprocess.run(
                    [options.cmake, "-Dspwm_table_DIR=" + package,
                     "-DARGUMENTS=" + ";".join(arguments.split()),
                     "-P", script], stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT, text=True)
                if refusal is None:
                    self.assertEqual(proc.returncode, 0, proc.stdout)
                    self.assertEqual(proc.stdout,
                                     "-- found 1 %s\n" % options.version)
                else:
                    self.assertNotEqual(proc.returncode, 0, proc.stdout)
                    self.assertIn(refusal, " ".join(proc.stdout.split()))

    def test_imported_targets(self):
        # The two programs are global imported executables at the installed
        # prefix's files, made by the first find and kept by the others; a
        # custom command that names them runs the installed programs, and
        # the package's function makes a header through them in a folder
        # that has none of the package's variables.
        folder = tempfile.mkdtemp(prefix="targets-", dir=self.scratch)
        for name, text in TARGETS_PROJECT.items():
            os.makedirs(os.path.dirname(os.path.join(folder, name)),
                        exist_ok=True)
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        build = os.path.join(folder, "build")
        out = run([options.cmake, "-S", folder, "-B", build, "-G", "Ninja",
                   "-DCMAKE_MAKE_PROGRAM=" + options.ninja,
                   "-DCMAKE_PREFIX_PATH=" + self.prefix]).decode()
        self.assertIn("-- found with a component: 0\n", out)
        for program in ("spwm_table", "spwm_header"):
            self.assertIn("-- spwm_table::%s: EXECUTABLE TRUE TRUE %s\n"
                          % (program, os.path.join(self.prefix, "bin",
                                                   program)), out)
        run([options.cmake, "--build", build])
        with open(os.path.join(build, "spwm_8.h"), "rb") as f:
            self.assertEqual(f.read(), firmware_header("spwm_8", 8))
        with open(os.path.join(build, "three", "spwm_table", "eight",
                               "spwm.h"), "rb") as f:
            self.assertEqual(f.read(), firmware_header("spwm", 8))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--ninja", required=True)
    parser.add_argument("--make", required=True)
    parser.add_argument("--build", required=True,
                        help="the build folder to install")
    parser.add_argument("--toolchain", required=True,
                        help="cmake/avr-gcc.cmake")
    parser.add_argument("--guide", required=True,
                        help="the firmware guide, docs/firmware.md, whose "
                        "CMake lines are built")
    parser.add_argument("--version", required=True,
                        help="the project's version")

    run_suite(parser)


if __name__ == "__main__":
    main()

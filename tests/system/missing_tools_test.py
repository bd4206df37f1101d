#!/usr/bin/env python3
"""The configure of a build with its tests on a machine that lacks several
of the tools they need: it must stop once, naming every one, not the first
alone.  The machine is this one with some commands taken away: PATH is a
folder of links to every command on the real PATH but those, and the
system's own program folders are hidden from CMake's searches
(CMAKE_IGNORE_PATH), so that a tool looked for in them is missing too."""
import argparse
import os
import subprocess
import tempfile
import unittest

from support import command_folder, options, run_suite


# Taken away, and how the configure names each: one that CMake looks for in
# the system's folders too (valgrind), firmware tools looked for on PATH
# alone, one of them under either of two names (s51 or ucsim_51, named by
# the first), and one of the code checks, which another file looks for.
TAKEN = ("valgrind", "sdcc", "s51", "ucsim_51", "clang-format")
NAMED = "valgrind, sdcc, s51, clang-format"
SYSTEM_FOLDERS = ("/usr/local/sbin", "/usr/local/bin", "/usr/sbin",
                  "/usr/bin", "/sbin", "/bin")


class MissingToolsTest(unittest.TestCase):
    def test_every_missing_tool_named_once(self):
        with tempfile.TemporaryDirectory() as parent:
            env = dict(os.environ, PATH=command_folder(parent, TAKEN))
            proc = subprocess.run(
                [options.cmake, "-S", options.source, "-B",
                 os.path.join(parent, "build"), "-G", options.generator,
                 f"-DCMAKE_MAKE_PROGRAM={options.make_program}",
                 f"-DCMAKE_CXX_COMPILER={options.cxx}",
                 f"-DCMAKE_IGNORE_PATH={';'.join(SYSTEM_FOLDERS)}",
                 "-DSPWM_CHECK_CODE=ON"],
                env=env, stdin=subprocess.DEVNULL, capture_output=True,
                text=True, timeout=600)
        self.assertNotEqual(proc.returncode, 0, proc.stdout)
        # One error, CMake's lines joined where it wraps them.
        error = " ".join(proc.stderr.split())
        self.assertEqual(error.count("CMake Error"), 1, proc.stderr)
        self.assertIn("not found, and the tests need them: " + NAMED
                      + " (scripts/install-deps installs them)", error)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--source", required=True, help="the project's top")
    parser.add_argument("--generator", required=True)
    parser.add_argument("--make-program", required=True)
    parser.add_argument("--cxx", required=True, help="the C++ compiler")
    run_suite(parser)


if __name__ == "__main__":
    main()

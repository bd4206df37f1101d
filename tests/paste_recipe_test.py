#!/usr/bin/env python3
"""Runs the README's recipe for pasting a table into C firmware, as it
stands there, and compiles the result with each C compiler given, warnings
as errors, with <math.h> included (whose sin the table's own name would
clash with).  The values must be the table's."""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

from table_model import value

ARGS = None
# The program as the README names it.
README_PROGRAM = "./build/release/spwm_table"


def recipe():
    """The README's one-line recipe: the command that writes a header."""
    with open(ARGS.readme, encoding="utf-8") as f:
        lines = [line.strip() for line in f
                 if "static const unsigned char" in line
                 and line.startswith("echo ")]
    if len(lines) != 1:
        raise AssertionError("the README holds %d recipes" % len(lines))
    return lines[0]


class PasteRecipeTest(unittest.TestCase):

    def test_recipe_compiles_and_holds_the_table(self):
        command = recipe()
        self.assertIn(README_PROGRAM, command)
        found = re.match(r"echo (\d+) ", command)
        n = int(found.group(1))
        header = re.search(r"> (\S+\.h)$", command).group(1)
        with tempfile.TemporaryDirectory(prefix="paste-") as folder:
            subprocess.run(["sh", "-c", command.replace(
                README_PROGRAM, os.path.abspath(ARGS.program))],
                           cwd=folder, check=True)
            with open(os.path.join(folder, header)) as f:
                self.assertRegex(f.read(), r"^static const unsigned char ")
            name = re.search(r"static const unsigned char (\w+)\[",
                             command).group(1)
            source = os.path.join(folder, "use.c")
            with open(source, "w") as f:
                f.write('#include <math.h>\n#include <stdio.h>\n'
                        '#include "%s"\n'
                        'int main(void)\n{\n'
                        '    for (unsigned i = 0; i < sizeof %s; ++i)\n'
                        '        printf("%%d\\n", %s[i]);\n'
                        '    return (int)sin(0.0);\n}\n'
                        % (header, name, name))
            for compiler in ARGS.compiler:
                with self.subTest(compiler=compiler):
                    program = os.path.join(folder, "use")
                    subprocess.run([compiler, "-std=c99", "-Wall", "-Wextra",
                                    "-Wpedantic", "-Werror", "-o", program,
                                    source, "-lm"], check=True)
                    out = subprocess.run([program], check=True,
                                         stdout=subprocess.PIPE).stdout
                    self.assertEqual(
                        out, b"".join(b"%d\n" % value(n, i)
                                      for i in range(n)))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--compiler", action="append", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

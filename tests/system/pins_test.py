#!/usr/bin/env python3
"""The example inverter on its pins.  The build is installed into a scratch
prefix, and examples/inverter is configured and built against it by the
README's two commands as they stand there, run by the shell from the
source folder (the prefix in place of PREFIX, the build folder in a scratch
place, a generator named), for a few table sizes.  Each
firmware runs on a simulated ATmega328P (simavr, through the harness
record_pins) for two output periods and a little more, and every PWM period
of those two is checked edge by edge against the model: leg A (PB1) high for
value i of the table in period i of the first half, leg B (PB2) in the
second, the other leg low, each pulse from the period's start, every edge
on the timer's clock (64 CPU cycles a count, 250 counts a period).  The
compare values must be written in the last count of a period, where the
simulator (which takes them at once) and the chip (which takes them at the
next period's start) agree.  The record of the largest table is drawn."""
import argparse
import os
import re
import shlex
import shutil
import struct
import subprocess
import tempfile
import unittest

from support import options, readme_line_of, readme_text, run, run_suite, value


# Timer1 at clk/64 with a period of 250 counts: 16000 CPU cycles.
PRESCALER = 64
COUNTS = 250
PERIOD = PRESCALER * COUNTS
# The pins of leg A and leg B, as the harness names them.
LEGS = ("B1", "B2")
# The table sizes: 2 (0 and 250, so a leg goes from 250 straight to 0),
# 8 (one 250 between lower values) and 256 (the README's table, with
# several 250 in a row).
SIZES = (2, 8, 256)
# The output periods checked.
OUTPUT_PERIODS = 2
# The table the README's commands build as they stand; the other sizes add
# -DINVERTER_SAMPLES=N, as the README says.
DEFAULT_SIZE = 256


def readme_commands(text):
    """The README `text`'s commands that configure and build the example
    inverter, and the build folder they name."""
    configure = readme_line_of(text, r"cmake -S examples/inverter ")
    words = shlex.split(configure)
    if words.count("-B") != 1 or words.index("-B") + 1 == len(words):
        raise AssertionError("no build folder in %r" % configure)
    folder = words[words.index("-B") + 1]
    build = readme_line_of(text, r"cmake --build %s(?: |$)"
                           % re.escape(folder))
    return configure, build, folder


def as_run_here(command, folder, build, prefix, extra):
    """The README's `command` as the suite runs it: CMake as this build
    knows it, the scratch `build` folder in place of the README's `folder`,
    `prefix` in place of PREFIX, and the words `extra` added at the end."""
    if not command.startswith("cmake "):
        raise AssertionError("not a CMake command: %r" % command)
    text = shlex.quote(options.cmake) + command[len("cmake"):]
    text = re.sub(r"(?<!\S)%s(?!\S)" % re.escape(folder),
                  lambda _: shlex.quote(build), text)
    text = re.sub(r"\bPREFIX\b", lambda _: shlex.quote(prefix), text)
    return " ".join([text] + [shlex.quote(word) for word in extra])


class Record:
    """What record_pins wrote for one run: the cycle Timer1 started at, the
    cycle the run ended at, each pin's changes as (cycle, level) and the
    changes of the compare registers as (cycle, name, value)."""

    def __init__(self, text):
        self.start = None
        self.end = None
        self.edges = {leg: [] for leg in LEGS}
        self.writes = []
        for line in text.splitlines():
            words = line.split()
            if words[0] == "timer1":
                self.start = int(words[1])
            elif words[0] == "end":
                self.end = int(words[1])
            elif words[1] in LEGS:
                self.edges[words[1]].append((int(words[0]), int(words[2])))
            else:
                self.writes.append((int(words[0]), words[1], int(words[2])))

    def high_counts(self, leg, periods):
        """How long `leg` was high in each of the first `periods` periods
        from the timer's start, in counts (a fraction where an edge is off
        the timer's clock)."""
        high = [0] * periods
        level, since = 0, self.start
        for cycle, new in self.edges[leg] + [(self.start + periods * PERIOD,
                                              0)]:
            cycle = max(cycle, self.start)
            while since < cycle:
                k = (since - self.start) // PERIOD
                if k >= periods:
                    break
                until = min(cycle, self.start + (k + 1) * PERIOD)
                if level:
                    high[k] += until - since
                since = until
            level = new
        return [cycles / PRESCALER for cycles in high]


def model(n, periods):
    """The values of leg A and leg B in each period by the model: table
    value i in period i of leg A's half (the first n periods of each output
    period) and of leg B's (the next n); the other leg 0."""
    values = []
    for k in range(periods):
        i = k % (2 * n)
        values.append((value(n, i), 0) if i < n else (0, value(n, i - n)))
    return values


def model_edges(n, periods, start):
    """Each leg's changes over the first `periods` periods by the model,
    each pulse from its period's start: a leg high to the end of one period
    and from the start of the next has no edge between them."""
    edges = {leg: [] for leg in LEGS}
    for leg, column in zip(LEGS, range(2)):
        level = 0
        for k, values in enumerate(model(n, periods)):
            begin = start + k * PERIOD
            counts = values[column]
            for cycle, new in ((begin, 1 if counts else 0),
                               (begin + counts * PRESCALER,
                                1 if counts == COUNTS else 0)):
                if new != level:
                    edges[leg].append((cycle, new))
                    level = new
    return edges


def png_size(path):
    """The width and height of the PNG image at `path`."""
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError("%s is no PNG image: %r" % (path, head))
    return struct.unpack(">II", head[16:24])


class PinsTest(unittest.TestCase):
    maxDiff = 4000

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="pins-")
        # Removed after the tests, and also when a build here fails.
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        prefix = os.path.join(cls.scratch, "prefix")
        env = dict(os.environ)
        env.pop("DESTDIR", None)
        run([options.cmake, "--install", options.build, "--prefix", prefix],
            env=env)
        configure, make, folder = readme_commands(readme_text(options.readme))
        if "PREFIX" not in configure:
            raise AssertionError("no PREFIX in %r" % configure)
        cls.records = {}
        cls.periods = {}
        for n in SIZES:
            build = os.path.join(cls.scratch, "inverter-%d" % n)
            generator = ["-G", "Ninja",
                         "-DCMAKE_MAKE_PROGRAM=" + options.ninja]
            samples = [] if n == DEFAULT_SIZE else ["-DINVERTER_SAMPLES=%d" % n]
            for command, extra in ((configure, generator + samples),
                                   (make, [])):
                run(["sh", "-c", as_run_here(command, folder, build, prefix,
                                             extra)], options.source)
            # Two output periods and two PWM periods more, after the
            # start-up (well under one period).
            periods = OUTPUT_PERIODS * 2 * n
            cls.periods[n] = periods
            out = subprocess.run(
                [options.recorder, "%d" % ((periods + 3) * PERIOD),
                 os.path.join(build, "inverter.elf")], check=True,
                stdout=subprocess.PIPE).stdout.decode()
            with open(os.path.join(cls.scratch, "pins-%d.txt" % n), "w") as f:
                f.write(out)
            cls.records[n] = Record(out)

    def case(self, n):
        """The record for the table of n values and the periods checked;
        the record covers them all."""
        record, periods = self.records[n], self.periods[n]
        self.assertIsNotNone(record.start, "Timer1 never started")
        self.assertGreaterEqual(record.end, record.start + periods * PERIOD)
        return record, periods

    def test_high_times_are_the_models_values(self):
        # Period by period, in order: leg A's high time, then leg B's, in
        # counts of the period, against the model's values.
        for n in SIZES:
            with self.subTest(n=n):
                record, periods = self.case(n)
                measured = list(zip(*(record.high_counts(leg, periods)
                                      for leg in LEGS)))
                self.assertEqual(measured, model(n, periods))

    def test_edges_are_on_the_timers_clock(self):
        for n in SIZES:
            with self.subTest(n=n):
                record, periods = self.case(n)
                end = record.start + periods * PERIOD
                for leg in LEGS:
                    off = [cycle for cycle, _ in record.edges[leg]
                           if cycle < end
                           and (cycle - record.start) % PRESCALER != 0]
                    self.assertEqual(off, [], leg)

    def test_pulses_start_at_the_periods_start(self):
        # Fast PWM sets a leg at the period's start: the edges are exactly
        # the model's pulses, and no pin moves before the timer runs.
        for n in SIZES:
            with self.subTest(n=n):
                record, periods = self.case(n)
                end = record.start + periods * PERIOD
                expected = model_edges(n, periods, record.start)
                for leg in LEGS:
                    self.assertEqual([edge for edge in record.edges[leg]
                                      if edge[0] < end], expected[leg], leg)

    def test_compare_values_change_in_the_last_count(self):
        # After every compare point of the period (the latest clears a leg
        # as the counter passes 248, 64 cycles before the period's end) and
        # before the next period's start.
        for n in SIZES:
            with self.subTest(n=n):
                record, periods = self.case(n)
                end = record.start + periods * PERIOD
                written = [(cycle, name, new)
                           for cycle, name, new in record.writes
                           if record.start <= cycle < end]
                early = [(cycle, name, new) for cycle, name, new in written
                         if (cycle - record.start) % PERIOD
                         <= PERIOD - PRESCALER]
                self.assertEqual(early, [])
                # The check sees writes: each leg takes values other than
                # the idle one, where it has any (N = 2 has only 0 and 250).
                self.assertEqual({name for _, name, _ in written},
                                 {"OCR1A", "OCR1B"} if n > 2 else set())

    def test_picture_of_one_output_period(self):
        # The plot script draws the largest table's record against the
        # model.
        n = max(SIZES)
        picture = options.picture
        if os.path.exists(picture):
            os.remove(picture)
        run([options.python, options.plot, "--gnuplot", options.gnuplot,
             os.path.join(self.scratch, "pins-%d.txt" % n), "%d" % n,
             picture])
        self.assertEqual(png_size(picture), (800, 600))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--ninja", required=True)
    parser.add_argument("--build", required=True,
                        help="the build folder to install")
    parser.add_argument("--source", required=True,
                        help="the source folder, where the README's "
                        "commands run")
    parser.add_argument("--readme", required=True,
                        help="the README, whose commands build the inverter")
    parser.add_argument("--recorder", required=True,
                        help="the harness record_pins")
    parser.add_argument("--python", required=True)
    parser.add_argument("--plot", required=True, help="pins_plot.py")
    parser.add_argument("--gnuplot", required=True)
    parser.add_argument("--picture", required=True,
                        help="where the picture goes")

    run_suite(parser)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The three-phase example on its pins.  The build is installed into a
scratch prefix, and examples/three_phase is configured and built against
it by the commands of its document (docs/three-phase.md) as they stand
there, for the default table of 160 values (50 Hz), 133 (the 60 Hz
build), 6 (a multiple of 3: exact thirds) and 8 (not one: thirds rounded).
Each firmware runs on a simulated ATmega2560 (simavr, through the harness
record_pins and its Timer3 written from the datasheet) for two output
periods and a little more, and every PWM period of those two is checked
against the model (firmware_lib.inverter.THREE_PHASE): Timer3 in mode 10
with TOP = 500 at clk/1, a period of 1000 clocks centred on BOTTOM; in
period i of the output a phase's compare value is 250 + table value i
(support.value) in the first half and 250 - value i - N in the second,
2 OCR3x clocks high (500 + w after a 500); phase B takes the output's
periods a third of it behind phase A, phase C two thirds, each lag
rounded to whole PWM periods; the set-up's 250 shows in PWM period 1 and
the output's period 0 in PWM period 2.  Then, from the pins alone: each
phase's lag behind phase A in PWM periods, against the document's
figures; the PWM period and the output period; and the handler's
worst-case cycles, counted from the disassembly, fit one period."""
import argparse
import os
import shutil
import tempfile
import unittest

from firmware_lib.cycles import functions, worst_case
from firmware_lib.guides import add_example_options, build_example
from firmware_lib.inverter import THREE_PHASE, pulse_edges
from firmware_lib.records import Record
from support import SameLists, install_build, options, run, run_suite, \
    value

INVERTER = THREE_PHASE
# The table sizes: 160 (the default, 50 Hz), 133 (60 Hz), 6 and 8.
SIZES = (160, 133, 6, 8)
# Phase B's and phase C's lags behind phase A in PWM periods, as
# docs/three-phase.md states them for 160 and 133, and worked by hand for
# 6 and 8: 2 N / 3 and 4 N / 3 to the nearest whole period (4 and 8 for
# N = 6, exact; 16 / 3 and 32 / 3 rounded, 5 and 11, for N = 8).
LAGS = {160: (107, 213), 133: (89, 177), 6: (4, 8), 8: (5, 11)}
# The output frequencies the documentation states: 16 MHz / (2 N 1000).
STATED_HZ = {160: 50.0, 133: 60.150}
# The output periods checked.
OUTPUT_PERIODS = 2


class ThreePhasePinsTest(SameLists, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="three-phase-pins-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        prefix = os.path.join(cls.scratch, "prefix")
        install_build(options.cmake, options.build, prefix)
        cls.elves, cls.records, cls.periods = {}, {}, {}
        for n in SIZES:
            build = os.path.join(cls.scratch, "three-phase-%d" % n)
            build_example(options, "examples/three_phase",
                          "THREE_PHASE_SAMPLES", n, INVERTER.default_size,
                          build, prefix)
            cls.elves[n] = os.path.join(build, "three_phase.elf")
            periods = INVERTER.lead + OUTPUT_PERIODS * 2 * n
            cls.periods[n] = periods
            out = run([options.recorder, "--chip", INVERTER.chip.mcu,
                       "%d" % ((periods + 3) * INVERTER.period),
                       cls.elves[n]]).decode()
            with open(os.path.join(cls.scratch, "pins-%d.txt" % n), "w") as f:
                f.write(out)
            cls.records[n] = Record(out, INVERTER)

    def case(self, n):
        """The record for the table of n values and the periods checked;
        the record covers them all, from one start of the timer."""
        record, periods = self.records[n], self.periods[n]
        self.assertEqual(len(record.starts), 1, "Timer3 started %d times"
                         % len(record.starts))
        self.assertEqual(record.resets, [])
        self.assertGreaterEqual(record.end, record.window(periods)[0])
        return record, periods

    def test_high_times_are_the_models_values(self):
        # Period by period: each phase's high time in clocks of the 1000.
        for n in SIZES:
            with self.subTest(n=n):
                record, periods = self.case(n)
                expected = INVERTER.high_times(value, n, periods)
                for leg, times in zip(INVERTER.legs, expected):
                    self.assert_same(record.high_times(leg, periods), times,
                                     "%s's high times by period" % leg)

    def test_edges_are_the_models(self):
        # Every edge where the model puts it, each pulse centred on its
        # period's BOTTOM, and no edge before the timer runs.
        for n in SIZES:
            with self.subTest(n=n):
                record, periods = self.case(n)
                end = record.window(periods - 1)[1]
                values = INVERTER.values(value, n, periods)
                for column, leg in enumerate(INVERTER.legs):
                    self.assert_same(
                        record.edges_before(leg, end),
                        pulse_edges([v[column] for v in values],
                                    record.start, end, INVERTER.top), leg)

    def test_phase_lags_in_periods(self):
        # From the pins alone: the shift of phase A's high times, over the
        # second output period, that gives phase B's and phase C's, one
        # shift each and no other, and those shifts the documented lags.
        for n in SIZES:
            with self.subTest(n=n):
                record, periods = self.case(n)
                times = {leg: record.high_times(leg, periods)
                         for leg in INVERTER.legs}
                a = times[INVERTER.legs[0]]
                second = range(INVERTER.lead + 2 * n,
                               INVERTER.lead + 4 * n)
                lags = []
                for leg in INVERTER.legs[1:]:
                    shifts = [s for s in range(2 * n)
                              if all(times[leg][p] == a[p - s]
                                     for p in second)]
                    self.assertEqual(len(shifts), 1, "%s: shifts %r"
                                     % (leg, shifts))
                    lags.append(shifts[0])
                self.assertEqual(tuple(lags), LAGS[n])

    def test_period_and_output_period(self):
        # Each pulse shorter than a period is centred one clock after a
        # BOTTOM, 1000 clocks apart; phase A's high times repeat after 2 N
        # periods and after no fewer: 8000 / N Hz, as the documentation
        # states for 160 and 133 values.
        for n in SIZES:
            with self.subTest(n=n):
                record, periods = self.case(n)
                end = record.window(periods - 1)[1]
                for leg in INVERTER.legs:
                    edges = record.edges_before(leg, end)
                    centres = [(rise + fall) / 2 for (rise, up), (fall, down)
                               in zip(edges, edges[1:])
                               if (up, down) == (1, 0)
                               and fall - rise < INVERTER.period]
                    self.assertTrue(centres, leg)
                    self.assertEqual({(c - record.start - 1)
                                      % INVERTER.period for c in centres},
                                     {0}, leg)
                a = record.high_times(INVERTER.legs[0], periods)
                first = range(INVERTER.lead, INVERTER.lead + 2 * n)
                repeats = [r for r in range(1, 2 * n + 1)
                           if all(a[p] == a[p + r] for p in first)]
                self.assertEqual(repeats[0], 2 * n)
                if n in STATED_HZ:
                    self.assertAlmostEqual(
                        INVERTER.chip.clock_hz
                        / (repeats[0] * INVERTER.period), STATED_HZ[n],
                        places=3)

    def test_handler_cycles_fit_one_period(self):
        # The handler's longest path by the instruction set manual, with
        # the response and the vector's jump, ends before the next TOP,
        # one period after the flag; the harness never sees its last
        # write later than that.
        for n in SIZES:
            with self.subTest(n=n):
                disassembly = run([options.avr_objdump, "-d",
                                   self.elves[n]]).decode()
                worst = worst_case(disassembly, INVERTER.vector,
                                   INVERTER.chip.core)
                print("N = %d: handler at most %d cycles of %d"
                      % (n, worst, INVERTER.period))
                self.assertLessEqual(worst, INVERTER.period)
                record, periods = self.case(n)
                late = record.after_tops("OCR3C", periods - INVERTER.lead)
                self.assertEqual(len(late), periods - INVERTER.lead)
                # The write's instruction, sts, ends two cycles later.
                self.assertLessEqual(max(late) + 2, worst)

    def test_local_labels_stay_in_their_handler(self):
        # avr-gcc 14's disassembly (Debian 13) names local labels inside a
        # handler: its own (.L2) and the assembler's of inline assembly's
        # numeric labels (L0 and a control character).  A handler of a
        # branch around a jump, as the three-phase handler's table reads
        # make one, stays one function, and its longest way is brcs (1, or
        # 2 taken), then the rjmp (2) or the nop (1), then the reti (5),
        # after the response and the slot's jmp (3).
        text = "\n".join([
            "00000000 <__vectors>:",
            "   0:\t0c 94 00 01 \tjmp\t0x200\t; 0x200 <__vector_0>",
            "",
            "00000200 <__vector_0>:",
            " 200:\t08 f0       \tbrcs\t.+2      \t; 0x204 <L0\x01+0x2>",
            "",
            "00000202 <L0\x01>:",
            " 202:\t01 c0       \trjmp\t.+2    \t; 0x206 <.L2>",
            " 204:\t00 00       \tnop",
            "",
            "00000206 <.L2>:",
            " 206:\t18 95       \treti", ""])
        found = functions(text)
        self.assertEqual(sorted(found), ["__vector_0", "__vectors"])
        self.assertEqual(len(found["__vector_0"]), 4)
        core = INVERTER.chip.core
        self.assertEqual(worst_case(text, 0, core),
                         core.interrupt_response + 3 + 1 + 2 + 5)


def main():
    parser = argparse.ArgumentParser()
    add_example_options(parser, "docs/three-phase.md")
    parser.add_argument("--recorder", required=True,
                        help="the harness record_pins")
    parser.add_argument("--avr-objdump", required=True)
    run_suite(parser)


if __name__ == "__main__":
    main()

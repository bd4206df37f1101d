#!/usr/bin/env python3
"""The example inverter on its pins.  The build is installed into a scratch
prefix, and examples/inverter is configured and built against it by the
two commands of its document (docs/inverter.md) as they stand there, run
by the shell from the source folder (the scratch prefix in place of the
document's, the build folder in a scratch place, a generator named), for
the default table of 320 values (50 Hz), 267 values (the 60 Hz build) and
2, 8, 21 and 640 values.  Each firmware runs on a simulated ATmega328P
(simavr, through the harness record_pins and its Timer1 written from the
datasheet) for two output periods and a little more, and every PWM period
of those two is checked against the model: Timer1 in mode 10 with
TOP = 250 at clk/1, a period of 500 clocks centred on BOTTOM; table value
i (support.value) drives leg A (PB1) high for 2 i clocks in period i of
the first half (250 + i where the value before was 250), leg B (PB2) in
the second, the other leg low.  The handler at each TOP writes the values
of the period after the next TOP, so table value i of the output's 2 N is
in PWM period i + 2 from the timer's start.  Then: the handler's
worst-case cycles, counted from the disassembly, fit one period; the
set-up's stores to Timer1, by the disassembly, come in the datasheet's
order; the watchdog, alone, resets the chip one timeout after the
handler stops coming; each rule of the harness's timer, its sleep modes
and its refusals against a test firmware of its own (pins/*.c), built
for each chip of the harness and run on it (Timer1 of the ATmega328P,
and Timer3 of the ATmega2560 with its third unit); and the picture
docs/pins.png holds the data of the current example."""
import argparse
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from firmware_lib.cycles import functions, vector_slot, worst_case
from firmware_lib.guides import add_example_options, build_example
from firmware_lib.inverter import (SINGLE_PHASE, count_at, high_times_of,
                                   pulse_edges)
from firmware_lib.pictures import PINS_KEYWORD, add_picture_options, \
    pins_data, png_text
from firmware_lib.records import Record
from support import SameLists, install_build, options, run, run_suite, \
    value


# The example checked.
INVERTER = SINGLE_PHASE
# The table sizes: 320 (the default, 50 Hz), 267 (60 Hz), 2 (0 and 250, a
# leg at 100 % for a whole period), 8 (one 250 between lower values), 21
# (an odd count) and 640 (a table that holds the value 1, the shortest
# pulse: 2 clocks high).  The document's commands build the default
# table as they stand; the other sizes add -DINVERTER_SAMPLES=N, as the
# document says.
SIZES = (320, 267, 2, 8, 21, 640)
# The output frequencies the documentation states: 16 MHz / (2 N 500).
STATED_HZ = {320: 50.0, 267: 59.925}
# The output periods checked.
OUTPUT_PERIODS = 2


class HarnessChip:
    """A chip the harness's rules are tested on, by its datasheet: its
    name for avr-gcc and for record_pins's --chip (`option`), its timer
    as the test firmwares (pins/*.c) run it, in mode 10 with TOP = 250 at
    clk/1, and `lead`, the periods from the timer's start before the
    values a handler writes at the first TOP show; the timer's name, the
    record's names of its units' pins in order (A, B and C), its input
    capture's vector and the size of a slot of the vector table; the
    cycles the chip takes to call a handler (its interrupt response) and
    the cycles more when it wakes from sleep; and the watchdog's
    shortest period in CPU cycles, 2048 cycles of its 128 kHz oscillator
    at 16 MHz.  A record of it reads as one of an inverter (records)."""

    def __init__(self, mcu, timer, legs, capt_vector, response, wake_up):
        self.mcu = mcu
        self.name = "the test firmwares on the " + mcu
        self.option = ["--chip", mcu]
        self.timer = timer
        self.number = timer[len("Timer"):]
        self.legs = legs
        self.top = 250
        self.prescaler = 1
        self.period = 2 * self.top * self.prescaler
        self.lead = 2
        self.capt_vector = capt_vector
        self.vector_bytes = 4
        self.response = response
        self.wake_up = wake_up
        self.watchdog_timeout = 2048 * 16000000 // 128000


# The chips of the harness: Timer1 of the ATmega328P with OC1A on PB1 and
# OC1B on PB2, TIMER1_CAPT vector 10, four cycles to call a handler and
# four more from sleep; Timer3 of the ATmega2560 with OC3A, OC3B and OC3C
# on PE3, PE4 and PE5, TIMER3_CAPT vector 31, five cycles (its three-byte
# return address) and five more from sleep.
CHIPS = (HarnessChip("atmega328p", "Timer1", ("B1", "B2"), capt_vector=10,
                     response=4, wake_up=4),
         HarnessChip("atmega2560", "Timer3", ("E3", "E4", "E5"),
                     capt_vector=31, response=5, wake_up=5))


def avr_gcc(source, elf, defines=(), mcu=INVERTER.chip.mcu):
    """Builds the test firmware `source` for the chip `mcu` (by default
    the example's, the ATmega328P) into `elf`, with the macros `defines`
    (NAME=VALUE)."""
    run([options.avr_gcc, "-mmcu=" + mcu, "-Os", "-std=c99",
         "-Wall", "-Wextra", "-Werror"] + ["-D" + d for d in defines]
        + [source, "-o", elf])


class PinsTest(SameLists, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="pins-")
        # Removed after the tests, and also when a build here fails.
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        prefix = os.path.join(cls.scratch, "prefix")
        install_build(options.cmake, options.build, prefix)
        cls.elves, cls.records, cls.periods = {}, {}, {}
        for n in SIZES:
            build = os.path.join(cls.scratch, "inverter-%d" % n)
            build_example(options, "examples/inverter", "INVERTER_SAMPLES",
                          n, INVERTER.default_size, build, prefix)
            cls.elves[n] = os.path.join(build, "inverter.elf")
            # The lead periods, two output periods, and two periods more.
            periods = INVERTER.lead + OUTPUT_PERIODS * 2 * n
            cls.periods[n] = periods
            cls.records[n] = cls.record(cls.elves[n],
                                        (periods + 3) * INVERTER.period,
                                        "pins-%d.txt" % n)

    @classmethod
    def record(cls, elf, cycles, name, extra=(), inverter=INVERTER):
        """The harness's record of `elf` over `cycles`, with the harness's
        options `extra`, kept as `name` in the scratch folder, read as a
        run of `inverter` (by default the example's)."""
        out = subprocess.run(
            [options.recorder] + list(extra) + ["%d" % cycles, elf],
            check=True, stdout=subprocess.PIPE).stdout.decode()
        with open(os.path.join(cls.scratch, name), "w") as f:
            f.write(out)
        return Record(out, inverter)

    def case(self, n):
        """The record for the table of n values and the periods checked;
        the record covers them all, from one start of the timer."""
        record, periods = self.records[n], self.periods[n]
        self.assertEqual(len(record.starts), 1, "Timer1 started %d times"
                         % len(record.starts))
        self.assertEqual(record.resets, [])
        self.assertGreaterEqual(record.end, record.window(periods)[0])
        return record, periods

    def test_high_times_are_the_models_values(self):
        # Period by period, in order: leg A's high time, then leg B's, in
        # clocks of the 500: twice the model's values, and TOP + v in the
        # period after a run of 250s.
        for n in SIZES:
            with self.subTest(n=n):
                record, periods = self.case(n)
                measured = list(zip(*(record.high_times(leg, periods)
                                      for leg in INVERTER.legs)))
                self.assert_same(measured,
                                 list(zip(*INVERTER.high_times(value, n,
                                                               periods))),
                                 "high times by period")

    def test_pulses_are_centred_on_bottom(self):
        # Every edge where the model puts it: each pulse centred on its
        # period's BOTTOM, a leg at 250 high from one period into the next
        # without an edge and on to the up-counting match of the value
        # after, and no edge before the timer runs.
        for n in SIZES:
            with self.subTest(n=n):
                record, periods = self.case(n)
                end = record.window(periods - 1)[1]
                values = INVERTER.values(value, n, periods)
                for column, leg in enumerate(INVERTER.legs):
                    expected = pulse_edges([v[column] for v in values],
                                           record.start, end, INVERTER.top)
                    self.assert_same(record.edges_before(leg, end), expected,
                                     leg)

    def test_period_in_clocks(self):
        # From the pins alone: a pulse shorter than a period is centred one
        # clock after BOTTOM, 500 clocks from the next or a multiple of 500
        # where periods without one lie between; a longer one, of 250s,
        # rises at the clock after a TOP and falls on the way up after the
        # next BOTTOM, at the value after the run.
        for n in SIZES:
            with self.subTest(n=n):
                record, periods = self.case(n)
                end = record.window(periods - 1)[1]
                centres, rises, falls = [], [], []
                for leg in INVERTER.legs:
                    edges = record.edges_before(leg, end)
                    for (rise, up), (fall, down) in zip(edges, edges[1:]):
                        if (up, down) != (1, 0):
                            continue
                        if fall - rise < INVERTER.period:
                            centres.append((rise + fall) / 2)
                        else:
                            rises.append(rise)
                            falls.append(fall)
                self.assertTrue(centres or rises, "no pulse")
                self.assertEqual({(c - record.start - 1) % INVERTER.period
                                  for c in centres} | {0}, {0})
                self.assertEqual({(r - record.start - INVERTER.top - 1)
                                  % INVERTER.period for r in rises} | {0},
                                 {0})
                self.assertEqual([f for f in falls
                                  if (f - record.start - 1) % INVERTER.period
                                  >= INVERTER.top],
                                 [])
                centres.sort()
                steps = [b - a for a, b in zip(centres, centres[1:])]
                if steps:
                    self.assertEqual(min(steps), INVERTER.period)

    def test_output_period(self):
        # Leg A's first rise in one output period to its first rise in
        # the next, after leg B's half: 2 N periods, 16000 / N Hz, as the
        # documentation states for 320 and 267 values.
        for n in SIZES:
            with self.subTest(n=n):
                record, periods = self.case(n)
                rises = [c for c, level in record.edges["B1"] if level]
                first_b = min(c for c, level in record.edges["B2"] if level)
                later = [c for c in rises if c > first_b]
                cycles = later[0] - rises[0]
                self.assertEqual(cycles, 2 * n * INVERTER.period)
                if n in STATED_HZ:
                    self.assertAlmostEqual(INVERTER.chip.clock_hz / cycles,
                                           STATED_HZ[n], places=3)

    def test_handler_writes_the_next_periods_values(self):
        # At each TOP the handler writes both compare values, those of the
        # period after the next TOP, before that TOP.
        for n in SIZES:
            with self.subTest(n=n):
                record, periods = self.case(n)
                values = INVERTER.values(value, n, periods + INVERTER.lead)
                for j in range(periods - INVERTER.lead):
                    top = record.bottom(j) + INVERTER.top
                    written = [(name, v) for cycle, name, v in record.writes
                               if top <= cycle < top + INVERTER.period]
                    self.assert_same(written,
                                     [("OCR1A", values[j + INVERTER.lead][0]),
                                      ("OCR1B", values[j + INVERTER.lead][1])],
                                     "after TOP %d" % j)

    def test_handler_cycles_fit_one_period(self):
        # The handler's longest path by the instruction set manual, with
        # the interrupt's response and the vector's jump, ends before the
        # next TOP, where the timer takes the buffers: one period after
        # the flag.  The harness, which adds the chip's response cycles to
        # simavr's, never sees a handler's last write later than that.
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
                late = record.after_tops("OCR1B", periods - INVERTER.lead)
                self.assertTrue(late)
                # The write's instruction, sts, ends two cycles later.
                self.assertLessEqual(max(late) + 2, worst)

    def test_set_up_in_the_datasheets_order(self):
        # The stores to Timer1's registers in the set-up, by the
        # disassembly (set_up inlined into main or not), with the values
        # the ldi before them loaded (r1 is avr-gcc's zero): mode 10 with
        # the clock stopped (TCCR1A = COM1A1 | COM1B1 | WGM11, TCCR1B =
        # WGM13), then ICR1 = 250 (high byte first) and OCR1A = OCR1B = 0,
        # then ICF1 cleared in TIFR1 (0x36), then ICIE1 in TIMSK1, then the
        # clock, CS10.  The datasheet lets ICR1 be written only once the
        # WGM bits select a mode that takes it for TOP.
        expected = [(0x80, 0xa2), (0x81, 0x10), (0x87, 0x00), (0x86, 0xfa),
                    (0x89, 0), (0x88, 0), (0x8b, 0), (0x8a, 0),
                    (0x36, 0x20), (0x6f, 0x20), (0x81, 0x11)]
        timer1 = {0x36, 0x6f} | set(range(0x80, 0x8c))
        found = functions(run([options.avr_objdump, "-d",
                               self.elves[INVERTER.default_size]]).decode())
        code = found.get("set_up", found["main"])
        stores, loaded = [], {"r1": 0}
        for _, _, mnemonic, operands, _ in code:
            words = [w.strip() for w in operands.split(",")]
            if mnemonic == "ldi":
                loaded[words[0]] = int(words[1], 0)
            elif mnemonic in ("sts", "out"):
                address = int(words[0], 0) + (0x20 if mnemonic == "out"
                                              else 0)
                if address in timer1:
                    stores.append((address, loaded.get(words[1])))
            elif re.fullmatch(r"r\d+", words[0]):
                # Any other instruction may change its first register.
                loaded.pop(words[0], None)
        self.assertEqual(stores, expected)

    def test_watchdog(self):
        # The watchdog alone, from the wdr instructions and the resets the
        # harness records, whatever the legs do: while the handler runs it
        # resets the watchdog well within the timeout and the chip is not
        # reset; once Timer1's handler is no longer called (from just
        # after the one that writes the peak's 250 into OCR1A, the firmware's
        # own write), the watchdog resets the chip one timeout, 2048 cycles
        # of its 128 kHz oscillator, after the last wdr, not before; the
        # set-up, run again, enables it again, and with the handler still
        # not called it resets the chip again one timeout after the
        # set-up's wdr; and from the first reset on both legs are low.
        n = INVERTER.default_size
        running = self.records[n]
        self.assertEqual(running.resets, [], "the watchdog reset the chip "
                         "while the handler ran")
        self.assertTrue(running.wdrs, "no wdr while the handler runs")
        gaps = [b - a for a, b in zip(running.wdrs, running.wdrs[1:])]
        gaps.append(running.end - running.wdrs[-1])
        timeout = INVERTER.chip.watchdog_timeout
        self.assertLess(max(gaps), timeout // 2, "the watchdog went "
                        "%d cycles without a wdr while the handler ran"
                        % max(gaps))
        peak = min(cycle for cycle, name, v in running.writes
                   if (name, v) == ("OCR1A", INVERTER.top))
        stop = peak + 1
        record = self.record(self.elves[n], stop + 2 * timeout
                             + timeout // 4, "watchdog.txt",
                             ["--mask-timer1-interrupts-from", "%d" % stop])
        self.assertTrue(record.resets, "no reset after the handler stopped")
        for k, reset in enumerate(record.resets):
            before = [c for c in record.wdrs if c < reset]
            self.assertTrue(before, "no wdr before reset %d" % k)
            late = reset - before[-1]
            if k == 0:
                self.assertLess(before[-1], stop, "a wdr after the handler "
                                "stopped")
            else:
                self.assertGreater(before[-1], record.resets[0],
                                   "no wdr from the set-up after the reset")
            self.assertGreaterEqual(late, timeout, "reset %d came %d "
                                    "cycles after the last wdr, before the "
                                    "timeout of %d" % (k, late,
                                                       timeout))
            self.assertLess(late, timeout + 12, "reset %d came %d "
                            "cycles after the last wdr, past the timeout of "
                            "%d" % (k, late, timeout))
        self.assertEqual(len(record.resets), 2, "the watchdog reset the chip "
                         "%d times in two timeouts after the handler stopped"
                         % len(record.resets))
        self.assertEqual(len(record.starts), 3, "the set-up did not start "
                         "Timer1 again after each reset")
        for leg in INVERTER.legs:
            after = [edge for edge in record.edges[leg]
                     if edge[0] >= record.resets[0]]
            self.assertIn(after, ([], [(record.resets[0], 0)]),
                          "leg %s not low from the watchdog's reset on" % leg)
            levels = [0] + [level for cycle, level in record.edges[leg]
                            if cycle <= record.resets[0]]
            self.assertEqual(levels[-1], 0, "leg %s high after the "
                             "watchdog's reset" % leg)

    def test_compare_value_written_mid_period_waits_for_top(self):
        # pins/update_at_top.c: OCRxA = 100 from the set-up (200 clocks a
        # period); 60 written after the third BOTTOM, in the middle of its
        # period, which keeps its 200 clocks; 120 from the next period on.
        # OCRxA reads back the buffer, 60, at once.
        for chip in CHIPS:
            with self.subTest(chip=chip.mcu):
                record = self.harness_case(chip, "update_at_top", 12)
                leg = chip.legs[0]
                writes = [(c, v) for c, name, v in record.writes
                          if name == "OCR%sA" % chip.number]
                self.assertEqual([v for _, v in writes], [100, 60])
                written = writes[1][0]
                self.assertLess(record.bottom(3), written)
                self.assertLess(written, record.bottom(3) + 100 - 10)
                self.assertEqual([(name, v) for c, name, v in record.writes
                                  if name == "GPIOR0"], [("GPIOR0", 60)])
                values = [0] + [100] * 3 + [60] * 8
                end = record.window(len(values) - 1)[1]
                self.assert_same(record.edges_before(leg, end),
                                 pulse_edges(values, record.start, end,
                                             chip.top), leg)
                self.assert_same(record.high_times(leg, len(values)),
                                 [0] + [200] * 3 + [120] * 8, leg)

    def test_extreme_values(self):
        # pins/extremes.c: the values of its list, a period each from the
        # second TOP, on OCxA non-inverting (2 v clocks high) and OCxB
        # inverting (500 - 2 v): 0 and 250 give no edge, and where the
        # value steps down from 250 the pin changes at the up-counting
        # match alone: 250 + v clocks high, without a notch at TOP.  On
        # the ATmega2560 OCxC, non-inverting, has each value a period
        # before OCxA: the list from its second value on, then its first.
        values = [250, 250, 100, 250, 0, 0, 250, 1, 249, 250, 250, 0, 125,
                  250, 249, 0]
        high = [500, 500, 350, 500, 250, 0, 500, 251, 498, 500, 500, 250,
                250, 500, 499, 0]
        high_c = [500, 350, 500, 250, 0, 500, 251, 498, 500, 500, 250, 250,
                  500, 499, 0, 500]
        for chip in CHIPS:
            with self.subTest(chip=chip.mcu):
                periods = chip.lead + 2 * len(values)
                record = self.harness_case(chip, "extremes", periods)
                end = record.window(periods - 1)[1]
                lead = [0] * chip.lead
                compare = lead + values * 2
                levels = lead + high * 2
                self.assertEqual(high_times_of(compare, chip.top), levels)
                leg_a, leg_b = chip.legs[:2]
                self.assert_same(record.edges_before(leg_a, end),
                                 pulse_edges(compare, record.start, end,
                                             chip.top), leg_a)
                self.assert_same(record.high_times(leg_a, periods), levels,
                                 leg_a)
                # OCxB's pin is an output from just after the start: from
                # the period after on.
                self.assert_same(record.high_times(leg_b, periods)[1:],
                                 [chip.period - h for h in levels[1:]], leg_b)
                if len(chip.legs) == 3:
                    leg_c = chip.legs[2]
                    compare_c = lead + (values[1:] + values[:1]) * 2
                    levels_c = lead + high_c * 2
                    self.assertEqual(high_times_of(compare_c, chip.top),
                                     levels_c)
                    self.assert_same(record.edges_before(leg_c, end),
                                     pulse_edges(compare_c, record.start,
                                                 end, chip.top), leg_c)
                    self.assert_same(record.high_times(leg_c, periods),
                                     levels_c, leg_c)

    def test_flags_and_the_count(self):
        # pins/flags.c: ICFx at TOP, OCFxA, OCFxB (and OCFxC) where the
        # count leaves OCRxA = 100, OCRxB = 200 (and OCRxC = 150) on the
        # way up and on the way down, TOVx at BOTTOM (polled, cleared by
        # writing 1).  From the period after the first TOP on, when all of
        # them are on, each flag is marked once, after it rises and before
        # it rises again.  ICFx's first handler, enabled with its flag
        # set, comes at once, before the second TOP.  Each count, read two
        # cycles before it is written, is the dual-slope count of that
        # cycle.  Before, the set-up's reads of ICRx = 0x1ff through TEMP
        # and of OCRxA = 0x1f4 without it, and OCxA's pin high from its
        # port bit alone.
        periods = 8
        for chip in CHIPS:
            with self.subTest(chip=chip.mcu):
                record = self.harness_case(chip, "flags", periods)
                marks = [(c, v) for c, name, v in record.writes
                         if name == "GPIOR0"]
                self.assertEqual([v for _, v in marks[:4]],
                                 [0xff, 0x01, 0xf4, 0x01])
                self.assertLess(marks[3][0], record.start)
                leg_a = chip.legs[0]
                self.assertEqual(len(record.edges[leg_a]), 1)
                self.assertEqual(record.edges[leg_a][0][1], 1)
                self.assertLess(record.edges[leg_a][0][0], record.start)
                for leg in chip.legs[1:]:
                    self.assertEqual(record.edges[leg], [], leg)
                flags = {251: [0], 252: [chip.top], 253: [101, 401],
                         254: [201, 301]}
                if len(chip.legs) == 3:
                    flags[255] = [151, 351]
                marks = marks[4:]
                pairs = list(zip(marks[::2], marks[1::2]))
                self.assertGreater(len(pairs), 5 * periods)
                for (_, mark), (cycle, count) in pairs:
                    self.assertIn(mark, flags)
                    self.assertEqual(count, count_at(record.start, cycle - 2,
                                                     chip.top))
                begin = record.window(1)[0]
                for mark, offsets in flags.items():
                    every = sorted(record.start + p * chip.period + offset
                                   for p in range(periods + 3)
                                   for offset in offsets)
                    due = [d for d in every
                           if begin <= d < record.end - chip.period // 4]
                    # The marks of these flags: up to a quarter period
                    # after the last, and before the flag after it, whose
                    # mark may still fall in the record (OCFxB's rise
                    # again 100 clocks on).
                    after = min(d for d in every if d > due[-1])
                    times = [c for (c, m), _ in pairs
                             if m == mark
                             and due[0] < c < min(after,
                                                  due[-1] + chip.period // 4)]
                    self.assertEqual(len(times), len(due), mark)
                    for flag, time, following in zip(due, times,
                                                     due[1:] + [None]):
                        self.assertLess(flag, time, mark)
                        if following is not None:
                            self.assertLess(time, following, mark)
                first = min(c for (c, m), _ in pairs if m == 252)
                self.assertLess(first, record.start + chip.top + chip.period)

    def test_interrupt_response_cycles(self):
        # pins/response.c, one build asleep in idle and one awake on a jump
        # to itself: the handler's first instruction, the mark, starts
        # the chip's response after ICFx at each TOP (four cycles on the
        # ATmega328P, five on the ATmega2560), its wake-up more when the
        # chip sleeps (four, five), then the vector table's jmp (three);
        # awake, the two-cycle jump in progress may add one.
        for chip in CHIPS:
            for awake, extra in ((0, {chip.wake_up}), (1, {0, 1})):
                with self.subTest(chip=chip.mcu, awake=awake):
                    elf = os.path.join(self.scratch, "response-%d-%s.elf"
                                       % (awake, chip.mcu))
                    avr_gcc(os.path.join(options.firmware, "response.c"),
                            elf, ["AWAKE=%d" % awake], chip.mcu)
                    slot, _ = vector_slot(functions(
                        run([options.avr_objdump, "-d", elf]).decode()),
                        chip.capt_vector, chip)
                    self.assertEqual(slot[2], "jmp")
                    record = self.record(elf, 12 * chip.period,
                                         "response-%d-%s.txt"
                                         % (awake, chip.mcu),
                                         chip.option, chip)
                    self.assertEqual(len(record.starts), 1)
                    marks = [c for c, name, _ in record.writes
                             if name == "GPIOR0"]
                    tops = [record.bottom(p) + chip.top for p in range(12)
                            if record.bottom(p) + chip.top
                            < record.end - chip.period // 4]
                    self.assertGreater(len(tops), 9)
                    self.assertEqual(len(marks), len(tops))
                    late = {mark - top for mark, top in zip(marks, tops)}
                    self.assertLessEqual(late, {chip.response + e + 3
                                                for e in extra})

    def test_refused(self):
        # pins/refused.c, one build a case: the harness stops with status
        # 1 and its message for each thing it does not model, and for the
        # cases set in a running timer only after the first TOP (the timer
        # started), for the watchdog's interrupt one timeout after that;
        # on the ATmega2560 also for unit C's strobe and output.
        for chip in CHIPS:
            n = chip.number
            cases = [
                (1, "Timer%s runs in mode 8" % n, None),
                (2, "Timer%s clock select 6" % n, None),
                (3, "Timer%s runs with TOP = ICR%s = 2" % (n, n), None),
                (4, "Timer%s runs with TOP = ICR%s = 2" % (n, n), chip.top),
                (5, "Timer%s runs in mode 11" % n, chip.top),
                (6, "Timer%s runs in mode 14" % n, chip.top),
                (7, "TCNT%s written while Timer%s runs, with 5" % (n, n),
                 chip.top),
                (8, "TCCR%sC written with FOC%sx bits 128" % (n, n), None),
                (9, "sleep instruction with SE clear, SMCR = 0", chip.top),
                (10, "sleep in the reserved mode SM2:0 = 4", chip.top),
                (11, "wake-up by an interrupt from the sleep mode SM2:0 = 2",
                 chip.watchdog_timeout),
                (12, "sleep with an interrupt pending in mode SM2:0 = 2",
                 chip.period + chip.top),
                (13, "ICR%s written in mode 0" % n, None),
                (14, "ICR%s written in mode 2" % n, None),
                (15, "Timer%s drives an output in mode 1" % n, None),
                (16, "GTCCR written with 1", None),
                (17, "Timer%s counts both ways from the written count 5" % n,
                 None),
            ]
            if len(chip.legs) == 3:
                cases += [
                    (18, "TCCR%sC written with FOC%sx bits 32" % (n, n),
                     None),
                    (19, "Timer%s drives an output in mode 1" % n, None),
                ]
            for case, message, after in cases:
                with self.subTest(chip=chip.mcu, case=case, message=message):
                    elf = os.path.join(self.scratch, "refused-%d-%s.elf"
                                       % (case, chip.mcu))
                    avr_gcc(os.path.join(options.firmware, "refused.c"), elf,
                            ["REFUSED=%d" % case], chip.mcu)
                    proc = subprocess.run(
                        [options.recorder] + chip.option
                        + ["%d" % (2 * chip.watchdog_timeout), elf],
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    self.assertEqual(proc.returncode, 1)
                    error = proc.stderr.decode()
                    found = re.fullmatch(r"record_pins: cycle (\d+): %s, "
                                         r"which this harness does not "
                                         r"model\n" % re.escape(message),
                                         error)
                    self.assertTrue(found, error)
                    record = Record(proc.stdout.decode(), chip)
                    if after is None:
                        self.assertEqual(record.starts, [])
                    else:
                        self.assertEqual(len(record.starts), 1)
                        self.assertGreater(int(found.group(1)),
                                           record.start + after)

    def test_the_arduino_cores_modes_and_written_counts(self):
        # pins/core_init.c: the Arduino core's steps, clk/8 and clk/64 in
        # normal mode, then mode 1 at clk/64, each counting from the
        # prescaler that runs from reset: a clock over D counts in each
        # cycle that is a multiple of D.  In mode 1 the count goes up to
        # 255 and down to BOTTOM, where TOVx rises: 510 counts, 32640
        # cycles, a period; each mark comes within the polling loop's few
        # cycles after its flag.  Then normal mode at clk/1 from the
        # written counts 5 and 3, with OCRxA = 5: the write blocks the
        # first clock's match (OCFxA clear), and the match two counts on
        # sets it.  Last, mode 10 from count 0, the examples' start.
        for chip in CHIPS:
            with self.subTest(chip=chip.mcu):
                elf = os.path.join(self.scratch,
                                   "core_init-%s.elf" % chip.mcu)
                avr_gcc(os.path.join(options.firmware, "core_init.c"), elf,
                        mcu=chip.mcu)
                record = self.record(elf, 3 * 510 * 64,
                                     "core_init-%s.txt" % chip.mcu,
                                     chip.option, chip)
                marks = [(c, v) for c, name, v in record.writes
                         if name == "GPIOR0"]
                modes = [(mode, divisor)
                         for _, mode, divisor, _ in record.clocks]
                self.assertEqual(modes, [(0, 8), (0, 64), (1, 64), (0, 1),
                                         (0, 1), (10, 1)])
                cycles = [c for c, _, _, _ in record.clocks]
                counts = [n for _, _, _, n in record.clocks]

                def ticks(begin, end, d):
                    # The counts of a clock over d from cycle begin to
                    # cycle end.
                    return end // d - begin // d
                k1 = ticks(cycles[0], cycles[1], 8)
                k2 = k1 + ticks(cycles[1], cycles[2], 64)
                self.assertEqual(counts, [0, k1, k2, 5, 3, 0])
                first = (cycles[2] // 64 + (255 - k2) + 255) * 64
                bottoms = [first, first + 510 * 64]
                self.assertEqual([v for _, v in marks], [1, 1, 0x10, 0x12])
                for (mark, _), bottom in zip(marks, bottoms):
                    self.assertLess(bottom, mark)
                    self.assertLess(mark, bottom + 16)
                self.assertEqual(record.starts, [cycles[5]])

    def test_com_1_leaves_the_pin_to_its_port_in_mode_10(self):
        # pins/com_port.c: every unit's port bit high, its COMxy = 1.  In
        # normal mode the pins, outputs from before the mark, show OCxy,
        # low; in mode 10 their port bits, high from the write of TCCRxA
        # that leaves normal mode, before the clock starts, and the timer
        # moves no pin after.
        for chip in CHIPS:
            with self.subTest(chip=chip.mcu):
                record = self.harness_case(chip, "com_port", 12)
                marks = [c for c, name, _ in record.writes
                         if name == "GPIOR0"]
                self.assertEqual(len(marks), 1)
                for leg in chip.legs:
                    edges = record.edges[leg]
                    self.assertEqual([level for _, level in edges], [1], leg)
                    self.assertLess(marks[0], edges[0][0], leg)
                    self.assertLess(edges[0][0], record.start, leg)

    def test_pin_undriven_until_its_ddr_bit(self):
        # pins/ddr_late.c: OCxA's pulses (OCRxA = 100) reach its pin only
        # once the handler at the third TOP makes it an output (the mark),
        # from the period after that TOP on, and so do OCxC's on the
        # ATmega2560 (OCRxC = 100); OCxB's pin, never an output, shows
        # nothing of OCxB, continuously high.
        periods = 10
        for chip in CHIPS:
            with self.subTest(chip=chip.mcu):
                record = self.harness_case(chip, "ddr_late", periods)
                marks = [c for c, name, _ in record.writes
                         if name == "GPIOR0"]
                self.assertEqual(len(marks), 1)
                end = record.window(periods - 1)[1]
                values = [0] * 3 + [100] * (periods - 3)
                expected = pulse_edges(values, record.start, end, chip.top)
                driven = chip.legs[:1] + chip.legs[2:]
                for leg in driven:
                    self.assert_same(record.edges_before(leg, end), expected,
                                     leg)
                self.assertLess(marks[0], expected[0][0])
                self.assertEqual(record.edges[chip.legs[1]], [])

    def test_timer_stops_in_sleep_modes_but_idle(self):
        # pins/sleep_clock.c, one build a sleep mode: OCxA pulses (OCRxA =
        # 100), OCxB is high (250), and on the ATmega2560 OCxC, inverting
        # with OCRxC = 100, is OCxA's opposite but for the start (high
        # from the first match at 100 on the way up), while the firmware
        # sleeps in idle.  From the mark on it sleeps in the build's mode:
        # in idle the timer goes on, its handler resets the watchdog and
        # the pulses go on to the run's end; in the other modes clk_IO
        # stops, and the timer with it: no edge and no wdr from the mark
        # until the watchdog's reset, OCxB's pin (and OCxC's where high)
        # held high until it.
        for chip in CHIPS:
            cycles = chip.watchdog_timeout + 20 * chip.period
            leg_a, leg_b = chip.legs[:2]
            for mode in (0, 1, 2, 3, 6, 7):
                with self.subTest(chip=chip.mcu, mode=mode):
                    elf = os.path.join(self.scratch, "sleep-%d-%s.elf"
                                       % (mode, chip.mcu))
                    avr_gcc(os.path.join(options.firmware, "sleep_clock.c"),
                            elf, ["SLEEP=%d" % mode], chip.mcu)
                    record = self.record(elf, cycles, "sleep-%d-%s.txt"
                                         % (mode, chip.mcu), chip.option,
                                         chip)
                    marks = [c for c, name, _ in record.writes
                             if name == "GPIOR0"]
                    self.assertEqual(len(marks), 1 if mode == 0 else 2)
                    mark = marks[0]
                    end = record.end if mode == 0 else record.resets[0]
                    periods = (end - record.start) // chip.period + 2
                    values = [0] + [100] * periods
                    expected = pulse_edges(values, record.start,
                                           end if mode == 0 else mark,
                                           chip.top)
                    self.assert_same(record.edges_before(leg_a, end),
                                     expected, leg_a)
                    high = [(record.start + chip.top + 1, 1)]
                    if mode == 0:
                        self.assertEqual(record.resets, [])
                        self.assertEqual(record.edges[leg_b], high)
                        self.assertGreater(record.wdrs[-1],
                                           record.end - chip.period)
                    else:
                        self.assertGreater(expected[-1][0],
                                           mark - chip.period)
                        self.assertEqual(record.edges_before(leg_b, end + 1),
                                         high + [(end, 0)])
                        self.assertEqual([c for c in record.wdrs
                                          if mark < c < end], [])
                        self.assertLess(record.wdrs[0], mark)
                    if len(chip.legs) == 3:
                        opposite = [(record.start + 100 + 1, 1)] + [
                            (cycle, 1 - level) for cycle, level in expected]
                        if mode != 0 and opposite[-1][1] == 1:
                            opposite.append((end, 0))
                        self.assert_same(
                            record.edges_before(chip.legs[2],
                                                end + 1 if mode else end),
                            opposite, chip.legs[2])

    def harness_case(self, chip, name, periods):
        """The record of the test firmware pins/`name`.c built for `chip`
        over `periods` PWM periods and two more, from one start of the
        timer."""
        elf = os.path.join(self.scratch, "%s-%s.elf" % (name, chip.mcu))
        avr_gcc(os.path.join(options.firmware, name + ".c"), elf,
                mcu=chip.mcu)
        record = self.record(elf, (periods + 2) * chip.period,
                             "%s-%s.txt" % (name, chip.mcu), chip.option,
                             chip)
        self.assertEqual(len(record.starts), 1)
        return record

    def test_picture_of_one_output_period(self):
        # The plot script draws the default table's record against the
        # model into a PNG image that carries the data it drew; the
        # picture in docs/ carries the same data: it is the current
        # example's.
        n = INVERTER.default_size
        picture = options.picture
        if os.path.exists(picture):
            os.remove(picture)
        run([options.python, options.plot, "--gnuplot", options.gnuplot,
             os.path.join(self.scratch, "pins-%d.txt" % n), "%d" % n,
             picture])
        texts, size = png_text(picture)
        self.assertEqual(size, (800, 600))
        data = pins_data(self.records[n], INVERTER, n)
        self.assert_same(texts.get(PINS_KEYWORD, "").splitlines(),
                         data.splitlines(), "the picture's data")
        committed, _ = png_text(options.docs_picture)
        self.assert_same(committed.get(PINS_KEYWORD, "").splitlines(),
                         data.splitlines(),
                         "docs/pins.png is not the current example's (copy "
                         "%s there)" % picture)


def main():
    parser = argparse.ArgumentParser()
    add_example_options(parser, "docs/inverter.md")
    parser.add_argument("--recorder", required=True,
                        help="the harness record_pins")
    parser.add_argument("--firmware", required=True,
                        help="the harness's test firmwares (pins/)")
    parser.add_argument("--avr-gcc", required=True)
    parser.add_argument("--avr-objdump", required=True)
    add_picture_options(parser, "pins_plot.py")

    run_suite(parser)


if __name__ == "__main__":
    main()

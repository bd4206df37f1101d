#!/usr/bin/env python3
"""The inverter sketch (examples/inverter_sketch/) built by the headless
command of docs/arduino.md, as it stands there, into a scratch folder: the
build succeeds for the Uno and the Nano; the table header in the sketch
folder is byte for byte what today's spwm_table and spwm_header make of
the same name and N; the ELF's set-up writes ICR1 only once TCCR1A and
TCCR1B hold mode 10 with the clock stopped, and starts the clock last;
and the DECIMAL_DIG the command gives the core is avr-gcc's own.

At the pins: the Uno's ELF, and that of a copy of the sketch folder made
into the 60 Hz one as the document says (spwm_267.h made into it, 267 for
320 in the sketch's three table lines), each run on a simulated
ATmega328P (the harness record_pins, whose Timer1 is the datasheet's) for
two output periods and a little more, with the core's init() before
setup() and its Timer0 interrupt (millis()) running.  Every PWM period of
the two is checked against the model of the example inverter
(firmware_lib.inverter), which the sketch shares: Timer1 in mode 10 with
TOP = 250 at clk/1, table value i driving leg A (pin 9, PB1) high for
2 i clocks in period i + 2 from the timer's start in the first half and
leg B (pin 10, PB2) in the second.  The timer runs first in the core's
modes, then once from count 0 in mode 10; Timer0's interrupt comes every
256 * 64 cycles, late by no more than the table's handler; and the
handler's worst case, counted from the disassembly, fits one period with
the longest other handler of the ELF added, which may be running when
ICF1 rises."""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

from firmware_lib.cycles import functions, worst_case
from firmware_lib.guides import guide_line
from firmware_lib.inverter import SINGLE_PHASE, pulse_edges
from firmware_lib.records import Record
from support import options, run_suite, value

# The sketch's table: its name and N, as the sketch includes it.
TABLE_NAME, TABLE_SAMPLES = "spwm_320", 320
# The boards the doc names.
BOARDS = ("arduino:avr:uno", "arduino:avr:nano:cpu=atmega328")
# The sketch shares the example inverter's timer, legs and handler.
INVERTER = SINGLE_PHASE
# The tables run at the pins: the sketch's own, 50 Hz, and the 60 Hz one
# of the document.
SIZES = (TABLE_SAMPLES, 267)
# The output periods checked.
OUTPUT_PERIODS = 2
# Timer1 as the core's init() leaves it for analogWrite(): normal mode at
# clk/8, then clk/64 (CS11, then CS10), then mode 1 (WGM10), as (mode,
# divisor); then the sketch's mode 10 at clk/1.
CORE_CLOCKS = [(0, 8), (0, 64), (1, 64)]
# Timer0, as the core runs it for millis(): 8-bit fast PWM at clk/64, an
# overflow interrupt (vector 16) every 256 * 64 cycles.
TIMER0_VECTOR, TIMER0_PERIOD = 16, 256 * 64

# Timer1's registers in the data space (ATmega328P datasheet, register
# summary), and the bits of mode 10 and of the clock.
TCCR1A, TCCR1B, ICR1L, ICR1H = 0x80, 0x81, 0x86, 0x87
WGM_A_MASK, WGM_A_MODE10 = 0x03, 0x02    # WGM11:10 = 10
WGM_B_MASK, WGM_B_MODE10 = 0x18, 0x10    # WGM13:12 = 10
CS_MASK = 0x07


def build_command(sketch, build_path, fqbn):
    """The doc's arduino-builder line with this build folder, board and
    sketch folder in place of its own."""
    words = shlex.split(guide_line(options.guide, r"arduino-builder "))
    # The doc's line: -build-path FOLDER, the board, the sketch last.
    i = words.index("-build-path")
    out = words[:i] + words[i + 2:]
    j = out.index("-fqbn")
    out[j + 1] = fqbn
    return out[:-1] + ["-build-path", build_path, sketch]


def register_writes(disassembly, function):
    """The stores of `function` in avr-objdump -d text, in order: (data
    address, value or None where the stored register's value is not a
    constant).  Registers are followed through ldi alone; r1 is avr-gcc's
    zero; a call clobbers the registers the ABI lets it."""
    found = functions(disassembly)
    if function not in found:
        raise AssertionError("no function %s in the disassembly" % function)
    known = {1: 0}
    writes = []
    for _, _, mnemonic, operands, _ in found[function]:
        ops = [op.strip() for op in operands.split(";")[0].split(",")]
        if mnemonic == "ldi":
            known[int(ops[0][1:])] = int(ops[1], 0)
        elif mnemonic == "sts":
            register = int(ops[1][1:])
            writes.append((int(ops[0], 0), known.get(register)))
        elif mnemonic in ("call", "rcall", "icall"):
            for register in list(range(18, 28)) + [30, 31]:
                known.pop(register, None)
        elif ops and re.fullmatch(r"r\d+", ops[0]):
            known.pop(int(ops[0][1:]), None)
    return writes


def other_handlers(disassembly):
    """The vectors, but reset's and the table handler's, whose slots in
    the vector table of `disassembly` jump to a handler of their own, not
    to __bad_interrupt."""
    found = functions(disassembly)
    bad = found["__bad_interrupt"][0][0]
    core = INVERTER.chip.core
    return sorted(ins[0] // core.vector_bytes for ins in found["__vectors"]
                  if ins[0] and ins[4] != bad
                  and ins[0] // core.vector_bytes != INVERTER.vector)


def mode_order_fault(writes):
    """What is wrong with the order of Timer1's set-up in `writes`, or
    None: at each write of ICR1 the last writes of TCCR1A and TCCR1B must
    be known values of mode 10 with the clock stopped, and the last write
    of TCCR1B mode 10 with the clock at clk/1."""
    last = {}
    icr_writes = 0
    for address, value in writes:
        if address in (ICR1L, ICR1H):
            icr_writes += 1
            a, b = last.get(TCCR1A), last.get(TCCR1B)
            if a is None or b is None:
                return "ICR1 written before TCCR1A and TCCR1B are set"
            if (a & WGM_A_MASK, b & WGM_B_MASK) != (WGM_A_MODE10,
                                                    WGM_B_MODE10):
                return ("ICR1 written in another mode (TCCR1A %#04x, "
                        "TCCR1B %#04x)" % (a, b))
            if b & CS_MASK:
                return "ICR1 written with the clock running"
        if address in (TCCR1A, TCCR1B):
            last[address] = value
    if icr_writes == 0:
        return "ICR1 never written"
    if last.get(TCCR1B) != WGM_B_MODE10 | 0x01:
        return "the clock not started last at clk/1 in mode 10"
    return None


def build(sketch, build_path, fqbn):
    """Builds the sketch folder `sketch` for `fqbn` into the new folder
    `build_path` by the document's command; the ELF."""
    os.mkdir(build_path)
    proc = subprocess.run(build_command(sketch, build_path, fqbn),
                          stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=600)
    if proc.returncode != 0:
        raise AssertionError("the build of %s for %s failed:\n%s"
                             % (sketch, fqbn, proc.stdout + proc.stderr))
    name = os.path.basename(os.path.normpath(sketch))
    for suffix in (".elf", ".hex"):
        if not os.path.isfile(os.path.join(build_path,
                                           name + ".ino" + suffix)):
            raise AssertionError("no %s.ino%s: %s" % (name, suffix,
                                                      proc.stdout))
    return os.path.join(build_path, name + ".ino.elf")


def table_header(n, path):
    """Makes the header of the table of n values into `path`, as the
    document's line does: spwm_table's output through spwm_header."""
    table = subprocess.run([options.program], input=b"%d\n" % n,
                           capture_output=True, check=True).stdout
    subprocess.run([options.header_maker, "spwm_%d" % n, "-o", path],
                   input=table, check=True)


def sketch_for(n, folder):
    """A copy of the sketch folder in `folder` for the table of n values,
    as the document makes one: its header made into the folder, and n for
    the sketch's own N in the three lines under its table comment."""
    shutil.copytree(options.sketch, folder)
    table_header(n, os.path.join(folder, "spwm_%d.h" % n))
    path = os.path.join(folder, "inverter_sketch.ino")
    with open(path) as f:
        lines = f.read().split("\n")
    comment = next(k for k, line in enumerate(lines)
                   if line.startswith("/* The table"))
    end = next(k for k in range(comment, len(lines))
               if lines[k].endswith("*/"))
    table_lines = range(end + 1, end + 4)
    for k in table_lines:
        if str(TABLE_SAMPLES) not in lines[k]:
            raise AssertionError("line %d of the sketch, %r, holds no %d"
                                 % (k + 1, lines[k], TABLE_SAMPLES))
        lines[k] = lines[k].replace(str(TABLE_SAMPLES), str(n))
    with open(path, "w") as f:
        f.write("\n".join(lines))
    return folder


class ArduinoTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="arduino-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        cls.elves = {fqbn: build(options.sketch, os.path.join(
            cls.scratch, fqbn.replace(":", "_")), fqbn) for fqbn in BOARDS}
        cls.tables = {TABLE_SAMPLES: cls.elves[BOARDS[0]]}
        for n in SIZES[1:]:
            folder = sketch_for(n, os.path.join(cls.scratch,
                                                "inverter_sketch"))
            cls.tables[n] = build(folder, os.path.join(
                cls.scratch, "uno-%d" % n), BOARDS[0])
        cls.records, cls.periods = {}, {}
        for n, elf in cls.tables.items():
            periods = INVERTER.lead + OUTPUT_PERIODS * 2 * n
            cls.periods[n] = periods
            # From the timer's start, a few hundred cycles in.
            cycles = (periods + 3) * INVERTER.period + 10000
            proc = subprocess.run([options.recorder, "%d" % cycles, elf],
                                  capture_output=True, text=True,
                                  timeout=600)
            if proc.returncode != 0:
                raise AssertionError("the harness stopped the sketch for "
                                     "N = %d: %s" % (n, proc.stderr))
            out = proc.stdout
            with open(os.path.join(cls.scratch, "pins-%d.txt" % n),
                      "w") as f:
                f.write(out)
            cls.records[n] = Record(out, INVERTER)

    def disassembly(self, elf):
        """avr-objdump -d of `elf`."""
        return subprocess.run([options.objdump, "-d", elf],
                              capture_output=True, text=True,
                              check=True).stdout

    def assert_same(self, got, expected, what):
        """Fails where the lists `got` and `expected` first differ, showing
        a few items from there."""
        for k, (a, b) in enumerate(zip(got, expected)):
            if a != b:
                self.fail("%s: item %d is %r, expected %r; from there %r, "
                          "expected %r" % (what, k, a, b, got[k:k + 4],
                                           expected[k:k + 4]))
        self.assertEqual(len(got), len(expected), what + ": lengths")

    def test_builds_with_its_set_up_in_order(self):
        for fqbn, elf in self.elves.items():
            with self.subTest(fqbn):
                text = self.disassembly(elf)
                # setup() stands alone or inlined into main().
                function = ("setup" if re.search(r"^[0-9a-f]+ <setup>:",
                                                  text, re.M) else "main")
                self.assertIsNone(mode_order_fault(
                    register_writes(text, function)))

    def test_core_runs_before_setup(self):
        # Timer1 in the core's modes first, then one start in mode 10 at
        # clk/1 from count 0, no reset; Timer0's interrupt every 256 * 64
        # cycles from its first, each late by no more than the table's
        # handler may keep it waiting.
        for n, record in self.records.items():
            with self.subTest(n=n):
                self.assertEqual([(mode, divisor) for _, mode, divisor, _
                                  in record.clocks],
                                 CORE_CLOCKS + [(10, 1)])
                self.assertEqual(record.clocks[-1][3], 0)
                self.assertEqual(record.starts, [record.clocks[-1][0]])
                self.assertEqual(record.resets, [])
                self.assertGreaterEqual(record.end, record.window(
                    self.periods[n])[0])
                taken = [c for c, v in record.vectors if v == TIMER0_VECTOR]
                self.assertGreater(len(taken), record.end // TIMER0_PERIOD
                                   - 2)
                late = [c - k * TIMER0_PERIOD for k, c in enumerate(taken)]
                delay = worst_case(self.disassembly(self.tables[n]),
                                   INVERTER.vector, INVERTER.chip.core)
                self.assertLessEqual(max(late) - min(late), delay)

    def test_high_times_and_edges_are_the_models(self):
        # Period by period, each leg's high time, and every edge where the
        # model puts it, centred on its period's BOTTOM.
        for n, record in self.records.items():
            with self.subTest(n=n):
                periods = self.periods[n]
                measured = list(zip(*(record.high_times(leg, periods)
                                      for leg in INVERTER.legs)))
                self.assert_same(measured,
                                 list(zip(*INVERTER.high_times(value, n,
                                                               periods))),
                                 "high times by period")
                end = record.window(periods - 1)[1]
                values = INVERTER.values(value, n, periods)
                for column, leg in enumerate(INVERTER.legs):
                    self.assert_same(record.edges_before(leg, end),
                                     pulse_edges([v[column] for v in values],
                                                 record.start, end,
                                                 INVERTER.top), leg)

    def test_handler_fits_one_period_behind_the_longest_other(self):
        # The table's handler must write both values before the next TOP,
        # a period after ICF1; another handler of the ELF (the core's
        # Timer0 one) may have just begun when ICF1 rises, and the chip
        # takes ICF1's only once that one has returned and one more
        # instruction has run, which the response's count covers.
        for n, elf in self.tables.items():
            with self.subTest(n=n):
                text = self.disassembly(elf)
                others = other_handlers(text)
                self.assertIn(TIMER0_VECTOR, others)
                core = INVERTER.chip.core
                mine = worst_case(text, INVERTER.vector, core)
                longest = max(worst_case(text, v, core) for v in others)
                print("N = %d: handler at most %d cycles, the longest "
                      "other %d, of %d" % (n, mine, longest,
                                           INVERTER.period))
                self.assertLessEqual(mine + longest, INVERTER.period)

    def test_header_is_todays(self):
        made = os.path.join(self.scratch, TABLE_NAME + ".h")
        table_header(TABLE_SAMPLES, made)
        with open(made, "rb") as f, open(os.path.join(
                options.sketch, TABLE_NAME + ".h"), "rb") as g:
            self.assertEqual(g.read(), f.read(),
                             "the sketch's header is not what today's "
                             "programs make")

    def test_decimal_dig_is_the_compilers(self):
        # The core's WString.cpp is C++ (-std=gnu++11, as the core's
        # platform file compiles it), where avr-gcc 5.4's <float.h> leaves
        # DECIMAL_DIG out; the doc's value must be the one the same
        # <float.h> gives in C.  A compiler whose <float.h> defines it for
        # C++ too replaces the command's own, and the value is moot there.
        words = shlex.split(guide_line(options.guide, r"arduino-builder "))
        given = [re.fullmatch(r"-prefs=compiler\.cpp\.extra_flags="
                              r"-DDECIMAL_DIG=(\d+)", word) for word in words]
        given = [match.group(1) for match in given if match]
        source = os.path.join(self.scratch, "decimal_dig.c")
        with open(source, "w") as f:
            f.write("#include <float.h>\nDECIMAL_DIG\n")

        def expand(*language):
            return subprocess.run(
                [options.avr_gcc, "-mmcu=atmega328p", *language, "-E", "-P",
                 source], capture_output=True, text=True,
                check=True).stdout.split()[-1]
        if expand("-x", "c++", "-std=gnu++11") != "DECIMAL_DIG":
            self.skipTest("this avr-gcc's <float.h> defines DECIMAL_DIG "
                          "for C++: the command's value is replaced")
        self.assertEqual(given, [expand()])

    def test_order_check_catches_faults(self):
        # The check itself on small hand-made store lists.
        good = [(TCCR1B, 0), (TCCR1A, 0xA2), (TCCR1B, 0x10), (ICR1H, 0),
                (ICR1L, 250), (TCCR1B, 0x11)]
        cases = (
            (good, None),
            ([(ICR1H, 0), (ICR1L, 250)] + good[:3] + [(TCCR1B, 0x11)],
             "ICR1 written before TCCR1A and TCCR1B are set"),
            ([(TCCR1A, 0xA1), (TCCR1B, 0x10), (ICR1L, 250), (TCCR1B, 0x11)],
             "ICR1 written in another mode (TCCR1A 0xa1, TCCR1B 0x10)"),
            ([(TCCR1A, 0xA2), (TCCR1B, 0x11), (ICR1L, 250)],
             "ICR1 written with the clock running"),
            ([(TCCR1A, 0xA2), (TCCR1B, None), (ICR1L, 250), (TCCR1B, 0x11)],
             "ICR1 written before TCCR1A and TCCR1B are set"),
            (good[:5], "the clock not started last at clk/1 in mode 10"),
        )
        for writes, fault in cases:
            with self.subTest(writes=writes):
                self.assertEqual(mode_order_fault(writes), fault)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--guide", required=True, help="docs/arduino.md")
    parser.add_argument("--sketch", required=True,
                        help="examples/inverter_sketch")
    parser.add_argument("--program", required=True, help="spwm_table")
    parser.add_argument("--header-maker", required=True, help="spwm_header")
    parser.add_argument("--objdump", required=True, help="avr-objdump")
    parser.add_argument("--avr-gcc", required=True, help="avr-gcc")
    parser.add_argument("--recorder", required=True,
                        help="the harness record_pins")
    run_suite(parser)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The sketches of docs/arduino.md, the inverter (examples/inverter_sketch/)
for the Uno and the Nano and the three-phase inverter
(examples/three_phase_sketch/) for the Mega, built by the document's
headless command, as it stands there, into a scratch folder: each build
succeeds; the table header in each sketch folder is byte for byte what
today's spwm_table and spwm_header make of the same name and N; each
ELF's set-up writes ICRn only once TCCRnA and TCCRnB hold mode 10 with
the clock stopped, and starts the clock last; and the DECIMAL_DIG the
command gives the core is avr-gcc's own.

At the pins: the ELF of each sketch for its first board, and that of a
copy of its folder made into the 60 Hz one as the document says (the
header made into it, the new N for the old in the sketch's three table
lines), each run on a simulated chip (the harness record_pins, whose
timer is the datasheet's) for two output periods and a little more, with
the core's init() before setup() and its Timer0 interrupt (millis())
running.  Every PWM period of the two is checked against the model of
the example the sketch shares its design with (firmware_lib.inverter):
the single-phase example's, table value i driving leg A (pin 9, PB1)
high for 2 i clocks in period i + 2 from the timer's start in the first
half and leg B (pin 10, PB2) in the second; the three-phase example's,
each phase at 250 +- its period's value, B and C a rounded third and two
thirds behind A.  The timer runs first in the core's modes, then once
from count 0 in mode 10; Timer0's interrupt comes every 256 * 64 cycles,
late by no more than the table's handler; and the handler's worst case,
counted from the disassembly, fits one period with the longest other
handler of the ELF added, which may be running when the capture flag
rises."""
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
from firmware_lib.inverter import SINGLE_PHASE, THREE_PHASE, pulse_edges
from firmware_lib.records import Record
from support import SameLists, options, run_suite, value



class Sketch:
    """A sketch of the document: its folder's option on the command line,
    its boards (the first runs at the pins), the example inverter whose
    design and model it shares (firmware_lib.inverter), its table's N and
    the N of its 60 Hz table, its timer's TCCRnA, TCCRnB, ICRnL and ICRnH
    in the data space (the datasheet's register summary) and the vector
    of the core's Timer0 overflow handler."""

    def __init__(self, option, boards, inverter, samples, samples_60_hz,
                 registers, timer0_vector):
        self.option = option
        self.boards = boards
        self.inverter = inverter
        self.samples = samples
        self.sizes = (samples, samples_60_hz)
        self.tccr_a, self.tccr_b, self.icr_l, self.icr_h = registers
        self.timer0_vector = timer0_vector

    def folder(self):
        """The sketch folder, from the command line."""
        return getattr(options, self.option)

    def name(self):
        """The sketch's name: its folder's, and its .ino's."""
        return os.path.basename(os.path.normpath(self.folder()))


SKETCHES = (
    # The Uno and the Nano: Timer1 of the ATmega328P, 320 values (50 Hz)
    # and 267 (59.925 Hz); Timer0's overflow is vector 16.
    Sketch("sketch", ("arduino:avr:uno", "arduino:avr:nano:cpu=atmega328"),
           SINGLE_PHASE, 320, 267, (0x80, 0x81, 0x86, 0x87), 16),
    # The Mega: Timer3 of the ATmega2560, 160 values (50 Hz) and 133
    # (60.150 Hz); Timer0's overflow is vector 23.
    Sketch("three_phase_sketch", ("arduino:avr:mega:cpu=atmega2560",),
           THREE_PHASE, 160, 133, (0x90, 0x91, 0x96, 0x97), 23),
)
# The output periods checked.
OUTPUT_PERIODS = 2
# The timer as the core's init() leaves it for analogWrite(): normal mode
# at clk/8, then clk/64 (CS11, then CS10), then mode 1 (WGM10), as
# (mode, divisor); then the sketch's mode 10 at clk/1.
CORE_CLOCKS = [(0, 8), (0, 64), (1, 64)]
# Timer0, as the core runs it for millis(): 8-bit fast PWM at clk/64, an
# overflow interrupt every 256 * 64 cycles.
TIMER0_PERIOD = 256 * 64

# The bits of mode 10 in TCCRnA and TCCRnB, and of the clock.
WGM_A_MASK, WGM_A_MODE10 = 0x03, 0x02    # WGMn1:0 = 10
WGM_B_MASK, WGM_B_MODE10 = 0x18, 0x10    # WGMn3:2 = 10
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


def other_handlers(disassembly, inverter):
    """The vectors, but reset's and the table handler's of `inverter`,
    whose slots in the vector table of `disassembly` jump to a handler of
    their own, not to __bad_interrupt."""
    found = functions(disassembly)
    bad = found["__bad_interrupt"][0][0]
    core = inverter.chip.core
    # A slot's first instruction is its jump (a relaxed rjmp leaves a
    # nop after it).
    return sorted(ins[0] // core.vector_bytes for ins in found["__vectors"]
                  if ins[0] and ins[0] % core.vector_bytes == 0
                  and ins[4] != bad
                  and ins[0] // core.vector_bytes != inverter.vector)


def mode_order_fault(writes, sketch):
    """What is wrong with the order of the set-up of `sketch`'s timer in
    `writes`, or None: at each write of ICRn the last writes of TCCRnA and
    TCCRnB must be known values of mode 10 with the clock stopped, and the
    last write of TCCRnB mode 10 with the clock at clk/1."""
    last = {}
    icr_writes = 0
    for address, value in writes:
        if address in (sketch.icr_l, sketch.icr_h):
            icr_writes += 1
            a, b = last.get(sketch.tccr_a), last.get(sketch.tccr_b)
            if a is None or b is None:
                return "ICR1 written before TCCR1A and TCCR1B are set"
            if (a & WGM_A_MASK, b & WGM_B_MASK) != (WGM_A_MODE10,
                                                    WGM_B_MODE10):
                return ("ICR1 written in another mode (TCCR1A %#04x, "
                        "TCCR1B %#04x)" % (a, b))
            if b & CS_MASK:
                return "ICR1 written with the clock running"
        if address in (sketch.tccr_a, sketch.tccr_b):
            last[address] = value
    if icr_writes == 0:
        return "ICR1 never written"
    if last.get(sketch.tccr_b) != WGM_B_MODE10 | 0x01:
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


def sketch_for(sketch, n, folder):
    """A copy of `sketch`'s folder in `folder` for the table of n values,
    as the document makes one: its header made into the folder, and n for
    the sketch's own N in the three lines under its table comment."""
    shutil.copytree(sketch.folder(), folder)
    table_header(n, os.path.join(folder, "spwm_%d.h" % n))
    path = os.path.join(folder, sketch.name() + ".ino")
    with open(path) as f:
        lines = f.read().split("\n")
    comment = next(k for k, line in enumerate(lines)
                   if line.startswith("/* The table"))
    end = next(k for k in range(comment, len(lines))
               if lines[k].endswith("*/"))
    own = str(sketch.samples)
    for k in range(end + 1, end + 4):
        if own not in lines[k]:
            raise AssertionError("line %d of %s, %r, holds no %s"
                                 % (k + 1, path, lines[k], own))
        lines[k] = lines[k].replace(own, str(n))
    with open(path, "w") as f:
        f.write("\n".join(lines))
    return folder


def record(sketch, n, elf, path):
    """The harness's record of `elf`, `sketch` with the table of n values,
    over two output periods and a little more, kept at `path`."""
    inverter = sketch.inverter
    periods = inverter.lead + OUTPUT_PERIODS * 2 * n
    # From the timer's start, some hundred cycles in.
    cycles = (periods + 3) * inverter.period + 10000
    proc = subprocess.run([options.recorder, "--chip", inverter.chip.mcu,
                           "%d" % cycles, elf], capture_output=True,
                          text=True, timeout=600)
    if proc.returncode != 0:
        raise AssertionError("the harness stopped %s for N = %d: %s"
                             % (sketch.name(), n, proc.stderr))
    with open(path, "w") as f:
        f.write(proc.stdout)
    return Record(proc.stdout, inverter), periods


class ArduinoTest(SameLists, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="arduino-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        # Each sketch's ELF for each board; and for each table, the ELF
        # for the first board, its record and the periods checked.
        cls.elves, cls.runs = [], []
        for sketch in SKETCHES:
            for fqbn in sketch.boards:
                cls.elves.append((sketch, fqbn, build(
                    sketch.folder(), os.path.join(
                        cls.scratch, fqbn.replace(":", "_")), fqbn)))
            for n in sketch.sizes:
                tag = "%s-%d" % (sketch.name(), n)
                if n == sketch.samples:
                    elf = cls.elves[-len(sketch.boards)][2]
                else:
                    folder = sketch_for(sketch, n, os.path.join(
                        cls.scratch, tag, sketch.name()))
                    elf = build(folder, os.path.join(cls.scratch, tag,
                                                     "build"),
                                sketch.boards[0])
                made, periods = record(sketch, n, elf, os.path.join(
                    cls.scratch, "pins-%s.txt" % tag))
                cls.runs.append((sketch, n, elf, made, periods))

    def disassembly(self, elf):
        """avr-objdump -d of `elf`."""
        return subprocess.run([options.objdump, "-d", elf],
                              capture_output=True, text=True,
                              check=True).stdout

    def test_builds_with_its_set_up_in_order(self):
        for sketch, fqbn, elf in self.elves:
            with self.subTest(fqbn):
                text = self.disassembly(elf)
                # setup() stands alone or inlined into main().
                function = ("setup" if re.search(r"^[0-9a-f]+ <setup>:",
                                                  text, re.M) else "main")
                self.assertIsNone(mode_order_fault(
                    register_writes(text, function), sketch))

    def test_core_runs_before_setup(self):
        # The timer in the core's modes first, then one start in mode 10
        # at clk/1 from count 0, no reset; Timer0's interrupt every
        # 256 * 64 cycles from its first, each late by no more than the
        # table's handler may keep it waiting.
        for sketch, n, elf, made, periods in self.runs:
            inverter = sketch.inverter
            with self.subTest(sketch=sketch.name(), n=n):
                self.assertEqual([(mode, divisor) for _, mode, divisor, _
                                  in made.clocks],
                                 CORE_CLOCKS + [(10, 1)])
                self.assertEqual(made.clocks[-1][3], 0)
                self.assertEqual(made.starts, [made.clocks[-1][0]])
                self.assertEqual(made.resets, [])
                self.assertGreaterEqual(made.end, made.window(periods)[0])
                taken = [c for c, v in made.vectors
                         if v == sketch.timer0_vector]
                self.assertGreater(len(taken), made.end // TIMER0_PERIOD
                                   - 2)
                late = [c - k * TIMER0_PERIOD for k, c in enumerate(taken)]
                delay = worst_case(self.disassembly(elf), inverter.vector,
                                   inverter.chip.core)
                self.assertLessEqual(max(late) - min(late), delay)

    def test_high_times_and_edges_are_the_models(self):
        # Period by period, each leg's high time, and every edge where the
        # model puts it, centred on its period's BOTTOM.
        for sketch, n, elf, made, periods in self.runs:
            inverter = sketch.inverter
            with self.subTest(sketch=sketch.name(), n=n):
                measured = list(zip(*(made.high_times(leg, periods)
                                      for leg in inverter.legs)))
                self.assert_same(measured,
                                 list(zip(*inverter.high_times(value, n,
                                                               periods))),
                                 "high times by period")
                end = made.window(periods - 1)[1]
                values = inverter.values(value, n, periods)
                for column, leg in enumerate(inverter.legs):
                    self.assert_same(made.edges_before(leg, end),
                                     pulse_edges([v[column] for v in values],
                                                 made.start, end,
                                                 inverter.top), leg)

    def test_handler_fits_one_period_behind_the_longest_other(self):
        # The table's handler must write its values before the next TOP,
        # a period after the capture flag; another handler of the ELF (the
        # core's Timer0 one) may have just begun when the flag rises, and
        # the chip takes the flag's only once that one has returned and
        # one more instruction has run, which the response's count covers.
        for sketch, n, elf, made, periods in self.runs:
            inverter = sketch.inverter
            with self.subTest(sketch=sketch.name(), n=n):
                text = self.disassembly(elf)
                others = other_handlers(text, inverter)
                self.assertIn(sketch.timer0_vector, others)
                core = inverter.chip.core
                mine = worst_case(text, inverter.vector, core)
                longest = max(worst_case(text, v, core) for v in others)
                print("%s, N = %d: handler at most %d cycles, the longest "
                      "other %d, of %d" % (sketch.name(), n, mine, longest,
                                           inverter.period))
                self.assertLessEqual(mine + longest, inverter.period)

    def test_header_is_todays(self):
        for sketch in SKETCHES:
            with self.subTest(sketch=sketch.name()):
                name = "spwm_%d.h" % sketch.samples
                made = os.path.join(self.scratch, name)
                table_header(sketch.samples, made)
                with open(made, "rb") as f, open(os.path.join(
                        sketch.folder(), name), "rb") as g:
                    self.assertEqual(g.read(), f.read(),
                                     "the sketch's header is not what "
                                     "today's programs make")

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
        # The check itself on small hand-made store lists, of Timer1.
        TCCR1A, TCCR1B, ICR1L, ICR1H = 0x80, 0x81, 0x86, 0x87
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
                self.assertEqual(mode_order_fault(writes, SKETCHES[0]),
                                 fault)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--guide", required=True, help="docs/arduino.md")
    parser.add_argument("--sketch", required=True,
                        help="examples/inverter_sketch")
    parser.add_argument("--three-phase-sketch", required=True,
                        help="examples/three_phase_sketch")
    parser.add_argument("--program", required=True, help="spwm_table")
    parser.add_argument("--header-maker", required=True, help="spwm_header")
    parser.add_argument("--objdump", required=True, help="avr-objdump")
    parser.add_argument("--avr-gcc", required=True, help="avr-gcc")
    parser.add_argument("--recorder", required=True,
                        help="the harness record_pins")
    run_suite(parser)


if __name__ == "__main__":
    main()

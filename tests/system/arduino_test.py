#!/usr/bin/env python3
"""The inverter sketch (examples/inverter_sketch/) built by the headless
command of docs/arduino.md, as it stands there, into a scratch folder: the
build succeeds for the Uno and the Nano; the table header in the sketch
folder is byte for byte what today's spwm_table and spwm_header make of
the same name and N; and the ELF's set-up writes ICR1 only once TCCR1A and
TCCR1B hold mode 10 with the clock stopped, and starts the clock last;
and the DECIMAL_DIG the command gives the core is avr-gcc's own."""
import argparse
import os
import re
import shlex
import subprocess
import tempfile
import unittest

from firmware_lib.cycles import functions
from firmware_lib.guides import guide_line
from support import options, run_suite

# The sketch's table: its name and N, as the sketch includes it.
TABLE_NAME, TABLE_SAMPLES = "spwm_320", 320
# The boards the doc names.
BOARDS = ("arduino:avr:uno", "arduino:avr:nano:cpu=atmega328")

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


class ArduinoBuildTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)

    def build(self, fqbn):
        """Builds the sketch for `fqbn` into a new folder; its ELF."""
        build_path = os.path.join(self.scratch.name, fqbn.replace(":", "_"))
        os.mkdir(build_path)
        proc = subprocess.run(build_command(options.sketch, build_path, fqbn),
                              stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=600)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        elf = os.path.join(build_path, "inverter_sketch.ino.elf")
        self.assertTrue(os.path.isfile(elf), proc.stdout)
        self.assertTrue(os.path.isfile(os.path.join(
            build_path, "inverter_sketch.ino.hex")))
        return elf

    def test_builds_with_its_set_up_in_order(self):
        for fqbn in BOARDS:
            with self.subTest(fqbn):
                elf = self.build(fqbn)
                text = subprocess.run([options.objdump, "-d", elf],
                                      capture_output=True, text=True,
                                      check=True).stdout
                # setup() stands alone or inlined into main().
                function = ("setup" if re.search(r"^[0-9a-f]+ <setup>:",
                                                  text, re.M) else "main")
                self.assertIsNone(mode_order_fault(
                    register_writes(text, function)))

    def test_header_is_todays(self):
        made = os.path.join(self.scratch.name, TABLE_NAME + ".h")
        table = subprocess.run([options.program], input=b"%d\n"
                               % TABLE_SAMPLES, capture_output=True,
                               check=True).stdout
        subprocess.run([options.header_maker, TABLE_NAME, "-o", made],
                       input=table, check=True)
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
        source = os.path.join(self.scratch.name, "decimal_dig.c")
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
    run_suite(parser)


if __name__ == "__main__":
    main()

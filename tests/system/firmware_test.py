#!/usr/bin/env python3
"""The way into firmware: spwm_header makes a header of the program's
table, and the header, the guide's (docs/firmware.md) compile command for
each target and the declarations a user types by hand (in the guide, the
zip's text and the manual page) are built with the firmware compilers
themselves (avr-gcc for an ATmega328P and an ATtiny13, sdcc for the 8051
and the STM8, clang for a Cortex-M3, riscv64-unknown-elf-gcc with picolibc
for an RV32IMAC) and with the host's C and C++ compilers, and as a project
of two files in C and in C++.  The targets are described in
firmware_lib/targets.py and the tests are tables of cases over them.  The
table must land in flash (never in RAM data), and its bytes, read back out
of the object or image, must be the table's values; a firmware that reads
every value through the header's reader runs on a simulator of each target
(QEMU's virt board for RISC-V; sdcc's targets in their default and large
memory models) and must send them all.  On an ATmega2560 three tables put
one across 0x10000, past the reach of a 16-bit address, and it reads back
right; the reader is the far read on AVR chips with more than 64 KiB of
flash and the short one on the others.  The largest tables
on the ATmega328P and the STM8 are built, and one value more: past the
STM8's flash sdcc says nothing, and the linker map shows it.  The header
is compared byte for byte with the model's; spwm_header must refuse, with
one line and no output, what makes no header, and every name it takes must
build on every target.  The Windows build's cases run spwm_header.exe under
Wine, and the command a Windows user types in cmd.exe.  A missing compiler
or simulator fails."""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

from support import add_program_options, firmware_header, options
from support import program_command, run, run_suite, value

from firmware_lib.guides import declarations, guide_line, guide_lines, pwm_c
from firmware_lib.targets import (ATMEGA2560, ATMEGA328P, ATTINY13,
                                  CORTEX_M3, CORTEX_M3_FLAGS, HOST_C,
                                  HOST_CXX, KEIL_C51, MCS51, MCS51_LARGE,
                                  RISCV, RISCV_FLAGS, STM8, STM8_LARGE,
                                  TWO_FILE_BUILDS, WARNINGS, GuideBuild,
                                  ReadBack, avr_mnemonics, avr_symbols,
                                  build_two_files, intel_hex, sent_on_avr,
                                  tool, values)

# The programs as the guide names them.
GUIDE_PROGRAM = "./build/release/spwm_table"
GUIDE_HEADER_MAKER = "./build/release/spwm_header"
# The table of the guide's example, which the tests make too.
NAME, COUNT = "spwm_256", 256

# A firmware main that reads every value through the header's reader, so
# that no linker drops the table.
FIRMWARE_MAIN = """
volatile uint8_t spwm_sink;
int main(void)
{
    for (uint16_t i = 0; i < %(length)s; ++i)
        spwm_sink = %(read)s;
    for (;;) {
    }
}
"""

# The keywords of C23 (ISO/IEC 9899:2024, 6.4.1), the older spellings
# among them, and its _Pragma operator (6.10.9).
C_KEYWORDS = """
    alignas alignof auto bool break case char const constexpr continue
    default do double else enum extern false float for goto if inline int
    long nullptr register restrict return short signed sizeof static
    static_assert struct switch thread_local true typedef typeof
    typeof_unqual union unsigned void volatile while _Alignas _Alignof
    _Atomic _BitInt _Bool _Complex _Decimal128 _Decimal32 _Decimal64
    _Generic _Imaginary _Noreturn _Static_assert _Thread_local _Pragma
""".split()

# The keywords of C++20 (ISO/IEC 14882:2020, [lex.key]) and its
# alternative tokens spelt as words ([lex.digraph]), which no name can be.
CXX_KEYWORDS = """
    alignas alignof asm auto bool break case catch char char8_t char16_t
    char32_t class concept const consteval constexpr constinit const_cast
    continue co_await co_return co_yield decltype default delete do double
    dynamic_cast else enum explicit export extern false float for friend
    goto if inline int long mutable namespace new noexcept nullptr operator
    private protected public register reinterpret_cast requires return
    short signed sizeof static static_assert static_cast struct switch
    template this thread_local throw true try typedef typeid typename union
    unsigned using virtual void volatile wchar_t while
    and and_eq bitand bitor compl not not_eq or or_eq xor xor_eq
""".split()

# Keil C51's keywords without underscores (its manual's list); its using
# is C++'s too, and refused as that.
KEIL_KEYWORDS = """
    alien bdata bit code compact data far idata interrupt large pdata
    reentrant sbit sfr sfr16 small xdata
""".split()

# Names that spwm_header takes, and the header of each builds everywhere:
# plain ones, and ones that begin, end or are built like a reserved name
# without being one; in the last row names shaped as a toolchain's names
# (spwm_t, motor_P, pgm_tab), a word that only some compiler that cannot
# run here keeps (flash, near), and names whose capitals are the stems of
# include guards of sdcc's 8051 headers (REG8051_H, REG51_H) and of
# avr-libc's at76c711 (FBYTE_CNT0_H, FRM_NUM_H) and every device's
# SREG_H.  No two are the same in capitals, as their macros would be.
PLAIN_NAMES = ["t", "i", "in", "pwm", "Table_1", "spwm_256", "sine_8bit"]
TRICKY_NAMES = ["int8", "classes", "do_", "final", "override", "uint8",
                "stdint", "import", "module", "codes", "data_table",
                "std_sine", "mains", "linux_pwm", "offsetofs", "PORTb",
                "PRI_table", "SCN_x", "pgm", "ADC_vector", "vect",
                "table_p", "t_", "bit_is", "unixlike", "Bool", "xdata2",
                "abcdefghijklmnopqrstuvwxyz01234",
                "spwm_t", "motor_P", "pgm_tab", "flash", "near", "reg8051",
                "reg51", "fbyte_cnt0", "frm_num", "sreg"]

# Why spwm_header refuses a name, by the name's kind: each message after
# "the name '...'".
NOT_A_C_NAME = (" is not a C name: it may hold only ASCII letters, digits "
                "and underscores")
REFUSED_NAMES = [
    ("", "the name is empty"),
    ("1table", "the name '1table' is not a C name: it starts with a digit"),
    ("0abc", "the name '0abc' is not a C name: it starts with a digit"),
    ("spwm-256", "the name 'spwm-256'" + NOT_A_C_NAME),
    ("spwm 256", "the name 'spwm 256'" + NOT_A_C_NAME),
    ("t\na", "the name 't\\na'" + NOT_A_C_NAME),
    ("t\x1b[2J", "the name 't\\x1b[2J'" + NOT_A_C_NAME),
    ("abcdefghijklmnopqrstuvwxyz012345",
     "the name 'abcdefghijklmnopqrstuvwxyz012345' is longer than 31 "
     "characters, the most that C keeps apart in an external name"),
    ("main", "the name 'main' is C's entry function"),
    ("SPM_Ready_vect", "the name 'SPM_Ready_vect' ends as avr-libc's "
     "interrupt vectors do (_vect): the table would be the vector's "
     "handler"),
    ("TIMER0_OVF_vect_num", "the name 'TIMER0_OVF_vect_num' ends as "
     "avr-libc's interrupt vectors do (_vect_num): the table would be the "
     "vector's handler"),
    ("SysTick_Handler", "the name 'SysTick_Handler' ends as the exception "
     "and interrupt handlers of Cortex-M start-up files do (_Handler): the "
     "table would be the handler of that exception or interrupt"),
    ("USART1_IRQHandler", "the name 'USART1_IRQHandler' ends as the "
     "interrupt handlers of Cortex-M start-up files do (_IRQHandler): the "
     "table would be the interrupt's handler"),
    ("SPWM_TABLE_GUARD_sine", "the name 'SPWM_TABLE_GUARD_sine' begins as "
     "the header's include guards do (SPWM_TABLE_GUARD_): the header of the "
     "table named by the rest defines it as its guard"),
    ("_stdint", "the name '_stdint' starts with an underscore: C reserves "
                "such names"),
    ("__code", "the name '__code' starts with an underscore: C reserves "
               "such names"),
    ("__C51__", "the name '__C51__' starts with an underscore: C reserves "
                "such names"),
    ("spwm__256", "the name 'spwm__256' holds two underscores in a row: "
                  "C++ reserves such names, and sdcc's keywords are spelt "
                  "so"),
]
UPPER_CASE = (" has no lower-case letter: such names are left to macros "
              "(<stdint.h>'s INT8_MAX, avr-libc's PROGMEM and registers, "
              "the header's own NAME_LENGTH)")
REFUSED_NAMES += [("%s" % name, "the name '%s'" % name + UPPER_CASE)
                  for name in ("INT8_MAX", "UINT8_MAX", "INT8_C", "PROGMEM",
                               "PSTR", "PGM_P", "PORTB", "DDRB", "SREG",
                               "SPWM_256_LENGTH", "T_AT", "X")]
REFUSED_NAMES += [(word, "the name '%s' is a keyword of C or C++" % word)
                  for word in dict.fromkeys(C_KEYWORDS + CXX_KEYWORDS)]
REFUSED_NAMES += [(word, "the name '%s' is a keyword of Keil C51" % word)
                  for word in KEIL_KEYWORDS]

# Names that some toolchain the header serves takes, each found breaking a
# header's build (or, for the vectors, silently making the table one):
# built-in functions of gcc and clang in ISO and GNU C, names that the C
# libraries' headers declare or define, and macros of single device
# headers of avr-libc and sdcc (PcaX2 of <mcs51reg.h> only with one of the
# models it offers).  Each is refused with a line that says
# how the toolchains take it, and where.
TAKEN_NAMES = """
    sin abs exit printf memcpy memset strlen round floor sqrt malloc
    isdigit toupper index bzero alloca ffs signbit gamma j0 y0 strdup
    stpcpy offsetof bit_is_set loop_until_bit_is_clear strtok_rP strlen_P
    memcpy_PF pgm_read_byte pgm_get_far_address uint16_t size_t PRId8 std
    errno stdin linux unix i386 dW_BIT ADc5_PORT Res0 URxS0 lED30
    FUSE_Reserved POCRxRB RxD TxD EDC_i AT89x52_H tst_rx PcaX2 SiX2 WdX2
""".split()
TAKEN_LINE = re.compile(r"the name '(\w+)' (is a built-in function of .+|"
                        r"is a macro that .+ predefines|is declared by .+|"
                        r"is a macro of .+|would give the header the macro "
                        r"\w+, .+)")


def header_maker(*arguments):
    """The command that runs spwm_header (under the emulator for the
    Windows build) with `arguments`."""
    return options.emulator + [options.header_maker] + list(arguments)


def make_header(name, output):
    """Runs spwm_header with `name` (no argument at all when it is None)
    on the program `output`; returns the finished process, its standard
    output and error apart."""
    return subprocess.run(header_maker(*([] if name is None else [name])),
                          input=output, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


def header_of(name, output):
    """The header spwm_header makes of `output` for the table `name`."""
    proc = make_header(name, output)
    if proc.returncode != 0:
        raise AssertionError("spwm_header failed: %s"
                             % proc.stderr.decode(errors="replace"))
    return proc.stdout


def program_output(n, crlf=False):
    """The program's output for the count n; with CR LF as the Windows build
    writes it."""
    out = subprocess.run(program_command(), input=b"%d\n" % n, check=True,
                         stdout=subprocess.PIPE).stdout
    return out.replace(b"\n", b"\r\n") if crlf and not options.crlf else out


def program_output_of(typed):
    """The program's output for the input `typed`."""
    return subprocess.run(options.emulator + [options.program], input=typed,
                          check=True, stdout=subprocess.PIPE).stdout


def line_ends(text):
    """`text` with the line ends spwm_header writes: CR LF on Windows,
    whose C runtime writes a text stream so."""
    return text.replace(b"\n", b"\r\n") if options.crlf else text


def values(n):
    """The table's values, by the model."""
    return bytes(value(n, i) for i in range(n))


def table_text(n):
    """The table as a Windows user finds it in table.txt, from the Windows
    build's CR LF output: without the heading line and the last prompt."""
    lines = program_output(n, crlf=True).split(b"\r\n")
    body = b"\n".join(lines[1:-1]).decode()
    if not (body.startswith("sin[%d]={" % n) and body.endswith("}")):
        raise AssertionError("no table in %r" % body[:100])
    return body


def typed_by_hand(body, n, declaration, above):
    """The header a user makes of the table text `body` by the steps for
    Windows: the lines `above` and the `declaration` up to its brace in
    place of the opening, and "};" in place of the closing brace."""
    head = declaration[:declaration.index("{")]
    text = body.replace("sin[%d]={" % n, head + "{", 1)[:-1] + "};\n"
    return "\n".join(above + [text])


class FirmwareCase(unittest.TestCase):
    """What the suite's cases share."""
    maxDiff = 2000

    def write(self, folder, name, text):
        """Writes the file `name` in `folder` with `text`."""
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)

    def assert_header(self, proc, expected):
        """`proc` ran spwm_header, which wrote the header `expected` (with
        LF line ends) and nothing on standard error."""
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        # Latin-1 takes each byte to one character and back, so the texts
        # are equal just when the bytes are, and a difference shows as a
        # diff of lines.
        self.assertEqual(proc.stdout.decode("latin-1"),
                         line_ends(expected).decode("latin-1"))

    def assert_refused(self, proc, line):
        """`proc` ran spwm_header, which refused with status 1, the one
        `line` on standard error and not a byte of header."""
        self.assertEqual((proc.returncode, proc.stderr, proc.stdout),
                         (1, line_ends(line.encode("latin-1") + b"\n"),
                          b""))


# The compilers the names are built with: for each, its command for a
# file of C or C++ whatever its suffix, in the compiler's own default
# dialect (GNU's for gcc and clang, where more words are taken), whether it
# builds for the host, where the program then runs, and the headers of the
# target that the file includes before the tables' (those whose guards and
# macros the last of TRICKY_NAMES spell).
NAME_BUILDS = [
    ("gcc", ["gcc", "-x", "c"], True, ["math.h", "string.h", "stdlib.h"]),
    ("g++", ["g++", "-x", "c++"], True, ["math.h", "string.h", "stdlib.h"]),
    ("avr-gcc", ["avr-gcc", "-mmcu=atmega328p", "-Os", "-x", "c"], False,
     ["avr/io.h", "avr/interrupt.h"]),
    ("avr-g++", ["avr-g++", "-mmcu=atmega328p", "-Os", "-x", "c++"], False,
     ["avr/io.h", "avr/interrupt.h"]),
    ("avr-gcc at76c711", ["avr-gcc", "-mmcu=at76c711", "-Os", "-x", "c"],
     False, ["avr/io.h"]),
    ("sdcc -mmcs51 <8051.h>", ["sdcc", "-mmcs51"], False, ["8051.h"]),
    ("sdcc -mmcs51 <at89x52.h>", ["sdcc", "-mmcs51"], False,
     ["at89x52.h", "reg51.h"]),
    ("sdcc -mstm8", ["sdcc", "-mstm8"], False, []),
    ("clang Cortex-M3", ["clang"] + CORTEX_M3_FLAGS + ["-x", "c"], False, []),
    ("clang++ Cortex-M3", ["clang++"] + CORTEX_M3_FLAGS + ["-x", "c++"],
     False, []),
    ("RISC-V C", ["riscv64-unknown-elf-gcc"] + RISCV_FLAGS + ["-x", "c"],
     False, ["math.h", "string.h"]),
    ("RISC-V C++", ["riscv64-unknown-elf-gcc"] + RISCV_FLAGS + ["-x", "c++"],
     False, ["math.h", "string.h"]),
]


def names_source(names, host, includes):
    """A source file that includes the headers `includes` of its target and
    then the header of each of `names`, saved as name_NAME.h, and reads
    every value of each through its reader: on the host printing each
    table's values on a line, elsewhere into a volatile byte.  Its index is
    k, which no table here is called: the reader's argument is the
    caller's, and a local i would hide the table i."""
    lines = ["#include <%s>" % header for header in includes]
    lines += ['#include "name_%s.h"' % name for name in names]
    if host:
        lines += ["#include <stdio.h>", "int main(void)", "{"]
        for upper in (name.upper() for name in names):
            lines += ["    for (int k = 0; k < %s_LENGTH; ++k)" % upper,
                      '        printf("%%d,", %s_AT(k));' % upper,
                      '    printf("\\n");']
        lines += ["    return 0;", "}"]
    else:
        lines += ["volatile uint8_t sink;", "int main(void)", "{"]
        for upper in (name.upper() for name in names):
            lines += ["    for (uint16_t k = 0; k < %s_LENGTH; ++k)" % upper,
                      "        sink = %s_AT(k);" % upper]
        lines += ["    for (;;) {", "    }", "}"]
    return "\n".join(lines) + "\n"


# The targets the guide's pwm.c is built for with its compile command
# there (and host.c on the host), in this order.
GUIDE_TARGETS = [ATMEGA328P, ATTINY13, MCS51, STM8, CORTEX_M3, RISCV, HOST_C,
                 HOST_CXX]
# The targets of the rows of the table of declarations, each row built for
# the one target whose words it holds.
BY_HAND_TARGETS = [CORTEX_M3, ATMEGA328P, MCS51, STM8, KEIL_C51]
# The read-back firmware's runs: each target with its counts (N = 41 ends
# its table with a lone brace).
READ_BACK_CASES = [(ATMEGA328P, 256), (ATMEGA328P, 41), (CORTEX_M3, 256),
                   (MCS51, 256), (MCS51_LARGE, 256), (STM8, 256),
                   (STM8_LARGE, 256), (RISCV, 256)]


def declaration_sources():
    """The documents that hold the table of declarations, each by its
    name: the guide, the Windows user's text and the manual page."""
    return [("firmware.md", options.guide),
            ("README.txt", options.windows_readme),
            ("spwm_table.1", options.manual_page)]


class FirmwareTest(FirmwareCase):
    """The header on every target, natively."""

    def test_header_on_every_target(self):
        # The header of the Linux and of the Windows build's output, built
        # with the guide's command for each target, on the host as C and
        # C++, and with Keil C51's part stood in for by the host compiler.
        for crlf in (False, True):
            with self.subTest(output="CR LF" if crlf else "LF"), \
                    tempfile.TemporaryDirectory(prefix="firmware-") as folder:
                self.write(folder, NAME + ".h",
                           header_of(NAME, program_output(COUNT, crlf))
                           .decode())
                upper = NAME.upper()
                # The guide's pwm.c, with the header included once more
                # before it: the guard must hold.
                self.write(folder, "pwm.c",
                           '#include "%s.h"\n' % NAME + pwm_c(options.guide))
                self.write(folder, "host.c",
                           '#include <stdio.h>\n#include "%s.h"\n'
                           'int main(void)\n{\n'
                           '    for (int i = 0; i < %s_LENGTH; ++i)\n'
                           '        printf("%%d\\n", %s_AT(i));\n'
                           '    return 0;\n}\n' % (NAME, upper, upper))
                build = GuideBuild(self, options.guide, folder, NAME, COUNT)
                for target in GUIDE_TARGETS:
                    with self.subTest(target=target.name):
                        target.guide(build, target)

    def test_declarations_typed_by_hand(self):
        # The declarations of the guide's table, of the Windows user's text
        # and of the manual page, each filled in as the steps for Windows
        # say, from the Windows build's CR LF output.
        body = table_text(COUNT)
        for source, path in declaration_sources():
            rows = declarations(path)
            self.assertEqual(len(rows), 5, (source, rows))
            for row, (declaration, includes, read) in rows.items():
                with self.subTest(source=source, target=row), \
                        tempfile.TemporaryDirectory(prefix="by-hand-") as folder:
                    self.write(folder, "pwm.c",
                               typed_by_hand(body, COUNT, declaration, includes)
                               + FIRMWARE_MAIN % {"length": COUNT,
                                                  "read": read.replace("[i]", "[(i)]")})
                    # The one target whose words the row's name holds.
                    found = [target for target in BY_HAND_TARGETS
                             if all(word in row for word in target.row)]
                    self.assertEqual(len(found), 1, row)
                    target = found[0]
                    target.guide(GuideBuild(self, options.guide, folder, NAME,
                                            COUNT), target)

    def test_values_read_back_on_simulated_targets(self):
        # Each target runs a firmware that reads every value of a header
        # through its reader and sends them out; they must be the model's,
        # all of them and no more (after the stray bytes of its simulator's
        # UART).  Each runs once more with the table defined in a file of
        # its own and read from another through the header with
        # NAME_EXTERN.  sdcc's targets run in their default memory model
        # and in the large one (targets.py says what each moves).  In every
        # model the const table lands in the CONST area: in code memory on
        # the 8051 and in the flash below 0x10000 on the STM8, as each
        # link's map shows, and the image holds its values there; and the
        # link took the model's own library.
        cases = [(target, n, two_files) for two_files in (False, True)
                 for target, n in READ_BACK_CASES]
        for target, n, two_files in cases:
            with self.subTest(target=target.name, n=n, two_files=two_files), \
                    tempfile.TemporaryDirectory(prefix="read-back-") as folder:
                name = "spwm_%d" % n
                header = header_of(name, program_output(n))
                self.write(folder, name + ".h", header.decode())
                firmware = ReadBack(folder, name, two_files)
                sent = target.read_back(firmware, target)
                expected = b"B\n" + b"".join(b"%d\n" % v for v in values(n)) \
                    + b"E\n"
                self.assertLessEqual(len(sent) - len(expected), target.stray,
                                     sent[:40])
                self.assertEqual(sent[-len(expected):], expected)
                if target.library is None:
                    continue
                with open(os.path.join(folder, "readback.lk")) as f:
                    self.assertRegex(f.read(), r"(?m)^-k \S*/%s$"
                                     % target.library)
                built = GuideBuild(self, options.guide, folder, name, n)
                built.assert_image(intel_hex(built.path("readback.ihx")),
                                   target.place(built, firmware.linker_map()))

    def test_largest_table_on_the_atmega328p(self):
        # The ATmega328P's 32 KiB of flash hold the read-back firmware's
        # vectors and code beside the table: the largest table fills the
        # rest to the byte and reads back right; one value more and the
        # link fails on the flash region; at 32768 values avr-gcc refuses
        # the array itself.  The firmware's own bytes are measured at
        # N = 256 (they differ between avr-gcc releases).
        target = ATMEGA328P
        flash = target.flash[1] - target.flash[0]
        with tempfile.TemporaryDirectory(prefix="limit-") as folder:
            self.write(folder, "spwm_256.h",
                       header_of("spwm_256", program_output(256)).decode())
            firmware = ReadBack(folder, "spwm_256")
            run(firmware.avr_command(target), folder)
            sizes = run([tool("avr-size"), "-A", "fw.elf"], folder).decode()
            # Flash holds .text (the table with it) and .data's values.
            used = sum(int(size) for size in re.findall(
                r"^\.(?:text|data)\s+(\d+)", sizes, re.M))
        largest = flash - (used - 256)
        for n, message in ((largest, None),
                           (largest + 1, "fw.elf section `.text' will not fit "
                            "in region `text'"),
                           (32768, "size of array 'spwm_32768' is too large")):
            with self.subTest(n=n), \
                    tempfile.TemporaryDirectory(prefix="limit-") as folder:
                name = "spwm_%d" % n
                header = header_of(name, program_output(n))
                self.write(folder, name + ".h", header.decode())
                firmware = ReadBack(folder, name)
                if message is None:
                    self.assertEqual(target.read_back(firmware, target),
                                     b"B\n" + b"".join(
                                         b"%d\n" % v for v in values(n))
                                     + b"E\n")
                    continue
                proc = subprocess.run(firmware.avr_command(target),
                                      cwd=folder, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT)
                self.assertNotEqual(proc.returncode, 0,
                                    "%d values built" % n)
                self.assertIn(message.encode(), proc.stdout)

    def test_largest_table_on_the_stm8(self):
        # The guide's pwm.c with its sdcc command for the STM8, whose
        # 32 KiB of flash end at 0xFFFF.  Past the flash sdcc gives no
        # message: status 0, not a word written, a CODE area whose start
        # plus size passes 0x10000 and an image with bytes from 0x10000
        # on.  By the guide's rule (that sum must not pass 0x10000) the
        # largest table fits: whole in flash with the model's values, in an
        # image that holds nothing outside 0x8000-0xFFFF.  The bytes beside
        # the table are measured at N = 256 (they differ between sdcc
        # releases).
        target = STM8
        flash_start, flash_end = target.flash
        with tempfile.TemporaryDirectory(prefix="stm8-") as folder:
            build = self.guide_pwm_c_for(folder, COUNT)
            beside = build.code_end(target.guide(build, target)) - COUNT
        largest = flash_end - beside
        for n in (largest, largest + 1):
            with self.subTest(n=n), \
                    tempfile.TemporaryDirectory(prefix="stm8-") as folder:
                build = self.guide_pwm_c_for(folder, n)
                if n == largest:
                    end = build.code_end(target.guide(build, target))
                    self.assertLessEqual(end, flash_end)
                else:
                    end = build.code_end(build.sdcc_layout(target.command))
                    self.assertGreater(end, flash_end)
                self.assertEqual(build.said, b"")
                image = intel_hex(build.path("pwm.ihx"))
                outside = [address for address in image
                           if not flash_start <= address < flash_end]
                if n == largest:
                    self.assertEqual(outside, [])
                else:
                    self.assertGreaterEqual(min(outside), flash_end)

    def guide_pwm_c_for(self, folder, n):
        """The guide's pwm.c in `folder` with the header of its table,
        spwm_256, made of the program's output for n values; returns its
        GuideBuild."""
        self.write(folder, NAME + ".h",
                   header_of(NAME, program_output(n)).decode())
        self.write(folder, "pwm.c", pwm_c(options.guide))
        return GuideBuild(self, options.guide, folder, NAME, n)

    def test_header_bytes(self):
        # The whole header, byte for byte, against the model's (its fixed
        # text written out and the table's lines from the model's values),
        # from the program's output with LF and with CR LF line ends.  At
        # N = 21 and 41 the program's closing brace stands alone on its
        # line; without a name the table is spwm_table_N; 65535 values are
        # the most spwm_header takes.
        for n, name, called in ((1, "t", "t"), (21, "Table_1", "Table_1"),
                                (41, None, "spwm_table_41"),
                                (256, NAME, NAME),
                                (65535, None, "spwm_table_65535")):
            for crlf in (False, True):
                with self.subTest(n=n, name=name, crlf=crlf):
                    self.assert_header(make_header(name,
                                                   program_output(n, crlf)),
                                       firmware_header(called, n))

    def test_names_build_on_every_target(self):
        # The header of every name spwm_header takes, plain or tricky, all
        # included in one file, builds with every compiler without a
        # warning, in C and C++; on the host each table reads back the
        # model's values.  N = 21 ends its table with a lone brace.
        n = 21
        names = PLAIN_NAMES + TRICKY_NAMES
        self.assertEqual(len({name.upper() for name in names}), len(names))
        output = program_output(n)
        with tempfile.TemporaryDirectory(prefix="names-") as folder:
            for name in names:
                self.write(folder, "name_%s.h" % name,
                           header_of(name, output).decode())
            for label, command, host, includes in NAME_BUILDS:
                with self.subTest(compiler=label):
                    self.write(folder, "names.c",
                               names_source(names, host, includes))
                    warnings = [] if command[0] == "sdcc" else \
                        WARNINGS + ["-pedantic"]
                    build = [tool(command[0])] + command[1:] + warnings
                    if not host:
                        run(build + ["-c", "names.c"], folder)
                        continue
                    run(build + ["-o", "names", "names.c"], folder)
                    line = b"".join(b"%d," % v for v in values(n)) + b"\n"
                    self.assertEqual(
                        run([os.path.join(folder, "names")], folder),
                        line * len(names))

    def test_two_headers_in_one_file(self):
        # Two tables, each with a header of its own, in one source file:
        # both are defined, so each header has its own include guard.
        with tempfile.TemporaryDirectory(prefix="two-headers-") as folder:
            for name, n in (("fine", 41), ("coarse", 8)):
                header = header_of(name, program_output(n))
                self.write(folder, name + ".h", header.decode())
            self.write(folder, "main.c", '#include <stdio.h>\n'
                       '#include "fine.h"\n#include "coarse.h"\n'
                       "int main(void)\n{\n"
                       '    printf("%d %d %d %d\\n", FINE_LENGTH, FINE_AT(40),'
                       " COARSE_LENGTH, COARSE_AT(1));\n"
                       "    return 0;\n}\n")
            run([tool("gcc"), "-std=c99", "-Wall", "-Werror", "-o", "two",
                 "main.c"], folder)
            self.assertEqual(run([os.path.join(folder, "two")], folder),
                             b"41 %d 8 %d\n" % (value(41, 40), value(8, 1)))

    def test_two_files_in_c_and_cxx(self):
        # A project of two files on every target, in C and in C++ (sdcc
        # compiles C only), linked.  From the header: one file includes it
        # and so defines the table, the other defines SPWM_256_EXTERN before
        # it includes it and reads the table.  Typed by hand from the
        # guide's declarations, the Windows user's text or the manual page:
        # one file holds the table, the other declares it with its extern
        # line.  On the host the program runs and prints two values.  In C++
        # a const table defined without an extern declaration before it is
        # local to its file, and the second file's reference fails.
        body = table_text(COUNT)
        routes = [("header", None)] + [(source, declarations(path)) for
                                       source, path in declaration_sources()]
        for route, rows in routes:
            for build in TWO_FILE_BUILDS:
                with self.subTest(route=route, build=build.name), \
                        tempfile.TemporaryDirectory(prefix="two-files-") as folder:
                    if rows is None:
                        self.write(folder, NAME + ".h",
                                   header_of(NAME, program_output(COUNT))
                                   .decode())
                        table = '#include "%s.h"\n' % NAME
                        above = ["#define %s_EXTERN" % NAME.upper(),
                                 '#include "%s.h"' % NAME]
                        read = "%s_AT(%%d)" % NAME.upper()
                    else:
                        target = [key for key in rows
                                  if all(word in key for word in build.row)]
                        self.assertEqual(len(target), 1,
                                         (build.row, list(rows)))
                        declaration, lines, _ = rows[target[0]]
                        table = typed_by_hand(body, COUNT, declaration, lines)
                        above = ["#include <stdint.h>"] + build.includes + \
                            [line for line in lines
                             if line.startswith("extern ")]
                        read = build.read % NAME
                    self.write(folder, "table.c", table)
                    self.write(folder, "main.c", "\n".join(
                        above + reading_main(build.host, read)) + "\n")
                    build_two_files(build, folder)
                    if build.host:
                        self.assertEqual(
                            run([os.path.join(folder, "two")], folder),
                            b"%d %d\n" % (value(COUNT, 1),
                                          value(COUNT, COUNT - 1)))

    def test_header_in_two_files_does_not_link(self):
        # Included without SPWM_256_EXTERN in two files, the header defines
        # the table twice: on every target a link error, not a second copy
        # in flash.
        for build in TWO_FILE_BUILDS:
            with self.subTest(build=build.name), \
                    tempfile.TemporaryDirectory(prefix="twice-") as folder:
                self.write(folder, NAME + ".h",
                           header_of(NAME, program_output(COUNT)).decode())
                self.write(folder, "table.c", '#include "%s.h"\n' % NAME)
                self.write(folder, "main.c", "\n".join(
                    ['#include "%s.h"' % NAME] + reading_main(
                        build.host, "%s_AT(%%d)" % NAME.upper())) + "\n")
                with self.assertRaises(AssertionError) as failed:
                    build_two_files(build, folder)
                self.assertIn(build.duplicate % NAME, str(failed.exception))

# The far-flash firmware (firmware/far_tables.h): three tables of 30000
# values, some 90 KB, in an ATmega2560's 256 KiB of flash, so that one of
# them lies across 0x10000, the first address that a 16-bit address (and
# lpm, which takes one) does not reach.
FAR_TABLES = ("spwm_first", "spwm_second", "spwm_third")
FAR_COUNT = 30000
FAR_TARGET = ATMEGA2560
NEAR_END = 0x10000
# The AVR's instructions that load a byte from memory: from flash (lpm,
# elpm) and from the data space (ld, ldd, lds).
AVR_LOADS = ("lpm", "elpm", "ld", "ldd", "lds")



class FarFlashTest(FirmwareCase):
    """The header's reader on AVR chips with more than 64 KiB of flash,
    where a table may lie past the reach of a 16-bit address: read back
    wherever the table lies, with the far read there and the short one on
    the smaller chips."""

    def test_tables_across_64_kib_on_the_atmega2560(self):
        # Three headers of 30000 values each in one firmware for the
        # ATmega2560: the linker puts one table across 0x10000 and the
        # other two below it (which one where differs between avr-gcc
        # releases; avr-nm tells).  Every value of the table across, and
        # of one below, read in simavr through its header's reader, must
        # be the model's.
        output = program_output(FAR_COUNT)
        with tempfile.TemporaryDirectory(prefix="far-") as folder:
            for name in FAR_TABLES:
                self.write(folder, name + ".h",
                           header_of(name, output).decode())
            places = self.far_build(folder, FAR_TABLES[0])
            across = [name for name, (start, end) in places.items()
                      if start < NEAR_END < end]
            below = [name for name, (start, end) in places.items()
                     if end <= NEAR_END]
            self.assertEqual((len(across), len(below)), (1, 2), places)
            for where, name in (("across 0x10000", across[0]),
                                ("below 0x10000", below[0])):
                with self.subTest(table=where):
                    # The same layout in the build that reads it.
                    self.assertEqual(self.far_build(folder, name), places)
                    self.assert_values_sent(
                        sent_on_avr(folder, "fw.elf", FAR_TARGET.mcu),
                        FAR_COUNT)

    def far_build(self, folder, name):
        """Builds the read-back firmware of the far tables, whose headers
        are in `folder`, reading the table `name`; returns where each table
        lies, {name: (start, end)} by avr-nm, each whole in flash."""
        firmware = ReadBack(folder, name, tables="far_tables.h")
        run(firmware.avr_command(FAR_TARGET), folder)
        symbols = avr_symbols(folder, "fw.elf")
        places = {}
        for table in FAR_TABLES:
            self.assertIn(table, symbols)
            start, size = symbols[table]
            self.assertEqual(size, FAR_COUNT, table)
            self.assertLessEqual(start + size, FAR_TARGET.flash[1],
                                 "%s is not in flash" % table)
            places[table] = (start, start + size)
        return places
    def assert_values_sent(self, sent, n):
        """`sent` is "B", the model's n values, one a line, and "E", byte
        for byte; where values differ, the failure says how many, and the
        first of them."""
        model = values(n)
        lines = sent.split(b"\n")
        if lines[:1] == [b"B"] and lines[-2:] == [b"E", b""] \
                and len(lines) == n + 3:
            wrong = [i for i, line in enumerate(lines[1:-2])
                     if line != b"%d" % model[i]]
            if wrong:
                self.fail("%d of the %d values differ from the model's, the "
                          "first at index %d: %s where the model has %d"
                          % (len(wrong), n, wrong[0],
                             lines[1 + wrong[0]].decode(errors="replace"),
                             model[wrong[0]]))
        self.assertEqual(sent, b"B\n" + b"".join(b"%d\n" % v for v in model)
                         + b"E\n")

    def test_read_by_the_size_of_flash(self):
        # One value read through the reader, compiled for AVR chips of
        # each size of flash and taken apart: its one load from memory is,
        # up to 64 KiB, the short read, lpm, which takes a 16-bit address;
        # past 64 KiB the far read, elpm, which takes RAMPZ's byte above
        # it.  (Not ld, which would read RAM.)
        with tempfile.TemporaryDirectory(prefix="read-") as folder:
            self.write(folder, NAME + ".h",
                       header_of(NAME, program_output(COUNT)).decode())
            self.write(folder, "read.c",
                       "#define %s_EXTERN\n" % NAME.upper()
                       + '#include "%s.h"\n' % NAME
                       + "uint8_t read_value(uint16_t i);\n"
                       "uint8_t read_value(uint16_t i)\n{\n"
                       "    return %s_AT(i);\n}\n" % NAME.upper())
            for mcu, flash_kib, read in (("attiny13", 1, "lpm"),
                                         ("atmega328p", 32, "lpm"),
                                         ("atmega644p", 64, "lpm"),
                                         ("atmega1284p", 128, "elpm"),
                                         ("atmega2560", 256, "elpm")):
                with self.subTest(mcu=mcu, flash_kib=flash_kib):
                    mnemonics = avr_mnemonics(folder, "read.c", mcu)
                    self.assertEqual([m for m in mnemonics if m in AVR_LOADS],
                                     [read], mnemonics)



def reading_main(host, read):
    """The lines of a main that reads values 1 and COUNT - 1 with `read`,
    a format with %d for the index: on the host printing them, elsewhere
    into a volatile byte."""
    if host:
        return ["#include <stdio.h>", "int main(void)", "{",
                '    printf("%%d %%d\\n", %s, %s);'
                % (read % 1, read % (COUNT - 1)),
                "    return 0;", "}"]
    return ["volatile uint8_t sink;", "int main(void)", "{",
            "    sink = %s;" % (read % 1),
            "    sink = %s;" % (read % (COUNT - 1)),
            "    for (;;) {", "    }", "}"]


class RefusalTest(FirmwareCase):
    """What spwm_header refuses, natively and under Wine: status 1, its one
    line on standard error, and not a byte of header, so that a broken
    header never lands in a file.  The inputs are the program's own output
    where it makes them."""

    def test_refuses_what_makes_no_header(self):
        # Each input that makes no header, with its line: the program's
        # output cut short, edited or for a count without a header, and
        # inputs that hold no table.
        output = program_output(COUNT)
        crlf_output = program_output(COUNT, crlf=True)
        lines = output.split(b"\n")
        at_250 = list(values(COUNT)).index(250)

        def cut_after(text):
            """The values that `text`, cut short, holds whole: those with a
            comma after them."""
            return text[text.index(b"={") + 2:].count(b",")

        cases = [
            ("cut short", output[:300], "the input ends inside the table, "
             "after %d of its 256 values" % cut_after(output[:300])),
            ("cut short, CR LF", crlf_output[:300], "the input ends inside "
             "the table, after %d of its 256 values"
             % cut_after(crlf_output[:300])),
            ("cut in the opening", output[:output.index(b"]")],
             "the input ends in the table's opening"),
            ("empty", b"", "no table in the input"),
            ("prompts alone", program_output_of(b"x\n"),
             "no table in the input"),
            ("no table", b"8\nsin 8\n", "no table in the input"),
            ("count 0", program_output(0),
             "a table of 0 values makes no C array"),
            ("count -5", program_output(-5),
             "a table of -5 values makes no C array"),
            ("count -2147483648", program_output(-2147483648),
             "a table of -2147483648 values makes no C array"),
            ("count 65536", program_output(65536), "a table of 65536 values "
             "is more than the 65535 that spwm_header takes"),
            ("count 2147483647", b"sin[2147483647]={0,}\n", "a table of "
             "2147483647 values is more than the 65535 that spwm_header "
             "takes"),
            ("a line of values fewer", b"\n".join(lines[:2] + lines[3:]),
             "the table says 256 values but holds 236"),
            ("a line of values more", b"\n".join(lines[:3] + lines[2:]),
             "the table says 256 values but holds 276"),
            ("a value above 250", output.replace(b",250,", b",251,", 1),
             "the value at index %d is not a number from 0 to 250: '251'"
             % at_250),
            ("two tables", program_output_of(b"8 3\n"), "a second table in "
             "the input: spwm_header makes one header of one table"),
        ]
        for case, stdin, line in cases:
            with self.subTest(case=case):
                self.assert_refused(make_header(NAME, stdin),
                                    "spwm_header: " + line)

    def test_refuses_names(self):
        # Every name refused, each with its line, whatever the input holds.
        output = program_output(COUNT)
        for name, line in REFUSED_NAMES:
            with self.subTest(name=name):
                self.assert_refused(make_header(name, output),
                                    "spwm_header: " + line)

    def test_refuses_what_the_toolchains_take(self):
        # Each name some toolchain takes: one line saying how, naming it.
        output = program_output(COUNT)
        for name in TAKEN_NAMES:
            with self.subTest(name=name):
                proc = make_header(name, output)
                self.assertEqual((proc.returncode, proc.stdout), (1, b""))
                said = proc.stderr.decode("ascii")
                self.assertRegex(said, r"\Aspwm_header: [^\r\n]+%s\Z"
                                 % re.escape(line_ends(b"\n").decode()))
                match = TAKEN_LINE.fullmatch(
                    said[len("spwm_header: "):].rstrip("\r\n"))
                self.assertIsNotNone(match, said)
                self.assertEqual(match.group(1), name)

    def test_usage(self):
        # Two names: refused with the usage, whatever the input.
        proc = subprocess.run(header_maker(NAME, "t"),
                              input=program_output(COUNT),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assert_refused(proc, "spwm_header: more than one name (usage: "
                                  "spwm_header [NAME] [-o FILE])")


class GuideCommandTest(FirmwareCase):
    """The guide's header command, as it stands there, with the programs'
    paths of this build."""

    def test_guide_header_command(self):
        # Run in a scratch folder, the command makes the model's header for
        # its count and name, in the file it names after the table.
        command = guide_line(options.guide,
                             r"echo \d+ \| " + re.escape(GUIDE_PROGRAM))
        match = re.fullmatch(r"echo (\d+) \| %s \| %s (\w+) -o (\S+)"
                             % (re.escape(GUIDE_PROGRAM),
                                re.escape(GUIDE_HEADER_MAKER)), command)
        self.assertIsNotNone(match, command)
        n, name, header = int(match.group(1)), match.group(2), match.group(3)
        self.assertEqual(header, name + ".h")
        for path, program in ((GUIDE_PROGRAM, options.program),
                              (GUIDE_HEADER_MAKER, options.header_maker)):
            command = command.replace(
                path, shlex.quote(os.path.abspath(program)))
        with tempfile.TemporaryDirectory(prefix="guide-") as folder:
            run(["sh", "-c", command], folder)
            with open(os.path.join(folder, header), "rb") as f:
                self.assertEqual(f.read().decode("latin-1"),
                                 firmware_header(name, n).decode("latin-1"))


class WindowsHeaderTest(FirmwareCase):
    """spwm_header.exe under Wine, on the Windows build's own CR LF output,
    and the command a Windows user types in cmd.exe beside the exes."""

    def setUp(self):
        """Runs only for the Windows build."""
        if not options.emulator:
            self.skipTest("needs the Windows build and its emulator")

    def test_header_from_the_windows_build(self):
        # The model's header, with the CR LF line ends that the C runtime's
        # text mode writes; the same bytes as a Linux run's otherwise.
        for n, name, called in ((256, NAME, NAME),
                                (41, None, "spwm_table_41"), (1, "t", "t"),
                                (65535, None, "spwm_table_65535")):
            with self.subTest(n=n):
                output = program_output(n)
                self.assertIn(b"}\r\n", output)
                self.assert_header(make_header(name, output),
                                   firmware_header(called, n))

    def test_windows_users_command(self):
        # The command from the zip's README.txt, run by cmd.exe in a folder
        # that holds the two exes, as a Windows user runs it there.
        commands = guide_lines(options.windows_readme,
                               r" +echo \d+ \| spwm_table\.exe \| "
                               r"spwm_header\.exe ")
        self.assertEqual(len(commands), 1, commands)
        match = re.fullmatch(r"echo (\d+) \| spwm_table\.exe \| "
                             r"spwm_header\.exe (\w+) -o (\S+)", commands[0])
        self.assertIsNotNone(match, commands[0])
        n, name, header = int(match.group(1)), match.group(2), match.group(3)
        self.assertEqual(header, name + ".h")
        with tempfile.TemporaryDirectory(prefix="cmd-") as folder:
            for program in (options.program, options.header_maker):
                shutil.copy(program, folder)
            proc = subprocess.run(options.emulator + ["cmd.exe", "/c",
                                                   commands[0]],
                                  cwd=folder, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
            self.assertEqual(proc.returncode, 0, proc.stdout)
            with open(os.path.join(folder, header), "rb") as f:
                self.assertEqual(
                    f.read().decode("latin-1"),
                    firmware_header(name, n).replace(b"\n", b"\r\n")
                    .decode("latin-1"))


def main():
    parser = argparse.ArgumentParser()
    add_program_options(parser)
    parser.add_argument("--header-maker", required=True,
                        help="spwm_header, run as the program is")
    parser.add_argument("--guide", required=True,
                        help="the firmware guide, docs/firmware.md")
    parser.add_argument("--windows-readme", required=True,
                        help="the text for Windows users, as in the zip")
    parser.add_argument("--manual-page", required=True,
                        help="spwm_table's manual page, as groff source")

    run_suite(parser)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The README's way into firmware, as it stands there: the header command,
the compile command for each target, and the per-target declarations that
a user types by hand (in the README and in the zip's text).  Each is built
with the firmware compilers themselves (avr-gcc for an ATmega328P and an
ATtiny13, sdcc for the 8051 and the STM8, clang for a Cortex-M3) and with
the host's C and C++ compilers, and as a project of two files in C and in
C++.  The table must land in flash (never in RAM data), and its bytes, read
back out of the object or image, must be the table's values; a firmware
that reads every value through the header's reader runs on a simulator of
each target and must send them all.  The header script must refuse, with
no output, what makes no header.  A missing compiler or simulator fails."""
import argparse
import glob
import itertools
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from support import PROMPT, add_program_options, run, run_suite
from support import table, value

ARGS = None
# The program and the script as the README names them.
README_PROGRAM = "./build/release/spwm_table"
README_SCRIPT = "share/firmware_header.awk"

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


def readme():
    with open(ARGS.readme, encoding="utf-8") as f:
        return f.read()


def readme_line(pattern):
    """The one README line that matches `pattern` at its start."""
    lines = [line.strip() for line in readme().splitlines()
             if re.match(pattern, line)]
    if len(lines) != 1:
        raise AssertionError("the README holds %d lines like %r"
                             % (len(lines), pattern))
    return lines[0]


def readme_declarations():
    """The README's table of declarations: for each target the lines above
    the declaration (the #include lines, then the extern line), the
    declaration and the read of value i."""
    rows = {}
    for line in readme().splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) == 3 and "= {...};" in cells[1]:
            spans = re.findall(r"`([^`]*)`", cells[1])
            declaration = [span for span in spans if "= {...};" in span][0]
            # uint8_t comes from <stdint.h>, which the steps add.
            above = (["#include <stdint.h>"] if "uint8_t" in declaration
                     else []) + \
                [span for span in spans if span.startswith("#include")] + \
                [span for span in spans if span.startswith("extern ")]
            read = re.match(r"`([^`]*)`", cells[2]).group(1)
            rows[cells[0]] = (declaration, above, read)
    return rows


def windows_declarations():
    """The same from the Windows user's text: each target's paragraph, then
    the lines that replace the table's opening (the #include lines, any
    other line above the declaration, and the declaration up to its brace),
    then the read of value i."""
    with open(ARGS.windows_readme, encoding="ascii") as f:
        text = f.read()
    rows = {}
    for match in re.finditer(r"^   (\S[^\n]*)\n(?:   \S[^\n]*\n)*\n"
                             r"((?:       #include <[^>]+>\n)*"
                             r"(?:       (?!const )\S[^\n]*\n)*)"
                             r"       (const [^\n]*\{)\n\n"
                             r"   and value i is (\S+?)[.;]", text, re.M):
        target, includes, declaration, read = match.groups()
        rows[target] = (declaration,
                        [line.strip() for line in includes.splitlines()], read)
    return rows


def tool(name):
    """The path of a compiler or tool; its absence fails the test."""
    path = shutil.which(name)
    if path is None:
        raise AssertionError("%s is not installed (scripts/install-deps)"
                             % name)
    return path


def simulator(*names):
    """The first of `names` that is installed: ucsim's simulators are s51
    and sstm8 on Debian 12, ucsim_51 and ucsim_stm8 on Debian 13."""
    for name in names:
        path = shutil.which(name)
        if path is not None:
            return path
    raise AssertionError("none of %s is installed (scripts/install-deps)"
                         % ", ".join(names))


def llvm_tool(name):
    """An LLVM tool by its unversioned name, or else the newest versioned one
    on PATH (llvm-readelf-19 before llvm-readelf-14)."""
    path = shutil.which(name)
    if path is not None:
        return path
    versions = []
    for folder in os.environ.get("PATH", os.defpath).split(os.pathsep):
        for found in glob.glob(os.path.join(folder, name + "-[0-9]*")):
            suffix = found.rsplit("-", 1)[1]
            if suffix.isdigit() and os.access(found, os.X_OK):
                versions.append((int(suffix), found))
    if not versions:
        raise AssertionError("%s is not installed (scripts/install-deps)"
                             % name)
    return max(versions)[1]


def header_script():
    """The header script, where the README names it, in the source tree."""
    return os.path.join(os.path.dirname(os.path.abspath(ARGS.readme)),
                        README_SCRIPT)


def run_header_script(name, output):
    """Runs the header script with `name` on the program `output`; returns
    the finished process, its standard output and error apart."""
    return subprocess.run([tool("awk"), "-v", "name=" + name, "-f",
                           header_script()], input=output,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def header_of(name, output):
    """The header the script makes of `output` for the table `name`."""
    proc = run_header_script(name, output)
    if proc.returncode != 0:
        raise AssertionError("the header script failed: %s"
                             % proc.stderr.decode(errors="replace"))
    return proc.stdout


def program_output(n, crlf=False):
    """The program's output for the count n; with CR LF as the Windows build
    writes it."""
    out = subprocess.run(ARGS.emulator + [ARGS.program], input=b"%d\n" % n,
                         check=True, stdout=subprocess.PIPE).stdout
    return out.replace(b"\n", b"\r\n") if crlf else out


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


class Firmware:
    """Builds `pwm.c` in a folder with the README's command for each target
    and reads back where the table `name` landed."""

    def __init__(self, test, folder, name, n):
        self.test, self.folder, self.name, self.n = test, folder, name, n

    def command(self, prefix):
        """The README's compile command that starts with `prefix`."""
        return readme_line(r"\s*" + re.escape(prefix)).split()

    def avr(self, mcu):
        command = self.command("avr-gcc ")
        command[0] = tool("avr-gcc")
        command = [re.sub(r"^-mmcu=.*", "-mmcu=" + mcu, part)
                   for part in command]
        run(command, self.folder)
        sections = run([tool("avr-size"), "-A", "pwm.elf"], self.folder)
        data = re.search(rb"^\.data\s+(\d+)", sections, re.M)
        self.test.assertEqual(int(data.group(1)) if data else 0, 0,
                              "%s: table in RAM\n%s" % (mcu, sections.decode()))
        symbols = run([tool("avr-nm"), "pwm.elf"], self.folder).decode()
        found = re.search(r"^([0-9a-f]+) \w %s$" % self.name, symbols, re.M)
        self.test.assertIsNotNone(found, symbols)
        # Data addresses start at 0x800000 in avr-gcc's ELF files.
        self.test.assertLess(int(found.group(1), 16), 0x800000,
                             "%s: %s is not in flash" % (mcu, self.name))
        # The bytes as the object file holds them for flash.
        compile_only = [part for part in command if part not in ("-o", "pwm.elf")]
        run(compile_only + ["-c", "-o", "pwm.o"], self.folder)
        run([tool("avr-objcopy"), "-O", "binary", "-j", ".progmem.data",
             "pwm.o", "table.bin"], self.folder)
        self.assert_bytes("table.bin")

    def sdcc_layout(self, prefix):
        """Builds pwm.c with the README's sdcc command that starts with
        `prefix`; returns the linker map."""
        command = self.command(prefix)
        command[0] = tool("sdcc")
        run(command, self.folder)
        with open(os.path.join(self.folder, "pwm.map")) as f:
            return f.read()

    def mcs51(self):
        layout = self.sdcc_layout("sdcc -mmcs51 ")
        # The symbol's line: C: for code memory, then its address.
        found = re.search(r"^(\w):\s+([0-9A-F]+)\s+_%s\b" % self.name,
                          layout, re.M)
        self.test.assertIsNotNone(found, layout)
        self.test.assertEqual(found.group(1), "C",
                              "%s is not in code memory" % self.name)
        area = re.search(r"^CONST\s+([0-9A-F]+)\s+([0-9A-F]+) =.*CODE\)$",
                         layout, re.M)
        self.test.assertIsNotNone(area, "no CONST area in CODE")
        address = int(found.group(2), 16)
        self.assert_inside(address, area)
        self.assert_image(self.intel_hex("pwm.ihx"), address)

    def stm8(self):
        layout = self.sdcc_layout("sdcc -mstm8 ")
        found = re.search(r"^\s+([0-9A-F]+)\s+_%s\b" % self.name, layout,
                          re.M)
        self.test.assertIsNotNone(found, layout)
        area = re.search(r"^CONST\s+([0-9A-F]+)\s+([0-9A-F]+) =", layout,
                         re.M)
        self.test.assertIsNotNone(area, "no CONST area")
        # The STM8's flash starts at 0x8000; RAM and registers lie below.
        self.test.assertGreaterEqual(int(area.group(1), 16), 0x8000,
                                     "the CONST area is not in flash")
        address = int(found.group(1), 16)
        self.assert_inside(address, area)
        self.assert_image(self.intel_hex("pwm.ihx"), address)

    def keil_stand_in(self):
        """Keil C51 cannot run here: the host compiler stands in, with its
        memory type code defined away, to check that the declaration as
        typed builds and holds the values (pwm.c printed, not stored)."""
        with open(os.path.join(self.folder, "pwm.c")) as f:
            text = f.read()
        table = text[:text.index("volatile uint8_t spwm_sink;")]
        self.test.assertNotIn("stdint", table)
        self.test.assertEqual(table.count(" code %s[" % self.name), 2, table[:200])
        with open(os.path.join(self.folder, "host.c"), "w") as f:
            f.write("#include <stdio.h>\n" + table + "int main(void)\n{\n"
                    "    for (int i = 0; i < %d; ++i)\n"
                    '        printf("%%d\\n", %s[i]);\n'
                    "    return 0;\n}\n" % (self.n, self.name))
        self.host("c", (["-Dcode="],))

    def assert_inside(self, address, area):
        """The whole table at `address` lies in the linker map's `area`
        (a match of its start and size, in hexadecimal)."""
        start, size = int(area.group(1), 16), int(area.group(2), 16)
        self.test.assertTrue(start <= address and address + self.n <= start + size,
                             "the table at 0x%X is not in the CONST area "
                             "0x%X-0x%X" % (address, start, start + size))

    def cortex_m(self):
        command = self.command("clang --target=thumbv7m-none-eabi")
        command[0] = tool("clang")
        run(command, self.folder)
        sections = run([llvm_tool("llvm-readelf"), "-s", "pwm.o"], self.folder)
        found = re.search(rb"OBJECT\s+GLOBAL\s+DEFAULT\s+(\d+) %s$"
                          % self.name.encode(), sections, re.M)
        self.test.assertIsNotNone(found, sections.decode())
        headers = run([llvm_tool("llvm-readelf"), "-S", "pwm.o"], self.folder)
        section = re.search(rb"\[\s*%s\] (\S+)" % found.group(1),
                            headers).group(1).decode()
        self.test.assertTrue(section.startswith(".rodata"), section)
        run([llvm_tool("llvm-objcopy"), "-O", "binary", "-j", section, "pwm.o",
             "table.bin"], self.folder)
        self.assert_bytes("table.bin")

    def host(self, language, variants=([], ["-D__C51__", "-Dcode="])):
        """Builds and runs host.c on the host, as C99 or C++11 with each
        compiler, warnings as errors, once with each of the `variants` of
        extra arguments; it prints every value.  By default the second
        variant builds Keil C51's part of a header, with the host compiler
        standing in: Keil predefines __C51__, and its memory type code
        means nothing here."""
        compilers = {"c": ["gcc", "clang"], "c++": ["g++", "clang++"]}
        standard = {"c": "-std=c99", "c++": "-std=c++11"}
        for compiler, extra in itertools.product(compilers[language],
                                                 variants):
            run([tool(compiler), "-x", language, standard[language], "-Wall",
                 "-Wextra", "-Wpedantic", "-Werror"] + extra
                + ["-o", "host", "host.c"], self.folder)
            out = run([os.path.join(self.folder, "host")], self.folder)
            self.test.assertEqual(out, b"".join(b"%d\n" % v
                                                for v in values(self.n)))

    def intel_hex(self, name):
        """The memory image of an Intel HEX file, as {address: byte}."""
        image = {}
        with open(os.path.join(self.folder, name)) as f:
            for line in f:
                record = bytes.fromhex(line.strip()[1:])
                count, address, kind = record[0], \
                    int.from_bytes(record[1:3], "big"), record[3]
                if kind == 0:
                    for k, byte in enumerate(record[4:4 + count]):
                        image[address + k] = byte
        return image

    def assert_image(self, image, address):
        got = bytes(image.get(address + i, 0) for i in range(self.n))
        self.test.assertEqual(got, values(self.n))

    def assert_bytes(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            self.test.assertEqual(f.read(), values(self.n))


# The read-back firmware and each target's part of it.
FIRMWARE_FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                               "firmware")
# The longest a simulated run may take; each ends by itself in well under a
# second.
SIMULATION_SECONDS = 300


def simulate(command, folder, output=None):
    """Runs the simulator `command` in `folder` until the firmware halts it,
    with its standard input a pipe held open meanwhile (a simulator that
    reads commands there would stop at its end); returns what the firmware
    sent: the file `output`, or else the simulator's standard error."""
    proc = subprocess.Popen(command, cwd=folder, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        out, err = proc.communicate(timeout=SIMULATION_SECONDS)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise AssertionError("%s did not halt in %d s"
                             % (command[0], SIMULATION_SECONDS))
    if proc.returncode != 0:
        raise AssertionError("%s failed:\n%s" % (command, (out + err).decode(
            errors="replace")))
    if output is None:
        return err
    with open(os.path.join(folder, output), "rb") as f:
        return f.read()


class ReadBack:
    """Builds the read-back firmware for a header `name`.h in `folder` and
    runs it in each target's simulator; each run returns the bytes the
    firmware sent."""

    def __init__(self, folder, name):
        self.folder = folder
        upper = name.upper()
        os.replace(os.path.join(folder, name + ".h"),
                   os.path.join(folder, "table.h"))
        shutil.copy(os.path.join(FIRMWARE_FOLDER, "readback.c"), folder)
        self.defines = ["-DTABLE_AT=%s_AT" % upper,
                        "-DTABLE_LENGTH=%s_LENGTH" % upper]

    def port(self, target):
        shutil.copy(os.path.join(FIRMWARE_FOLDER, "port_%s.h" % target),
                    os.path.join(self.folder, "port.h"))

    def avr(self, source="readback.c"):
        self.port("avr")
        run([tool("avr-gcc"), "-mmcu=atmega328p", "-Os", "-std=c99", "-Wall",
             "-Wextra", "-Werror"] + self.defines + ["-o", "fw.elf", source],
            self.folder)
        # simavr shows what the UART sends on its standard error, a line at
        # a time in colour, each line feed as a dot.
        shown = simulate([tool("simavr"), "-m", "atmega328p", "-f",
                          "16000000", "fw.elf"], self.folder)
        return re.sub(rb"\x1b\[[0-9;]*m", b"", shown).replace(b".\n", b"\n")

    def cortex_m3(self):
        self.port("cortex_m3")
        run([tool("clang"), "--target=thumbv7m-none-eabi", "-mcpu=cortex-m3",
             "-Os", "-ffreestanding", "-nostdlib", "-std=c99", "-Wall",
             "-Wextra", "-Werror", "-fuse-ld=lld", "-Wl,-e,reset", "-Wl,-T,"
             + os.path.join(FIRMWARE_FOLDER, "cortex_m3.ld")] + self.defines
            + ["-o", "fw.elf", "readback.c"], self.folder)
        return simulate([tool("qemu-system-arm"), "-M", "lm3s6965evb",
                         "-nographic", "-monitor", "none", "-serial", "none",
                         "-chardev", "file,id=semihosting,path=out.txt",
                         "-semihosting-config",
                         "enable=on,target=native,chardev=semihosting",
                         "-kernel", "fw.elf"], self.folder, "out.txt")

    def mcs51(self):
        self.port("8051")
        run([tool("sdcc"), "-mmcs51", "--std-c99"] + self.defines
            + ["readback.c"], self.folder)
        return simulate([simulator("s51", "ucsim_51"), "-t", "8052", "-X",
                         "11.0592M", "-S", "out=out.txt", "-I",
                         "if=xram[0xffff]", "-G", "readback.ihx"],
                        self.folder, "out.txt")

    def stm8(self):
        self.port("stm8")
        run([tool("sdcc"), "-mstm8", "--std-c99"] + self.defines
            + ["readback.c"], self.folder)
        return simulate([simulator("sstm8", "ucsim_stm8"), "-t", "STM8S208",
                         "-S", "uart=1,out=out.txt", "-I", "if=rom[0x1700]",
                         "-G", "readback.ihx"], self.folder, "out.txt")


class FirmwareTest(unittest.TestCase):
    maxDiff = 2000

    def header_command(self):
        """The README's header command, and the count and name it takes."""
        command = readme_line(r"echo \d+ \| " + re.escape(README_PROGRAM))
        n = int(re.match(r"echo (\d+) ", command).group(1))
        name = re.search(r"-v name=(\w+)", command).group(1)
        header = re.search(r"> (\S+\.h)$", command).group(1)
        self.assertEqual(header, name + ".h")
        return command, n, name

    def make_header(self, folder, crlf=False):
        """Runs the README's header command in `folder` (on the Windows
        build's CR LF output with `crlf`); returns the count and name."""
        command, n, name = self.header_command()
        with open(os.path.join(folder, "output.txt"), "wb") as f:
            f.write(program_output(n, crlf))
        command = re.sub(r"^echo \d+ \| " + re.escape(README_PROGRAM),
                         "cat output.txt", command)
        command = command.replace(README_SCRIPT, header_script())
        subprocess.run(["sh", "-c", command], cwd=folder, check=True)
        return n, name

    def write(self, folder, name, text):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)

    def test_header_on_every_target(self):
        for crlf in (False, True):
            with self.subTest(output="CR LF" if crlf else "LF"), \
                    tempfile.TemporaryDirectory(prefix="firmware-") as folder:
                n, name = self.make_header(folder, crlf)
                upper = name.upper()
                main = FIRMWARE_MAIN % {"length": upper + "_LENGTH",
                                        "read": "%s_AT(i)" % upper}
                # Included twice: the guard must hold.
                self.write(folder, "pwm.c", '#include "%s.h"\n#include "%s.h"\n'
                           % (name, name) + main)
                self.write(folder, "host.c",
                           '#include <stdio.h>\n#include "%s.h"\n'
                           'int main(void)\n{\n'
                           '    for (int i = 0; i < %s_LENGTH; ++i)\n'
                           '        printf("%%d\\n", %s_AT(i));\n'
                           '    return 0;\n}\n' % (name, upper, upper))
                firmware = Firmware(self, folder, name, n)
                for target in ("atmega328p", "attiny13", "8051", "stm8",
                               "cortex-m3", "c", "c++"):
                    with self.subTest(target=target):
                        if target in ("atmega328p", "attiny13"):
                            firmware.avr(target)
                        elif target == "8051":
                            firmware.mcs51()
                        elif target == "stm8":
                            firmware.stm8()
                        elif target == "cortex-m3":
                            firmware.cortex_m()
                        else:
                            firmware.host(target)

    def test_declarations_typed_by_hand(self):
        # The declarations of the README's table and of the Windows user's
        # text, each filled in as the steps for Windows say, from the
        # Windows build's CR LF output.
        _, n, name = self.header_command()
        body = table_text(n)
        builds = {("Cortex-M",): "cortex-m3", ("AVR",): "atmega328p",
                  ("8051", "sdcc"): "8051", ("STM8",): "stm8",
                  ("Keil C51",): "keil"}
        for source, rows in (("README", readme_declarations()),
                             ("README.txt", windows_declarations())):
            self.assertEqual(len(rows), 5, (source, rows))
            for target, (declaration, includes, read) in rows.items():
                with self.subTest(source=source, target=target), \
                        tempfile.TemporaryDirectory(prefix="by-hand-") as folder:
                    self.write(folder, "pwm.c",
                               typed_by_hand(body, n, declaration, includes)
                               + FIRMWARE_MAIN % {"length": n,
                                                  "read": read.replace("[i]", "[(i)]")})
                    firmware = Firmware(self, folder, name, n)
                    build = [b for words, b in builds.items()
                             if all(word in target for word in words)]
                    self.assertEqual(len(build), 1, target)
                    {"cortex-m3": firmware.cortex_m, "8051": firmware.mcs51,
                     "stm8": firmware.stm8, "keil": firmware.keil_stand_in,
                     "atmega328p": lambda: firmware.avr("atmega328p")}[build[0]]()

    def test_values_read_back_on_simulated_targets(self):
        # Each target runs a firmware that reads every value of a header
        # through its reader and sends them out; they must be the model's,
        # all of them and no more.  N = 41 ends its table with a lone brace.
        # The STM8 simulator's UART sends one stray byte before the first.
        for target, n in (("avr", 256), ("avr", 41), ("cortex-m3", 256),
                          ("8051", 256), ("stm8", 256)):
            with self.subTest(target=target, n=n), \
                    tempfile.TemporaryDirectory(prefix="read-back-") as folder:
                name = "spwm_%d" % n
                header = header_of(name, program_output(n))
                self.write(folder, name + ".h", header.decode())
                firmware = ReadBack(folder, name)
                sent = {"avr": firmware.avr, "cortex-m3": firmware.cortex_m3,
                        "8051": firmware.mcs51, "stm8": firmware.stm8}[target]()
                expected = b"B\n" + b"".join(b"%d\n" % v for v in values(n)) \
                    + b"E\n"
                stray = 1 if target == "stm8" else 0
                self.assertLessEqual(len(sent) - len(expected), stray, sent[:40])
                self.assertEqual(sent[-len(expected):], expected)

    def test_header_from_the_windows_build(self):
        # The Windows build's own output, CR LF line ends and all, makes the
        # same header byte for byte as the model's LF text of a Linux run.
        if not ARGS.emulator:
            self.skipTest("needs the Windows build and its emulator")
        for n in (256, 41):
            with self.subTest(n=n), \
                    tempfile.TemporaryDirectory(prefix="windows-") as folder:
                windows_output = program_output(n)
                self.assertIn(b"}\r\n", windows_output)
                headers = [header_of("spwm_%d" % n, output)
                           for output in (windows_output,
                                          PROMPT + table(n) + PROMPT)]
                self.assertEqual(headers[0], headers[1])
                self.assertIn(b"#define SPWM_%d_LENGTH %d\n" % (n, n),
                              headers[0])

    def test_header_script_refuses_what_makes_no_header(self):
        # Each refusal: status 1, the script's one line on standard error,
        # and not a byte of header, so that a broken header never lands in
        # a file that make would then take as up to date.
        table = program_output(256)
        cases = [
            ("cut short", table[:300], "spwm_256",
             "no whole table in the input"),
            ("cut short, CR LF", program_output(256, crlf=True)[:300],
             "spwm_256", "no whole table in the input"),
            ("no table", b"8\nsin 8\n", "spwm_8", "no whole table in the input"),
            ("empty", b"", "spwm_8", "no whole table in the input"),
            ("count 0", program_output(0), "", "a table of 0 values cannot be an array"),
            ("count -5", program_output(-5), "t",
             "a table of -5 values cannot be an array"),
            ("not a C name", table, "1table", "'1table' is not a C name"),
            ("not a C name", table, "spwm-256", "'spwm-256' is not a C name"),
        ]
        reserved = "' is reserved in C or C++ or used by the header"
        for word in ("int", "const", "_Bool", "class", "namespace", "uint8_t",
                     "PROGMEM", "pgm_read_byte", "code"):
            cases.append(("reserved", table, word, "'" + word + reserved))
        for case, stdin, name, message in cases:
            with self.subTest(case=case, name=name):
                proc = run_header_script(name, stdin)
                self.assertEqual((proc.returncode, proc.stderr, proc.stdout),
                                 (1, b"firmware_header.awk: %s\n"
                                  % message.encode(), b""))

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
        # A project of two files: one defines the table (from the header, or
        # as typed by hand from the README or the Windows user's text), the
        # other declares it with the README's extern line and reads it.  It
        # must link as C and as C++ on every target; sdcc compiles C only.
        # In C++ a const table defined without an extern declaration before
        # it is local to its file, and the second file's reference fails.
        _, n, name = self.header_command()
        extern = re.search(r"`(extern const uint8_t %s\[%d\];)`"
                           % (name, n), readme()).group(1)
        body = table_text(n)
        routes = {"header": None, "README": readme_declarations(),
                  "README.txt": windows_declarations()}
        # Each build: the declarations' row it takes, whether it reads with
        # pgm_read_byte, and its compile-and-link command for C or C++.
        cortex_m = ["--target=thumbv7m-none-eabi", "-mcpu=cortex-m3",
                    "-ffreestanding", "-nostdlib", "-fuse-ld=lld",
                    "-Wl,-e,main"]
        builds = [
            ("host C", ("Cortex-M",), [tool("gcc"), "-x", "c", "-std=c99"]),
            ("host C++", ("Cortex-M",), [tool("g++"), "-x", "c++",
                                         "-std=c++11"]),
            ("Cortex-M C", ("Cortex-M",), [tool("clang"), "-x", "c",
                                           "-std=c99"] + cortex_m),
            ("Cortex-M C++", ("Cortex-M",), [tool("clang++"), "-x", "c++",
                                             "-std=c++17"] + cortex_m),
            ("AVR C", ("AVR",), [tool("avr-gcc"), "-mmcu=atmega328p", "-x",
                                 "c", "-std=c99"]),
            ("AVR C++", ("AVR",), [tool("avr-g++"), "-mmcu=atmega328p", "-x",
                                   "c++", "-std=c++17"]),
            ("8051", ("8051", "sdcc"), None),
            ("STM8", ("STM8",), None),
        ]
        for route, rows in routes.items():
            for build, row, compiler in builds:
                with self.subTest(route=route, build=build), \
                        tempfile.TemporaryDirectory(prefix="two-files-") as folder:
                    if rows is None:
                        self.make_header(folder)
                        table = '#include "%s.h"\n' % name
                    else:
                        target = [key for key in rows
                                  if all(word in key for word in row)]
                        self.assertEqual(len(target), 1, (row, list(rows)))
                        declaration, above, _ = rows[target[0]]
                        table = typed_by_hand(body, n, declaration, above)
                    self.write(folder, "table.c", table)
                    avr = row == ("AVR",)
                    read = ("pgm_read_byte(&%s[%%d])" if avr else "%s[%%d]") % name
                    main = ["#include <stdint.h>"]
                    if avr:
                        main.append("#include <avr/pgmspace.h>")
                    if build.startswith("host"):
                        main += ["#include <stdio.h>", extern,
                                 "int main(void)", "{",
                                 '    printf("%%d %%d\\n", %s, %s);'
                                 % (read % 1, read % (n - 1)),
                                 "    return 0;", "}"]
                    else:
                        main += [extern, "volatile uint8_t sink;",
                                 "int main(void)", "{",
                                 "    sink = %s;" % (read % 1),
                                 "    sink = %s;" % (read % (n - 1)),
                                 "    for (;;) {", "    }", "}"]
                    self.write(folder, "main.c", "\n".join(main) + "\n")
                    if compiler is None:
                        # sdcc: each file compiled, then linked.
                        port = "-mstm8" if row == ("STM8",) else "-mmcs51"
                        for source in ("table.c", "main.c"):
                            run([tool("sdcc"), port, "--std-c99", "-c", source],
                                folder)
                        run([tool("sdcc"), port, "main.rel", "table.rel"],
                            folder)
                        continue
                    run(compiler + ["-Wall", "-Wextra", "-Werror", "-o",
                                    "two", "main.c", "table.c"], folder)
                    if build.startswith("host"):
                        self.assertEqual(
                            run([os.path.join(folder, "two")], folder),
                            b"%d %d\n" % (value(n, 1), value(n, n - 1)))

    def test_header_in_two_files_does_not_link(self):
        # The header defines the table: included in a second file it must
        # be a link error, not a second copy in flash.  (A second file that
        # declares the table with the extern line is the two-file test's.)
        with tempfile.TemporaryDirectory(prefix="files-") as folder:
            n, name = self.make_header(folder)
            self.write(folder, "table.c", '#include "%s.h"\n' % name)
            self.write(folder, "main.c", '#include "%s.h"\nint main(void)\n'
                       "{\n    return %s_AT(0);\n}\n" % (name, name.upper()))
            twice = subprocess.run([tool("gcc"), "-o", "twice", "main.c",
                                    "table.c"], cwd=folder,
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
            self.assertNotEqual(twice.returncode, 0)
            self.assertIn(b"multiple definition of `%s'" % name.encode(),
                          twice.stdout)


def main():
    parser = argparse.ArgumentParser()
    add_program_options(parser)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--windows-readme", required=True,
                        help="the text for Windows users, as in the zip")

    run_suite(parser, lambda args: globals().update(ARGS=args))


if __name__ == "__main__":
    main()

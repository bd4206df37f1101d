"""The firmware targets the tests build the header for, one description
each: how the guide's pwm.c is compiled for it (by the guide's own compile
command) and where its table must land, and how the read-back firmware is
built and run on its simulator.  A description is data plus the functions
of its toolchain that it names; a new chip of a known toolchain is one more
description.

Beside them: the tools the tests find on PATH, the Intel HEX reader, the
simulator runner, and the builds of a project of two files.
"""
import collections
import glob
import itertools
import os
import re
import shutil
import subprocess
import tempfile

from support import run, value

from firmware_lib.guides import guide_line

# The read-back firmware and each target's part of it.
FIRMWARE_FOLDER = os.path.join(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "firmware")
# The longest a simulated run may take; each ends by itself in well under a
# second.
SIMULATION_SECONDS = 300

# The RISC-V build: RV32IMAC with picolibc, linked by the firmware's own
# script for QEMU's virt board (flash at 0x20000000, RAM at 0x80000000).
RISCV_FLAGS = ["-march=rv32imac", "-mabi=ilp32", "-specs=picolibc.specs"]
RISCV_LINKER_SCRIPT = os.path.join(FIRMWARE_FOLDER, "riscv_virt.ld")
# The virt board's first flash bank, where the firmware runs from: QEMU
# takes a flash image of exactly this size.
RISCV_FLASH_BYTES = 32 * 1024 * 1024
# The Cortex-M3 build, freestanding, for clang.
CORTEX_M3_FLAGS = ["--target=thumbv7m-none-eabi", "-mcpu=cortex-m3",
                   "-ffreestanding"]
# Warnings as errors, for every build but sdcc's.
WARNINGS = ["-Wall", "-Wextra", "-Werror"]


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


def values(n):
    """The table's values, by the model."""
    return bytes(value(n, i) for i in range(n))


def intel_hex(path):
    """The memory image of the Intel HEX file at `path`, as {address:
    byte}: data records at their address plus the upper 16 bits that the
    last extended linear address record gave (sdcc writes one for code past
    0xFFFF)."""
    image = {}
    upper = 0
    with open(path) as f:
        for line in f:
            record = bytes.fromhex(line.strip()[1:])
            count, address, kind = record[0], \
                int.from_bytes(record[1:3], "big"), record[3]
            if kind == 0:
                for k, byte in enumerate(record[4:4 + count]):
                    image[upper + address + k] = byte
            elif kind == 4:
                upper = int.from_bytes(record[4:6], "big") << 16
            elif kind != 1:
                raise AssertionError("%s: a record of kind %d" % (path, kind))
    return image


def riscv_flash_image(folder, elf, image):
    """Writes the flash bank's image of the firmware `elf` in `folder` to
    `image`: its bytes from the start of flash, then erased flash (0xFF)
    up to the bank's size.  Returns the bytes."""
    run([tool("riscv64-unknown-elf-objcopy"), "-O", "binary", elf, image],
        folder)
    path = os.path.join(folder, image)
    with open(path, "rb") as f:
        content = f.read()
    if len(content) > RISCV_FLASH_BYTES:
        raise AssertionError("%s: %d bytes do not fit in the flash bank"
                             % (elf, len(content)))
    content += b"\xff" * (RISCV_FLASH_BYTES - len(content))
    with open(path, "wb") as f:
        f.write(content)
    return content


def simulate(command, folder, output=None):
    """Runs the simulator `command` in `folder` until the firmware halts it,
    with its standard input a pipe held open meanwhile (a simulator that
    reads commands there would stop at its end, and s51 does, in the middle
    of a run that takes it more than a second); returns what the firmware
    sent: the file `output`, or else the simulator's standard error."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(command, cwd=folder, stdin=subprocess.PIPE,
                                stdout=out, stderr=err)
        try:
            proc.wait(timeout=SIMULATION_SECONDS)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise AssertionError("%s did not halt in %d s"
                                 % (command[0], SIMULATION_SECONDS))
        finally:
            proc.stdin.close()
        out.seek(0)
        err.seek(0)
        shown, errors = out.read(), err.read()
    if proc.returncode != 0:
        raise AssertionError("%s failed:\n%s" % (
            command, (shown + errors).decode(errors="replace")))
    if output is None:
        return errors
    with open(os.path.join(folder, output), "rb") as f:
        return f.read()


def sent_on_avr(folder, firmware, mcu):
    """Runs the AVR `firmware` (an ELF file in `folder`) on a simulated
    `mcu` (avr-gcc's name of it) at 16 MHz until it halts; returns what its
    UART sent."""
    # simavr shows what the UART sends on its standard error, a line at a
    # time in colour, each line feed as a dot.
    shown = simulate([tool("simavr"), "-m", mcu, "-f", "16000000",
                      firmware], folder)
    return re.sub(rb"\x1b\[[0-9;]*m", b"", shown).replace(b".\n", b"\n")


def avr_symbols(folder, elf):
    """The symbols with a size in the AVR ELF file `elf` in `folder`, by
    avr-nm: {name: (address, size)}."""
    listing = run([tool("avr-nm"), "-S", elf], folder).decode()
    return {name: (int(address, 16), int(size, 16))
            for address, size, name in re.findall(
                r"^([0-9a-f]+) ([0-9a-f]+) \w (\w+)$", listing, re.M)}


def avr_mnemonics(folder, source, mcu):
    """The instructions avr-gcc makes of the C file `source` in `folder`
    for the AVR `mcu`, warnings as errors: the mnemonics of its
    disassembly."""
    run([tool("avr-gcc"), "-mmcu=" + mcu, "-Os", "-std=c99"] + WARNINGS
        + ["-c", "-o", "read.o", source], folder)
    listing = run([tool("avr-objdump"), "-d", "read.o"], folder).decode()
    # Each instruction's line: its address, its bytes, then the mnemonic.
    return re.findall(r"^\s*[0-9a-f]+:\t[0-9a-f ]+\t(\w+)", listing, re.M)


# A target, field by field: its name in the tests; `row`, the words that
# pick its row of the guides' table of declarations; `command`, the start
# of the guide's compile command for it; `guide`, which builds the guide's
# pwm.c in a GuideBuild and checks where the table landed; `place`, the
# table's address by its linker map, checked (sdcc's targets); `mcu`, its
# chip by avr-gcc's name; `language`, C or C++ on the host; `flags`, its
# compiler's target flags (sdcc's port and memory model); `port`, its part
# of the read-back firmware (firmware/port_PORT.h); `read_back`, which
# builds the read-back firmware in a ReadBack and runs it on the target's
# simulator, returning what it sent; `stray`, the bytes its simulator's
# UART sends before the firmware's first; `library`, the library of its
# memory model that sdcc's link must take; `simulator`, ucsim's names of
# its simulator and the arguments before the image; `flash`, (start, end).
Target = collections.namedtuple(
    "Target", "name row command guide place mcu language flags port "
    "read_back stray library simulator flash",
    defaults=(None,) * 9 + (0, None, None, None))


class GuideBuild:
    """Builds `pwm.c` in a folder with the guide's command for a target and
    checks where the table `name` of n values landed, with the assertions
    of the unittest case `test`."""

    def __init__(self, test, guide, folder, name, n):
        self.test, self.guide, self.folder = test, guide, folder
        self.name, self.n = name, n
        self.said = None

    def command(self, prefix):
        """The guide's compile command that starts with `prefix`."""
        return guide_line(self.guide, r"\s*" + re.escape(prefix)).split()

    def path(self, name):
        """The file `name` in the build's folder."""
        return os.path.join(self.folder, name)

    def sdcc_layout(self, prefix):
        """Builds pwm.c with the guide's sdcc command that starts with
        `prefix`, which must succeed; keeps what sdcc wrote in `said` and
        returns the linker map."""
        command = self.command(prefix)
        command[0] = tool("sdcc")
        self.said = run(command, self.folder)
        with open(self.path("pwm.map")) as f:
            return f.read()

    def code_end(self, layout):
        """Where the linker map `layout`'s CODE area ends: its start plus
        its size."""
        area = re.search(r"^CODE\s+([0-9A-F]+)\s+([0-9A-F]+) =", layout, re.M)
        self.test.assertIsNotNone(area, "no CODE area")
        return int(area.group(1), 16) + int(area.group(2), 16)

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
            run([tool(compiler), "-x", language, standard[language]]
                + WARNINGS + ["-Wpedantic"] + extra
                + ["-o", "host", "host.c"], self.folder)
            out = run([self.path("host")], self.folder)
            self.test.assertEqual(out, b"".join(b"%d\n" % v
                                                for v in values(self.n)))

    def assert_inside(self, address, area):
        """The whole table at `address` lies in the linker map's `area`
        (a match of its start and size, in hexadecimal)."""
        start, size = int(area.group(1), 16), int(area.group(2), 16)
        self.test.assertTrue(start <= address
                             and address + self.n <= start + size,
                             "the table at 0x%X is not in the area 0x%X-0x%X"
                             % (address, start, start + size))

    def assert_image(self, image, address):
        """The memory `image` holds the model's values at `address`."""
        got = bytes(image.get(address + i, 0) for i in range(self.n))
        self.test.assertEqual(got, values(self.n))

    def assert_bytes(self, name):
        """The file `name` holds the model's values and nothing else."""
        with open(self.path(name), "rb") as f:
            self.test.assertEqual(f.read(), values(self.n))


def avr_guide(build, target):
    """The guide's avr-gcc command for the target's chip: nothing in RAM
    data, the table's symbol in flash, and the object's .progmem.data the
    model's values."""
    test, mcu = build.test, target.mcu
    command = build.command(target.command)
    command[0] = tool("avr-gcc")
    command = [re.sub(r"^-mmcu=.*", "-mmcu=" + mcu, part)
               for part in command]
    run(command, build.folder)
    sections = run([tool("avr-size"), "-A", "pwm.elf"], build.folder)
    data = re.search(rb"^\.data\s+(\d+)", sections, re.M)
    test.assertEqual(int(data.group(1)) if data else 0, 0,
                     "%s: table in RAM\n%s" % (mcu, sections.decode()))
    symbols = run([tool("avr-nm"), "pwm.elf"], build.folder).decode()
    found = re.search(r"^([0-9a-f]+) \w %s$" % build.name, symbols, re.M)
    test.assertIsNotNone(found, symbols)
    # Data addresses start at 0x800000 in avr-gcc's ELF files.
    test.assertLess(int(found.group(1), 16), 0x800000,
                    "%s: %s is not in flash" % (mcu, build.name))
    # The bytes as the object file holds them for flash.
    compile_only = [part for part in command if part not in ("-o", "pwm.elf")]
    run(compile_only + ["-c", "-o", "pwm.o"], build.folder)
    run([tool("avr-objcopy"), "-O", "binary", "-j", ".progmem.data",
         "pwm.o", "table.bin"], build.folder)
    build.assert_bytes("table.bin")


def sdcc_guide(build, target):
    """The guide's sdcc command for the target: the table lies where the
    target's `place` wants it, and the image holds its values there.
    Returns the linker map."""
    layout = build.sdcc_layout(target.command)
    build.assert_image(intel_hex(build.path("pwm.ihx")),
                       target.place(build, layout))
    return layout


def mcs51_place(build, layout):
    """The table's address by the 8051's linker map `layout`, which must
    put it whole in the CONST area of code memory."""
    test = build.test
    # The symbol's line: C: for code memory, then its address.
    found = re.search(r"^(\w):\s+([0-9A-F]+)\s+_%s\b" % build.name,
                      layout, re.M)
    test.assertIsNotNone(found, layout)
    test.assertEqual(found.group(1), "C",
                     "%s is not in code memory" % build.name)
    area = re.search(r"^CONST\s+([0-9A-F]+)\s+([0-9A-F]+) =.*CODE\)$",
                     layout, re.M)
    test.assertIsNotNone(area, "no CONST area in CODE")
    address = int(found.group(2), 16)
    build.assert_inside(address, area)
    return address


def stm8_place(build, layout):
    """The table's address by the STM8's linker map `layout`, which must
    put it whole in the CONST area, in the flash below 0x10000 that the
    STM8's 16-bit data addresses reach."""
    test = build.test
    found = re.search(r"^\s+([0-9A-F]+)\s+_%s\b" % build.name, layout,
                      re.M)
    test.assertIsNotNone(found, layout)
    area = re.search(r"^CONST\s+([0-9A-F]+)\s+([0-9A-F]+) =", layout,
                     re.M)
    test.assertIsNotNone(area, "no CONST area")
    # The STM8's flash starts at 0x8000; RAM and registers lie below.
    test.assertGreaterEqual(int(area.group(1), 16), 0x8000,
                            "the CONST area is not in flash")
    address = int(found.group(1), 16)
    build.assert_inside(address, area)
    test.assertLessEqual(address + build.n, 0x10000,
                         "the table at 0x%X passes 0xFFFF" % address)
    return address


def cortex_m_guide(build, target):
    """The guide's clang command for a Cortex-M: the table's symbol in a
    .rodata section, whose bytes are the model's values."""
    test = build.test
    command = build.command(target.command)
    command[0] = tool("clang")
    run(command, build.folder)
    sections = run([llvm_tool("llvm-readelf"), "-s", "pwm.o"], build.folder)
    found = re.search(rb"OBJECT\s+GLOBAL\s+DEFAULT\s+(\d+) %s$"
                      % build.name.encode(), sections, re.M)
    test.assertIsNotNone(found, sections.decode())
    headers = run([llvm_tool("llvm-readelf"), "-S", "pwm.o"], build.folder)
    section = re.search(rb"\[\s*%s\] (\S+)" % found.group(1),
                        headers).group(1).decode()
    test.assertTrue(section.startswith(".rodata"), section)
    run([llvm_tool("llvm-objcopy"), "-O", "binary", "-j", section, "pwm.o",
         "table.bin"], build.folder)
    build.assert_bytes("table.bin")


def riscv_guide(build, target):
    """RV32IMAC with picolibc, linked by the virt board's script: the
    table lies in the script's flash region, as the linker's map has it,
    and the flash image holds its values there."""
    test = build.test
    command = build.command(target.command)
    command[0] = tool("riscv64-unknown-elf-gcc")
    run(command, build.folder)
    run([tool("riscv64-unknown-elf-gcc")] + RISCV_FLAGS
        + ["-Wl,--fatal-warnings", "-T", RISCV_LINKER_SCRIPT,
           "-Wl,-Map=pwm.map", "-o", "pwm.elf", "pwm.o"], build.folder)
    with open(build.path("pwm.map")) as f:
        layout = f.read()
    # The map's memory configuration: name, origin and length.
    area = re.search(r"^flash\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s", layout,
                     re.M)
    test.assertIsNotNone(area, "no flash region in the map")
    symbols = run([tool("riscv64-unknown-elf-nm"), "pwm.elf"],
                  build.folder).decode()
    found = re.search(r"^([0-9a-f]+) \w %s$" % build.name, symbols, re.M)
    test.assertIsNotNone(found, symbols)
    address = int(found.group(1), 16)
    build.assert_inside(address, area)
    image = riscv_flash_image(build.folder, "pwm.elf", "flash.bin")
    offset = address - int(area.group(1), 16)
    test.assertEqual(image[offset:offset + build.n], values(build.n))


def host_guide(build, target):
    """host.c, which the caller wrote, built and run on the host in the
    target's language, Keil C51's part of the header stood in for too."""
    build.host(target.language)


def keil_guide(build, target):
    """Keil C51 cannot run here: the host compiler stands in, with its
    memory type code defined away, to check that the declaration as typed
    builds and holds the values (pwm.c printed, not stored)."""
    with open(build.path("pwm.c")) as f:
        text = f.read()
    table = text[:text.index("volatile uint8_t spwm_sink;")]
    build.test.assertNotIn("stdint", table)
    build.test.assertEqual(table.count(" code %s[" % build.name), 2,
                           table[:200])
    with open(build.path("host.c"), "w") as f:
        f.write("#include <stdio.h>\n" + table + "int main(void)\n{\n"
                "    for (int i = 0; i < %d; ++i)\n"
                '        printf("%%d\\n", %s[i]);\n'
                "    return 0;\n}\n" % (build.n, build.name))
    build.host("c", (["-Dcode="],))


class ReadBack:
    """Builds the read-back firmware for a header `name`.h in `folder` and
    runs it in a target's simulator; each run returns the bytes the
    firmware sent."""

    def __init__(self, folder, name, two_files=False, tables=None):
        """With `two_files` the table is defined in a file of its own,
        table.c, which includes the header plainly, and readback.c reads
        it through the header's declaration, with NAME_EXTERN defined.
        With `tables`, a header of the firmware folder that includes the
        headers of several tables (each in `folder`), that header is
        table.h and the table `name` among them is the one read."""
        self.folder, self.name = folder, name
        upper = name.upper()
        if tables is None:
            os.replace(os.path.join(folder, name + ".h"),
                       os.path.join(folder, "table.h"))
        else:
            shutil.copy(os.path.join(FIRMWARE_FOLDER, tables),
                        os.path.join(folder, "table.h"))
        shutil.copy(os.path.join(FIRMWARE_FOLDER, "readback.c"), folder)
        self.defines = ["-DTABLE_AT=%s_AT" % upper,
                        "-DTABLE_LENGTH=%s_LENGTH" % upper]
        self.two_files = two_files
        if two_files:
            with open(os.path.join(folder, "table.c"), "w") as f:
                f.write('#include "table.h"\n')
            self.defines.append("-D%s_EXTERN" % upper)

    def with_table_file(self, command, compile_flags, object_name):
        """`command`, which builds readback.c, with the table's own file
        compiled first by the same compiler and `compile_flags`, and its
        object `object_name` added; `command` alone for one file."""
        if not self.two_files:
            return command
        run([command[0]] + compile_flags + ["-c", "-o", object_name,
                                            "table.c"], self.folder)
        return command + [object_name]

    def port(self, target):
        """Puts the target's part of the firmware in place as port.h."""
        shutil.copy(os.path.join(FIRMWARE_FOLDER, "port_%s.h" % target.port),
                    os.path.join(self.folder, "port.h"))

    def avr_command(self, target):
        """The build of the firmware for the AVR `target`, fw.elf, with its
        part."""
        self.port(target)
        return [tool("avr-gcc"), "-mmcu=" + target.mcu, "-Os", "-std=c99"] \
            + WARNINGS + self.defines + ["-o", "fw.elf", "readback.c"]

    def linker_map(self):
        """The map of sdcc's last link, readback.map."""
        with open(os.path.join(self.folder, "readback.map")) as f:
            return f.read()


def avr_read_back(firmware, target):
    """The firmware for the target's AVR chip, run in simavr."""
    run(firmware.with_table_file(firmware.avr_command(target),
                                 ["-mmcu=" + target.mcu, "-Os", "-std=c99"],
                                 "table.o"), firmware.folder)
    return sent_on_avr(firmware.folder, "fw.elf", target.mcu)


def cortex_m3_read_back(firmware, target):
    """The firmware linked by its script for the LM3S6965 board, run in
    QEMU, which writes what it sends by semihosting to a file."""
    firmware.port(target)
    flags = CORTEX_M3_FLAGS + ["-Os", "-std=c99"]
    run(firmware.with_table_file(
        [tool("clang")] + flags + ["-nostdlib"] + WARNINGS
        + ["-fuse-ld=lld", "-Wl,-e,reset",
           "-Wl,-T," + os.path.join(FIRMWARE_FOLDER, "cortex_m3.ld")]
        + firmware.defines + ["-o", "fw.elf", "readback.c"], flags,
        "table.o"), firmware.folder)
    return simulate([tool("qemu-system-arm"), "-M", "lm3s6965evb",
                     "-nographic", "-monitor", "none", "-serial", "none",
                     "-chardev", "file,id=semihosting,path=out.txt",
                     "-semihosting-config",
                     "enable=on,target=native,chardev=semihosting",
                     "-kernel", "fw.elf"], firmware.folder, "out.txt")


def riscv_read_back(firmware, target):
    """The firmware linked by the virt board's script into the image of
    its first flash bank, run in QEMU with its UART to a file."""
    firmware.port(target)
    run(firmware.with_table_file(
        [tool("riscv64-unknown-elf-gcc")] + RISCV_FLAGS
        + ["-Os", "-std=c99"] + WARNINGS
        + ["-Wl,--fatal-warnings", "-T", RISCV_LINKER_SCRIPT]
        + firmware.defines + ["-o", "fw.elf", "readback.c"],
        RISCV_FLAGS + ["-Os", "-std=c99"], "table.o"), firmware.folder)
    riscv_flash_image(firmware.folder, "fw.elf", "flash.bin")
    # With -bios none and a first flash bank, the reset ROM jumps to the
    # start of flash; the UART goes to a file.
    return simulate([tool("qemu-system-riscv32"), "-M", "virt",
                     "-bios", "none", "-nographic", "-monitor", "none",
                     "-serial", "file:out.txt", "-drive",
                     "if=pflash,unit=0,format=raw,readonly=on,"
                     "file=flash.bin"], firmware.folder, "out.txt")


def sdcc_read_back(firmware, target):
    """readback.ihx built with sdcc for the target's port and memory model
    (its flags); with two files, each is compiled on its own and the two
    are linked, as sdcc takes them, all in the one model.  Run in the
    target's ucsim simulator, given by its names and then its arguments,
    with its UART to out.txt."""
    firmware.port(target)
    sdcc = [tool("sdcc")] + target.flags
    folder = firmware.folder
    if not firmware.two_files:
        run(sdcc + ["--std-c99"] + firmware.defines + ["readback.c"], folder)
    else:
        run(sdcc + ["--std-c99", "-c", "table.c"], folder)
        run(sdcc + ["--std-c99", "-c"] + firmware.defines + ["readback.c"],
            folder)
        run(sdcc + ["readback.rel", "table.rel"], folder)
    names, arguments = target.simulator
    return simulate([simulator(*names)] + arguments + ["readback.ihx"],
                    folder, "out.txt")


# The simulators of sdcc's targets: their names, then their arguments up
# to the image.
MCS51_SIMULATOR = (("s51", "ucsim_51"),
                   ["-t", "8052", "-X", "11.0592M", "-S", "out=out.txt",
                    "-I", "if=xram[0xffff]", "-G"])
STM8_SIMULATOR = (("sstm8", "ucsim_stm8"),
                  ["-t", "STM8S208", "-S", "uart=1,out=out.txt", "-I",
                   "if=rom[0x1700]", "-G"])

ATMEGA328P = Target("atmega328p", row=("AVR",), command="avr-gcc ",
                    guide=avr_guide, mcu="atmega328p", port="avr",
                    read_back=avr_read_back, flash=(0, 32 * 1024))
ATTINY13 = Target("attiny13", command="avr-gcc ", guide=avr_guide,
                  mcu="attiny13", flash=(0, 1024))
# Three tables of 30000 values fit its 256 KiB of flash, one across
# 0x10000.
ATMEGA2560 = Target("atmega2560", mcu="atmega2560", port="avr",
                    read_back=avr_read_back, flash=(0, 256 * 1024))
CORTEX_M3 = Target("cortex-m3", row=("Cortex-M",),
                   command="clang --target=thumbv7m-none-eabi",
                   guide=cortex_m_guide, flags=CORTEX_M3_FLAGS,
                   port="cortex_m3", read_back=cortex_m3_read_back)
RISCV = Target("riscv", command="riscv64-unknown-elf-gcc ",
               guide=riscv_guide, flags=RISCV_FLAGS, port="riscv",
               read_back=riscv_read_back)
MCS51 = Target("8051", row=("8051", "sdcc"), command="sdcc -mmcs51 ",
               guide=sdcc_guide, place=mcs51_place, flags=["-mmcs51"],
               port="8051", read_back=sdcc_read_back, library="small",
               simulator=MCS51_SIMULATOR)
# The large model moves variables without a named address space from data
# into xdata (sdcc's manual, "MCS51 Memory Models").
MCS51_LARGE = MCS51._replace(name="8051 large", row=None, command=None,
                             guide=None,
                             flags=["-mmcs51", "--model-large"],
                             library="large")
# The STM8's simulated UART sends one stray byte before the first.
STM8 = Target("stm8", row=("STM8",), command="sdcc -mstm8 ",
              guide=sdcc_guide, place=stm8_place, flags=["-mstm8"],
              port="stm8", read_back=sdcc_read_back, stray=1,
              library="stm8", simulator=STM8_SIMULATOR,
              flash=(0x8000, 0x10000))
# The large model widens function addresses from 16 bits to 24, while
# objects keep 16-bit addresses, so that constant data lies in the flash
# below 0x10000 ("STM8 Memory Models").
STM8_LARGE = STM8._replace(name="stm8 large", row=None, command=None,
                           guide=None, flags=["-mstm8", "--model-large"],
                           library="stm8-large")
KEIL_C51 = Target("keil", row=("Keil C51",), guide=keil_guide)
HOST_C = Target("c", guide=host_guide, language="c")
HOST_CXX = Target("c++", guide=host_guide, language="c++")


# A build of a project of two files: its name; the words that pick its
# row of declarations typed by hand; its compile-and-link command for C or
# C++ (its compiler by name), or for sdcc, which compiles and links apart,
# the port; whether it builds for the host, where the program then runs;
# the linker's message when both files define the table (%s its name); and,
# for a table typed by hand, the #include lines the reading file needs and
# its read of a value (%s the table's name, %%d the index).
TwoFileBuild = collections.namedtuple(
    "TwoFileBuild", "name row command sdcc host duplicate includes read",
    defaults=([], "%s[%%d]"))
# AVR reads a table in flash through avr-libc's <avr/pgmspace.h>.
AVR_INCLUDES = ["#include <avr/pgmspace.h>"]
AVR_READ = "pgm_read_byte(&%s[%%d])"
LD_DUPLICATE = "multiple definition of `%s'"
LLD_DUPLICATE = "duplicate symbol: %s"
SDCC_DUPLICATE = "Multiple definition of _%s"
# Cortex-M links with lld, from main, with no start-up files.
CORTEX_M_LINK = CORTEX_M3_FLAGS + ["-nostdlib", "-fuse-ld=lld",
                                   "-Wl,-e,main"]
RISCV_LINK = RISCV_FLAGS + ["-T", RISCV_LINKER_SCRIPT]
# Keil C51 cannot run here: the host's gcc stands in for it, predefining
# __C51__ as Keil does, with its memory type code defined away.  RISC-V
# takes the row of the other GCC targets, linked by the virt board's
# script; Debian ships no libstdc++ for it, so its C driver links the C++
# build (cc1plus compiles it all the same).
TWO_FILE_BUILDS = [
    TwoFileBuild("host C", CORTEX_M3.row, ["gcc", "-x", "c", "-std=c99"],
                 None, True, LD_DUPLICATE),
    TwoFileBuild("host C++", CORTEX_M3.row,
                 ["g++", "-x", "c++", "-std=c++11"], None, True,
                 LD_DUPLICATE),
    TwoFileBuild("host C as Keil C51", KEIL_C51.row,
                 ["gcc", "-x", "c", "-std=c99", "-D__C51__", "-Dcode="],
                 None, True, LD_DUPLICATE),
    TwoFileBuild("Cortex-M C", CORTEX_M3.row,
                 ["clang", "-x", "c", "-std=c99"] + CORTEX_M_LINK, None,
                 False, LLD_DUPLICATE),
    TwoFileBuild("Cortex-M C++", CORTEX_M3.row,
                 ["clang++", "-x", "c++", "-std=c++17"] + CORTEX_M_LINK,
                 None, False, LLD_DUPLICATE),
    TwoFileBuild("RISC-V C", CORTEX_M3.row,
                 ["riscv64-unknown-elf-gcc", "-x", "c", "-std=c99"]
                 + RISCV_LINK, None, False, LD_DUPLICATE),
    TwoFileBuild("RISC-V C++", CORTEX_M3.row,
                 ["riscv64-unknown-elf-gcc", "-x", "c++", "-std=c++17"]
                 + RISCV_LINK, None, False, LD_DUPLICATE),
    TwoFileBuild("AVR C", ATMEGA328P.row,
                 ["avr-gcc", "-mmcu=atmega328p", "-x", "c", "-std=c99"],
                 None, False, LD_DUPLICATE, AVR_INCLUDES, AVR_READ),
    TwoFileBuild("AVR C++", ATMEGA328P.row,
                 ["avr-g++", "-mmcu=atmega328p", "-x", "c++", "-std=c++17"],
                 None, False, LD_DUPLICATE, AVR_INCLUDES, AVR_READ),
    TwoFileBuild("8051", MCS51.row, None, MCS51.flags, False,
                 SDCC_DUPLICATE),
    TwoFileBuild("STM8", STM8.row, None, STM8.flags, False, SDCC_DUPLICATE),
]


def build_two_files(build, folder):
    """Compiles and links main.c and table.c in `folder` by the
    TwoFileBuild `build`, warnings as errors, into `two`; with sdcc each
    file compiled, then linked.  A failure raises AssertionError with the
    compilers' output."""
    if build.command is None:
        for source in ("table.c", "main.c"):
            run([tool("sdcc")] + build.sdcc + ["--std-c99", "-c", source],
                folder)
        run([tool("sdcc")] + build.sdcc + ["main.rel", "table.rel"], folder)
        return
    run([tool(build.command[0])] + build.command[1:] + WARNINGS
        + ["-o", "two", "main.c", "table.c"], folder)

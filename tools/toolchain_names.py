#!/usr/bin/env python3
"""Asks the installed toolchains which names a table's header cannot give
its table, and writes them as the C++ data that spwm_header compiles in
(src/header/toolchain_names.inc).

    tools/toolchain_names.py [--jobs N] [--only PROGRAM]... [--allow-missing]
                             [--add FILE]... [--output FILE]
    tools/toolchain_names.py [--jobs N] [--only PROGRAM]... [--allow-missing]
                             --check FILE

A name is taken when some toolchain the header serves has it as
- a built-in function: a file that declares the name as the header does,
  and includes nothing, draws a diagnostic (gcc, g++, clang, clang++,
  avr-gcc and riscv64-unknown-elf-gcc, in ISO and GNU modes);
- a declaration of its C library's headers: the same declaration put
  before and after all of the standard headers that the target has, and
  of avr-libc's and sdcc's own, draws a diagnostic (glibc, picolibc,
  avr-libc for every -mmcu that avr-gcc lists, sdcc for the 8051 and the
  STM8 with each of its 8051 headers alone, and <mcs51reg.h> with each
  MICROCONTROLLER_X model that its #if lines test);
- a macro: the compiler predefines it, or the headers define it (gcc
  -dM), include guards among them.
The names tried are every word of the headers' preprocessed text and of
their macros, and the X of each __builtin_X that the compiler's own binary
names.  Names that the name check's rules before its look-up refuse
already (more than 31 characters, a keyword of its lists, a leading
underscore, two in a row, the include guard's stem, no lower-case letter,
an interrupt handler's ending such as _vect) are left out, but for
upper-case ones ending in one of the header's own macro endings (_LENGTH,
_AT, _EXTERN) that a name those rules pass would define with its
capitals.  The test of the data (tests/system/toolchain_names_test.py)
checks these rules against spwm_header's own.

The data is one block of text with the names in byte order, 16 to a
bucket, each spelt by how many bytes it shares with the name before it
in its bucket and the bytes that follow, and an array of where each
bucket begins: the name check finds a bucket by a binary search of their
first names and reads through it, and holds no pointer per name.

--add takes in the names of an earlier output, made with another
release's toolchains, so that the data serves both: the names this run
finds keep the kind and place it found, and those only the earlier
output has are kept as it had them, but for those the rules refuse.  It
reads the earlier layout too, of one array entry per name.  The data names the programs asked
(its "Programs asked" line, theirs with the earlier outputs').

With --check the toolchains are asked again, and every name they take
must be in FILE; the status is 1, with the missing names on standard
error, when some are not.

--only PROGRAM (gcc, g++, clang, riscv64-unknown-elf-gcc,
i686-w64-mingw32-gcc, avr-gcc, avr-g++, sdcc; again for more) asks only
the toolchains that run it.  A program that is not on PATH is skipped
with a line naming it on standard error, and the status is 1 for it, but
with --allow-missing; with --check only the programs that FILE was made
with count so.  Whatever the options, the status is 1 when no program to
ask is on PATH, or when one that ran gave no name at all (it was not
asked right), so that a run cannot pass without asking.  The data is not
written when the status is 1.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The header's own macros are the name in capitals with these endings; the
# include guard holds the name as it stands, after a stem of its own.
MACRO_ENDINGS = ("_LENGTH", "_AT", "_EXTERN")
LONGEST_NAME = 31

# The stem of the header's include guard, and the endings of interrupt
# handlers' names (avr-libc's vectors, Cortex-M start-up files' weak
# handlers), which the name check refuses by their shape.
GUARD_STEM = "SPWM_TABLE_GUARD_"
HANDLER_ENDINGS = ("_vect", "_vect_num", "_IRQHandler", "_Handler")

# The keywords of Keil C51 that the name check refuses by its own list
# (beside C's), and C's entry function.
KEIL_KEYWORDS = set("""
alien bdata bit code compact data far idata interrupt large pdata
reentrant sbit sfr sfr16 small xdata
""".split())

# Keywords of C23 and C++20; the name check refuses them by its own list,
# and a declaration of one only confuses a compiler's recovery.
KEYWORDS = set("""
_Alignas _Alignof _Atomic _BitInt _Bool _Complex _Decimal128 _Decimal32
_Decimal64 _Generic _Imaginary _Noreturn _Pragma _Static_assert
_Thread_local alignas alignof and and_eq asm auto bitand bitor bool break
case catch char char16_t char32_t char8_t class co_await co_return co_yield
compl concept const const_cast consteval constexpr constinit continue
decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new
noexcept not not_eq nullptr operator or or_eq private protected public
register reinterpret_cast requires restrict return short signed sizeof
static static_assert static_cast struct switch template this thread_local
throw true try typedef typeid typename typeof typeof_unqual union unsigned
using virtual void volatile wchar_t while xor xor_eq
""".split())

# The standard headers of C17 and C23; each target gets those it has.
STANDARD_HEADERS = """
assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h
limits.h locale.h math.h setjmp.h signal.h stdalign.h stdarg.h stdatomic.h
stdbit.h stdbool.h stdckdint.h stddef.h stdint.h stdio.h stdlib.h
stdnoreturn.h string.h tgmath.h threads.h time.h uchar.h wchar.h wctype.h
""".split()

# The programs that the toolchains run, as --only names them.
PROGRAMS = ("gcc", "g++", "clang", "riscv64-unknown-elf-gcc",
            "i686-w64-mingw32-gcc", "avr-gcc", "avr-g++", "sdcc")

# The kinds of taken names, as name_check.cpp's name_kind names them.
KINDS = ("builtin", "predefined", "declared", "macro")
BUILTIN, PREDEFINED, DECLARED, MACRO = KINDS

WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
DEFINE = re.compile(r"^#define ([A-Za-z_][A-Za-z0-9_]*)", re.MULTILINE)
POISON = re.compile(r"^\s*#\s*pragma\s+GCC\s+poison\s+(.*)$", re.MULTILINE)
LITERAL = re.compile(r'"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'')


def passes_rules(name):
    """True when the name check's rules before its look-up in the data
    take `name`, as name_problem() applies them: a C name of at most 31
    characters, no keyword, no leading underscore and no two in a row,
    not the include guard's stem, a lower-case letter, and no ending of
    an interrupt handler's name."""
    return (WORD.fullmatch(name) is not None and len(name) <= LONGEST_NAME
            and name not in KEYWORDS and name not in KEIL_KEYWORDS
            and name != "main" and not name.startswith("_")
            and "__" not in name and not name.startswith(GUARD_STEM)
            and re.search("[a-z]", name) is not None
            and not name.endswith(HANDLER_ENDINGS))


def kept(name):
    """True for the names the data must hold: those that the name check
    looks up, as they stand or as the macro that the header's capitals
    would give a name.  A name of capitals X_LENGTH is looked up for a name
    whose capitals are X; of those names, the one with a single lower-case
    letter, the first, passes the rules whenever any passes (a list's
    word, the guard's stem and the handlers' endings need more lower-case
    letters or a capital S first), so it alone is tried."""
    if passes_rules(name):
        return True
    if re.search("[a-z]", name) is not None:
        return False
    for ending in MACRO_ENDINGS:
        stem = name[:-len(ending)]
        if name.endswith(ending) and re.search("[A-Z]", stem):
            first = re.search("[A-Z]", stem).start()
            probe = stem[:first] + stem[first].lower() + stem[first + 1:]
            return passes_rules(probe)
    return False


class Toolchain:
    """One compiler in one mode: its command, the language of its files,
    and how its diagnostics name a file's line."""

    def __init__(self, label, command, language="c", builtins_from=None):
        self.label = label
        self.command = command
        self.language = language
        # The binary whose __builtin_X names give the built-ins to try.
        self.builtins_from = builtins_from

    def run(self, folder, text, extra):
        """Compiles `text` in `folder` with the arguments `extra`; the
        status and what the compiler said."""
        suffix = ".cpp" if self.language == "c++" else ".c"
        path = os.path.join(folder, "probe" + suffix)
        with open(path, "w", encoding="ascii") as file:
            file.write(text)
        proc = subprocess.run(self.command + extra + [path], cwd=folder,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              errors="replace", check=False)
        return proc.returncode, proc.stdout

    def preprocessed(self, folder, includes):
        """The words of the preprocessed `includes` and the macros they
        and the compiler define; None when they do not preprocess."""
        text = "".join("#include <%s>\n" % header for header in includes)
        status, words = self.run(folder, text, ["-E"])
        if status != 0:
            return None
        status, defines = self.run(folder, text, ["-E", "-dM"])
        if status != 0:
            return None
        words = LITERAL.sub(" ", "\n".join(
            line for line in words.splitlines() if not line.startswith("#")))
        return (set(WORD.findall(words)) | self.poisoned(folder, text),
                set(DEFINE.findall(defines)))

    def poisoned(self, folder, text):
        """The words that the headers `text` includes poison, which the
        preprocessor takes in and does not pass on."""
        status, rules = self.run(folder, text, ["-M"])
        if status != 0 or not self.command[0].endswith(("gcc", "g++")):
            return set()
        words = set()
        for path in rules.replace("\\\n", " ").split()[1:]:
            if not path.endswith(".h") or not os.path.isfile(path):
                continue
            with open(path, encoding="latin-1") as file:
                for line in POISON.findall(file.read()):
                    words |= set(WORD.findall(line))
        return words

    def predefined(self, folder):
        """The macros that the compiler defines of itself."""
        status, defines = self.run(folder, "", ["-E", "-dM"])
        return set(DEFINE.findall(defines)) if status == 0 else set()

    def failing(self, folder, before, names, after):
        """The names among `names` whose declaration, between the text
        `before` and the text `after`, draws a diagnostic."""
        names = sorted(names)
        failed = set()
        while names:
            lines = before.count("\n")
            text = before + "".join(
                "extern const unsigned char %s[1];\n" % name for name in names
            ) + after
            status, said = self.run(folder, text, ["-c", "-o", "probe.o"])
            probe = re.compile(r"probe\.c(?:pp)?:(\d+)[:]")
            hit = set()
            for line in said.splitlines():
                for number in probe.findall(line):
                    at = int(number) - lines - 1
                    if 0 <= at < len(names):
                        hit.add(names[at])
            if not hit:
                if status == 0:
                    return failed
                if len(names) == 1:
                    return failed | set(names)
                # Nothing said where: halves until the diagnostic is found.
                half = len(names) // 2
                return (failed
                        | self.failing(folder, before, names[:half], after)
                        | self.failing(folder, before, names[half:], after))
            failed |= hit
            names = [name for name in names if name not in hit]
        return failed


def tried(toolchain, place, includes):
    """What `toolchain` takes of the words of `includes`: a list of (name,
    kind, place).  Where `includes` do not compile, only their macros."""
    with tempfile.TemporaryDirectory() as folder:
        found = toolchain.preprocessed(folder, includes)
        if found is None:
            raise RuntimeError("%s cannot preprocess %s"
                               % (toolchain.label, " ".join(includes)))
        words, macros = found
        own = toolchain.predefined(folder)
        taken = [(name, PREDEFINED, toolchain.label) for name in own
                 if kept(name)]
        taken += [(name, MACRO, place) for name in macros - own if kept(name)]
        names = {name for name in words
                 if kept(name) and name not in macros
                 and name not in KEYWORDS}
        text = "".join("#include <%s>\n" % header for header in includes)
        if toolchain.run(folder, text, ["-c", "-o", "probe.o"])[0] != 0:
            print("toolchain_names: %s does not compile; its macros alone "
                  "taken" % place, file=sys.stderr)
            return taken
        failed = (toolchain.failing(folder, text, names, "")
                  | toolchain.failing(folder, "", names, text))
        taken += [(name, DECLARED, place) for name in failed]
        return taken


def builtins_of(toolchain):
    """The built-in functions of `toolchain`: a list of (name, kind,
    place)."""
    binary = subprocess.run(toolchain.builtins_from, stdout=subprocess.PIPE,
                            text=True, check=False).stdout.strip()
    if not os.path.isfile(binary):
        raise RuntimeError("%s: no compiler binary found by %s"
                           % (toolchain.label,
                              " ".join(toolchain.builtins_from)))
    strings = subprocess.run(["strings", "-n", "4", binary],
                             stdout=subprocess.PIPE, text=True,
                             errors="replace", check=True).stdout
    names = {name for name in re.findall(r"__builtin_([A-Za-z]\w*)", strings)
             if kept(name) and name not in KEYWORDS}
    with tempfile.TemporaryDirectory() as folder:
        failed = toolchain.failing(folder, "", names, "")
    return [(name, BUILTIN, toolchain.label) for name in failed]


def present(toolchain, headers, step="-c"):
    """The headers of `headers` that `toolchain` compiles alone (C's
    <stdatomic.h> is none of C++'s before C++23), or with `step` -E
    preprocesses."""
    with tempfile.TemporaryDirectory() as folder:
        return [header for header in headers
                if toolchain.run(folder, "#include <%s>\n" % header,
                                 [step, "-o", "probe.o"])[0] == 0]


def version(command):
    """The first line of `command --version`, or 'not installed'."""
    if shutil.which(command[0]) is None:
        return "not installed"
    proc = subprocess.run(command + ["--version"], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, check=False)
    return proc.stdout.splitlines()[0].strip() if proc.stdout else "?"


def avr_devices():
    """Every device that avr-gcc lists for -mmcu, without the names of the
    architectures (avr5, avrxmega2, avrtiny), which are no devices."""
    said = subprocess.run(["avr-gcc", "--target-help"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True,
                          check=False).stdout
    listed = said.split("Known MCU names:", 1)
    if len(listed) < 2:
        return []
    return sorted(name for name in set(listed[1].split("\n\n", 1)[0].split())
                  if not name.startswith("avr"))


def sdcc_folder(port):
    """sdcc's include folder of `port` (mcs51), or None."""
    said = subprocess.run(["sdcc", "--print-search-dirs"],
                          stdout=subprocess.PIPE, text=True,
                          check=False).stdout
    folders = said.split("includedir:", 1)[-1].split("libdir:", 1)[0].split()
    for folder in folders:
        if os.path.basename(folder.rstrip("/")) == port and os.path.isdir(folder):
            return folder
    return None


def sdcc_headers(folder):
    """The headers in the include folder `folder`."""
    return sorted(name for name in os.listdir(folder) if name.endswith(".h"))


def mcs51reg_models(folder):
    """The models that sdcc's <mcs51reg.h> in `folder` offers: the X of
    each MICROCONTROLLER_X its #if lines test, but for those it defines
    itself (MICROCONTROLLER_DEFINED).  Its comment asks firmware to define
    one before the #include, and each brings macros of its own."""
    path = os.path.join(folder, "mcs51reg.h")
    if not os.path.isfile(path):
        return []
    with open(path, encoding="latin-1") as file:
        text = file.read()
    tested = set()
    for line in re.findall(r"^\s*#\s*(?:if|ifdef|ifndef|elif)\b(.*)$", text,
                           re.MULTILINE):
        tested |= set(re.findall(r"\bMICROCONTROLLER_(\w+)", line))
    defined = set(re.findall(r"^\s*#\s*define\s+MICROCONTROLLER_(\w+)", text,
                             re.MULTILINE))
    return sorted(tested - defined)


def newest_sdcc_dialect():
    """sdcc's newest C with its extensions that the installed sdcc takes:
    C23's headers declare the most (sdcc 4.5's <stdlib.h> memalignment)."""
    for option in ("--std-sdcc23", "--std-sdcc2x"):
        with tempfile.TemporaryDirectory() as folder:
            # An option it does not know sdcc ignores, with a warning.
            status, said = Toolchain("sdcc", ["sdcc", "-mmcs51", option]).run(
                folder, "int x;\n", ["-c", "-o", "probe.rel"])
            if status == 0 and "unknown compiler option" not in said:
                return option
    return "--std-sdcc99"


def all_jobs(wanted):
    """Every trial of the programs `wanted` (of PROGRAMS), as (function,
    argument, program) triples, and those of them that are not
    installed."""
    jobs = []
    missing = [program for program in PROGRAMS
               if program in wanted and shutil.which(program) is None]
    sdcc_dialect = ("--std-sdcc99" if "sdcc" in missing or "sdcc" not in wanted
                    else newest_sdcc_dialect())
    cc1 = ["gcc", "-print-prog-name=cc1"]
    cc1plus = ["g++", "-print-prog-name=cc1plus"]
    clang_library = ["sh", "-c", "ldd \"$(readlink -f \"$(command -v clang)\")\""
                     " | sed -n 's/.*=> \\(.*libclang-cpp[^ ]*\\) .*/\\1/p'"]
    avr_cc1 = ["avr-gcc", "-print-prog-name=cc1"]
    riscv = ["riscv64-unknown-elf-gcc", "-march=rv32imac", "-mabi=ilp32",
             "-specs=picolibc.specs"]
    riscv_cc1 = ["riscv64-unknown-elf-gcc", "-print-prog-name=cc1"]
    warn = ["-Wall", "-Wextra"]
    hosted_chains = [
        ("gcc", ["gcc", "-std=c17", "-pedantic"] + warn, "c", cc1,
         "glibc's headers"),
        ("gcc in its GNU mode", ["gcc", "-std=gnu2x"] + warn, "c", cc1,
         "glibc's headers"),
        ("g++", ["g++", "-std=c++17", "-pedantic"] + warn, "c++", cc1plus,
         "glibc's headers in C++"),
        ("g++ in its GNU mode", ["g++", "-std=gnu++20"] + warn, "c++", cc1plus,
         "glibc's headers in C++"),
        ("clang", ["clang", "-std=c17", "-pedantic"] + warn, "c",
         clang_library, "glibc's headers"),
        ("clang in its GNU mode", ["clang", "-std=gnu2x"] + warn, "c",
         clang_library, "glibc's headers"),
        ("clang for Cortex-M3", ["clang", "--target=thumbv7m-none-eabi",
                                 "-mcpu=cortex-m3", "-ffreestanding",
                                 "-std=gnu2x"] + warn, "c", clang_library,
         "clang's freestanding headers"),
        ("riscv64-unknown-elf-gcc", riscv + ["-std=c17", "-pedantic"] + warn,
         "c", riscv_cc1, "picolibc's headers"),
        ("riscv64-unknown-elf-gcc in its GNU mode", riscv + ["-std=gnu2x"]
         + warn, "c", riscv_cc1, "picolibc's headers"),
        ("i686-w64-mingw32-gcc", ["i686-w64-mingw32-gcc", "-std=c17",
                                  "-pedantic"] + warn, "c",
         ["i686-w64-mingw32-gcc", "-print-prog-name=cc1"],
         "MinGW-w64's headers"),
        ("i686-w64-mingw32-gcc in its GNU mode",
         ["i686-w64-mingw32-gcc", "-std=gnu2x"] + warn, "c",
         ["i686-w64-mingw32-gcc", "-print-prog-name=cc1"],
         "MinGW-w64's headers"),
        ("avr-gcc", ["avr-gcc", "-mmcu=atmega328p", "-std=c99", "-pedantic"]
         + warn, "c", avr_cc1, "avr-libc's headers"),
        ("avr-gcc in its GNU mode", ["avr-gcc", "-mmcu=atmega328p",
                                     "-std=gnu99"] + warn, "c", avr_cc1,
         "avr-libc's headers"),
        ("avr-g++", ["avr-g++", "-mmcu=atmega328p", "-std=gnu++17"] + warn,
         "c++", ["avr-g++", "-print-prog-name=cc1plus"],
         "avr-libc's headers in C++"),
        ("sdcc for the 8051", ["sdcc", "-mmcs51", "--std-c99"], "c", None,
         "sdcc's headers for the 8051"),
        ("sdcc for the 8051 in its large model",
         ["sdcc", "-mmcs51", "--model-large", sdcc_dialect], "c",
         None, "sdcc's headers for the 8051"),
        ("sdcc for the STM8", ["sdcc", "-mstm8", "--std-c99"], "c", None,
         "sdcc's headers for the STM8"),
        ("sdcc for the STM8 in its large model",
         ["sdcc", "-mstm8", "--model-large", sdcc_dialect], "c",
         None, "sdcc's headers for the STM8"),
    ]
    avr_own = ["avr/%s" % name for name in (
        "boot.h cpufunc.h eeprom.h fuse.h interrupt.h io.h lock.h "
        "pgmspace.h power.h sfr_defs.h signature.h sleep.h version.h "
        "wdt.h").split()] + ["util/%s" % name for name in (
            "atomic.h crc16.h delay.h delay_basic.h parity.h twi.h").split()]
    for label, command, language, builtins_from, place in hosted_chains:
        program = command[0]
        if program not in wanted or program in missing:
            continue
        toolchain = Toolchain(label, command, language, builtins_from)
        if builtins_from:
            jobs.append((builtins_of, toolchain, program))
        headers = STANDARD_HEADERS
        if program.startswith("avr-"):
            # util/delay.h wants the clock; 16 MHz as a board would say.
            toolchain.command = command + ["-DF_CPU=16000000UL"]
            headers = STANDARD_HEADERS + avr_own
        jobs.append((tried_present, (toolchain, place, headers, "-c"),
                     program))
    if "avr-gcc" in wanted and "avr-gcc" not in missing:
        for device in avr_devices():
            toolchain = Toolchain("avr-gcc", ["avr-gcc", "-mmcu=" + device,
                                              "-std=gnu99"] + warn)
            jobs.append((tried_present, (
                toolchain, "avr-libc's <avr/io.h> for the " + device,
                ["avr/io.h", "avr/interrupt.h", "avr/pgmspace.h"], "-E"),
                "avr-gcc"))
    folder = None
    if "sdcc" in wanted and "sdcc" not in missing:
        folder = sdcc_folder("mcs51")
        if folder is None:
            raise RuntimeError("sdcc names no include folder for the 8051")
    if folder is not None:
        # Some want <stdint.h> first, and uPSD33xx.h the address of its
        # registers.
        sdcc = ["sdcc", "-mmcs51", "-DPSD_CSIOP=0x0200"]
        for header in sdcc_headers(folder):
            jobs.append((tried_present, (
                Toolchain("sdcc", sdcc), "sdcc's <%s>" % header,
                ["stdint.h", header], "-E"), "sdcc"))
        for model in mcs51reg_models(folder):
            jobs.append((tried_present, (
                Toolchain("sdcc", sdcc + ["-DMICROCONTROLLER_" + model]),
                "sdcc's <mcs51reg.h> with MICROCONTROLLER_%s defined" % model,
                ["stdint.h", "mcs51reg.h"], "-E"), "sdcc"))
    return jobs, missing


def tried_present(arguments):
    """tried() on those of the headers that the toolchain has: that it
    compiles alone (with step -c), or preprocesses (-E), so that a device
    header's macros are taken even where it does not compile."""
    toolchain, place, headers, step = arguments
    headers = present(toolchain, headers, step)
    if not headers:
        # A device that avr-gcc lists but cannot build for (its
        # device-specs file is missing): no firmware can include anything
        # there.
        print("toolchain_names: %s: no header builds; skipped" % place,
              file=sys.stderr)
        return []
    return tried(toolchain, place, headers)


def run_all(jobs, workers):
    """The (name, kind, place) of every job, in the jobs' order, and how
    many of them each program gave ({program: count})."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        results = list(pool.map(lambda job: job[0](job[1]), jobs))
    counts = {}
    for (_, _, program), result in zip(jobs, results):
        counts[program] = counts.get(program, 0) + len(result)
    return [entry for result in results for entry in result], counts


def first_places(entries):
    """Each name with the first kind and place it was found under, in the
    order: built-in, predefined, declared, macro; then the jobs'
    order."""
    rank = {BUILTIN: 0, PREDEFINED: 1, DECLARED: 2, MACRO: 3}
    chosen = {}
    for order, (name, kind, place) in enumerate(entries):
        key = (rank[kind], order)
        if name not in chosen or key < chosen[name][0]:
            chosen[name] = (key, kind, place)
    return {name: (kind, place) for name, (_, kind, place) in chosen.items()}


# How many names a bucket of the data holds: the search finds a bucket by
# its first name, and reads on through the bucket's others.
BUCKET = 16


def cpp_text(names, sources, programs):
    """The C++ data of `names` ({name: (kind, place)}), made with the
    toolchains whose versions are `sources` and the `programs` asked."""
    places = sorted({place for _, place in names.values()})
    finds = sorted(set(names.values()), key=lambda found: (
        KINDS.index(found[0]), found[1]))
    lines = [
        "// The names that the toolchains below take, each with how and where",
        "// first found.  Made by tools/toolchain_names.py, which asks the",
        "// toolchains themselves (its comment says how); do not edit, run it",
        "// again.  Made with:",
    ]
    lines += ["//   %s" % source for source in sources]
    lines += ["// Programs asked: %s" % " ".join(sorted(programs))]
    lines += ["", "// Where the names were found, as messages name it.",
              "constexpr std::string_view toolchain_places[] = {"]
    if len(places) > 255 or len(finds) > 255:
        raise RuntimeError("%d places, %d ways found: more than a byte "
                           "numbers" % (len(places), len(finds)))
    lines += ['    "%s",' % place for place in places]
    lines += ["};", "",
              "// How and where the names were found: a kind, and an index of",
              "// toolchain_places.",
              "constexpr toolchain_find toolchain_finds[] = {"]
    lines += ["    {name_kind::%s, %d}," % (kind, places.index(place))
              for kind, place in finds]
    lines += ["};", "",
              "// The names in byte order, %d to a bucket.  Each is a byte of how"
              % BUCKET,
              "// many bytes it shares with the name before it in its bucket (0",
              "// for the first), one of how many bytes follow, those bytes, and",
              "// one that is an index of toolchain_finds; the full name is in",
              "// the comment.  An array, not a string literal, which C++ needs",
              "// compilers to take only up to 65536 bytes long.",
              "constexpr char toolchain_name_text[] = {"]
    buckets = []
    offset = 0
    before = ""
    for at, name in enumerate(sorted(names,
                                     key=lambda word: word.encode("ascii"))):
        if at % BUCKET == 0:
            buckets.append(offset)
            before = ""
        shared = len(os.path.commonprefix([before, name]))
        rest = name[shared:]
        if len(name) > 255:
            raise RuntimeError("%s: longer than a byte counts" % name)
        lines.append("    %d, %d, %s%d,  // %s" % (
            shared, len(rest), "".join("'%s', " % byte for byte in rest),
            finds.index(names[name]), name))
        offset += 3 + len(rest)
        before = name
    lines += ["};"]
    lines += ["", "// Where each bucket of toolchain_name_text begins.",
              "constexpr std::uint32_t toolchain_name_buckets[] = {"]
    for at in range(0, len(buckets), 8):
        lines.append("    %s," % ", ".join(str(number) for number in
                                          buckets[at:at + 8]))
    lines += ["};", ""]
    return "\n".join(lines)


# One name of the data, and one of its older layout, which --add takes in
# too.
TEXT_ENTRY = re.compile(r"^    (\d+), (\d+), ((?:'\w', )*)(\d+),  // (\w+)$",
                        re.MULTILINE)
OLD_ENTRY = re.compile(r'^    \{"(\w+)", name_kind::(\w+), (\d+)\},$',
                       re.MULTILINE)


def read_data(path):
    """The names ({name: (kind, place)}), the toolchains' lines and the set
    of the programs asked of the data file at `path`."""
    with open(path, encoding="ascii") as file:
        text = file.read()
    places = re.findall(r'^    "(.*)",$', text, re.MULTILINE)
    finds = [(kind, places[int(at)]) for kind, at in re.findall(
        r"^    \{name_kind::(\w+), (\d+)\},$", text, re.MULTILINE)]
    names = {}
    before = ""
    for shared, _, rest, find, _ in TEXT_ENTRY.findall(text):
        name = before[:int(shared)] + rest.replace("'", "").replace(", ", "")
        names[name] = finds[int(find)]
        before = name
    for name, kind, at in OLD_ENTRY.findall(text):
        names[name] = (kind, places[int(at)])
    sources = re.findall(r"^//   (.*)$", text, re.MULTILINE)
    programs = set(" ".join(re.findall(r"^// Programs asked: (.*)$", text,
                                       re.MULTILINE)).split())
    return names, sources, programs


def check(path, names):
    """Compares the names the toolchains took, `names` ({name: (kind,
    place)}), with the data file at `path`: the status, 1 when the data
    lacks some (each named on standard error) or names no program it was
    made with."""
    held, _, programs = read_data(path)
    if not programs:
        print("toolchain_names: %s names no program it was made with"
              % path, file=sys.stderr)
        return 1
    lacking = sorted(set(names) - set(held))
    for name in lacking:
        kind, place = names[name]
        print("toolchain_names: %s (%s, %s) is not in %s"
              % (name, kind, place, path), file=sys.stderr)
    print("toolchain_names: %d names taken, %d of them missing"
          % (len(names), len(lacking)), file=sys.stderr)
    return 1 if lacking else 0


def main():
    """Makes or checks the data."""
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--output", help="write the data here, not to "
                        "standard output")
    parser.add_argument("--check", metavar="FILE", help="check that FILE "
                        "holds every name the toolchains take")
    parser.add_argument("--add", metavar="FILE", action="append", default=[],
                        help="take in the names of this earlier output")
    parser.add_argument("--only", metavar="PROGRAM", action="append",
                        choices=PROGRAMS, help="ask only the toolchains "
                        "that run this program (again for more)")
    parser.add_argument("--allow-missing", action="store_true",
                        help="a toolchain that is not installed fails "
                        "nothing")
    options = parser.parse_args()
    wanted = set(options.only or PROGRAMS)
    if options.check:
        # The programs that the data was made with must be here.
        needed = wanted & read_data(options.check)[2]
    else:
        needed = wanted
    try:
        jobs, missing = all_jobs(wanted)
        failed = False
        for program in missing:
            if program in needed and not options.allow_missing:
                failed = True
                print("toolchain_names: %s is not installed; its toolchains "
                      "are skipped, and that fails" % program,
                      file=sys.stderr)
            else:
                print("toolchain_names: %s is not installed; its toolchains "
                      "are skipped" % program, file=sys.stderr)
        if not jobs:
            print("toolchain_names: no toolchain to ask is installed",
                  file=sys.stderr)
            return 1
        if failed and not options.check:
            # Data made without a toolchain would serve none of its
            # firmware.
            return 1
        entries, counts = run_all(jobs, options.jobs)
    except (RuntimeError, OSError, subprocess.CalledProcessError) as error:
        print("toolchain_names: %s" % error, file=sys.stderr)
        return 1
    asked = sorted(counts)
    for program in asked:
        if counts[program] == 0:
            # A toolchain that takes no name at all was not asked right.
            failed = True
            print("toolchain_names: %s ran, but no name was found with it"
                  % program, file=sys.stderr)
    names = first_places(entries)
    if options.check:
        status = check(options.check, names)
        return 1 if failed or status else 0
    sources = [version(command) for command in (
        ["gcc"], ["clang"], ["i686-w64-mingw32-gcc"], ["avr-gcc"],
        ["riscv64-unknown-elf-gcc"], ["sdcc"])
        if command[0] in asked]
    programs = set(asked)
    for path in options.add:
        added, added_sources, added_programs = read_data(path)
        for name, found in added.items():
            if kept(name):
                names.setdefault(name, found)
        sources += [source for source in added_sources
                    if source not in sources]
        programs |= added_programs
    if failed:
        return 1
    text = cpp_text(names, sources, programs)
    if options.output:
        with open(options.output, "w", encoding="ascii") as file:
            file.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())

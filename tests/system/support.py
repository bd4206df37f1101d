"""What the system suites share: the program's texts and a model of its
tables and of spwm_header's firmware headers, the pieces of the README
that the suites run, the suites' common command line, and sessions on a
pseudo-terminal.

The model is written here from the table rule (IEEE double arithmetic and
the C library's sine, through Python's floats), not from the program's code.
"""
import argparse
import fcntl
import math
import os
import re
import select
import subprocess
import sys
import time
import unittest

# The prompt and the heading in GBK.  These copies of the program's texts
# (prompt_text and heading_text in src/table/console.cpp) are kept apart
# from it on purpose, so that a test never takes its expectation from the
# program; change both together.
PROMPT = bytes.fromhex("C7EBCAE4C8EBB2C9D1F9B5E3CAFDA3BA")
HEADING = bytes.fromhex("CAAEBDF8D6C6") + b"SPWM" + bytes.fromhex("B1EDA3BA") \
    + b"\n"


def value(n, i):
    """The table value: step first, then the product with the index."""
    step = 3.14 / n
    return int(math.sin(step * i) * 250.0 + 0.5)


def table_parts(n, start=0):
    """The heading and table text for the count n in small pieces, with line
    feeds as LF; from value `start` on, without the heading and opening,
    when `start` is not 0.  Yields one piece at a time, so that the text of
    a table of any size can be followed without holding it."""
    if start == 0:
        yield HEADING
        yield b"sin[%d]={" % n
    for i in range(start, n):
        yield b"%d," % value(n, i)
        if i >= 20 and i % 20 == 0:
            yield b"\n"
    yield b"}\n"


def table(n):
    """Heading and table text for the count n, with line feeds as LF."""
    return b"".join(table_parts(n))


def table_prefix(n, size):
    """The first `size` bytes of table(n), without making the rest."""
    parts, length = [], 0
    for part in table_parts(n):
        parts.append(part)
        length += len(part)
        if length >= size:
            break
    return b"".join(parts)[:size]


def count_reaching(n, threshold):
    """How many values of the table for the count n reach `threshold`, a
    value the table's peak reaches.  The table rises to its peak and falls
    again, so those values form one run around the peak; its two ends are
    found by bisection, with about 2 * 31 values of the model, whatever n."""
    peak = min(n - 1, round(n * (math.pi / 2) / 3.14))
    if value(n, peak) < threshold:
        raise ValueError("the table for %d peaks below %d" % (n, threshold))
    low, high = 0, peak          # the first index that reaches it
    while low < high:
        middle = (low + high) // 2
        if value(n, middle) >= threshold:
            high = middle
        else:
            low = middle + 1
    first = low
    low, high = peak, n - 1      # the last index that reaches it
    while low < high:
        middle = (low + high + 1) // 2
        if value(n, middle) >= threshold:
            low = middle
        else:
            high = middle - 1
    return low - first + 1


def table_size(n):
    """The length of table(n), with line feeds as LF, without making it:
    each value takes its digits and a comma, so the values from 10 on take
    one byte more, and those from 100 on one more again; one line feed after
    each index from 20 on divisible by 20.  For counts whose peak reaches
    100, as every count from 2 on does."""
    values = 2 * n + count_reaching(n, 10) + count_reaching(n, 100)
    breaks = (n - 1) // 20
    return len(HEADING) + len(b"sin[%d]={" % n) + values + breaks + 2


def line_start(index):
    """The first index on the table line that holds `index`: the first line
    holds indices 0 to 20, every further line 20."""
    return 0 if index <= 20 else index - (index - 21) % 20


# The firmware header spwm_header writes for the table `name` of `n` values,
# NAME being `name` in capitals; the table's lines go in place of `lines`.
# Written out here, apart from the program's own text, so that a test
# never takes its expectation from the program; change both together.
FIRMWARE_HEADER = """\
/* %(name)s.h: SPWM table of %(n)d values from 0 to 250, from spwm_table.
   Include it in every file that reads the table.  One of them defines
   the table; each other file does #define %(NAME)s_EXTERN before the
   #include, and gets only its declaration.  Read value i with
   %(NAME)s_AT(i). */
#ifndef SPWM_TABLE_GUARD_%(name)s
#define SPWM_TABLE_GUARD_%(name)s

#define %(NAME)s_LENGTH %(n)d

#ifdef __C51__
/* Keil C51 keeps const data in the data memory of its memory model;
   the code memory type puts the table in program memory. */
#define %(NAME)s_AT(I) (%(name)s[(I)])
extern const unsigned char code %(name)s[%(NAME)s_LENGTH];
#else
#include <stdint.h>
#ifdef __AVR__
/* AVR keeps const data in RAM unless it is PROGMEM; PROGMEM data must
   be read with pgm_read_byte, not by indexing, and on a chip with more
   than 64 KiB of flash with the far read, which reaches past it. */
#include <avr/pgmspace.h>
#ifdef __AVR_HAVE_ELPM__
#define %(NAME)s_AT(I) \\
    pgm_read_byte_far(__extension__ pgm_get_far_address(%(name)s) + (I))
#else
#define %(NAME)s_AT(I) pgm_read_byte(&%(name)s[(I)])
#endif
#else
#define %(NAME)s_AT(I) (%(name)s[(I)])
#endif
extern const uint8_t %(name)s[%(NAME)s_LENGTH];
#endif

#ifndef %(NAME)s_EXTERN
/* The table, in the one file without %(NAME)s_EXTERN; the extern line
   above gives it external linkage in C++ too. */
#if defined(__C51__)
const unsigned char code %(name)s[%(NAME)s_LENGTH] = {
#elif defined(__AVR__)
const uint8_t %(name)s[%(NAME)s_LENGTH] PROGMEM = {
#else
const uint8_t %(name)s[%(NAME)s_LENGTH] = {
#endif
%(lines)s};
#endif

#endif
"""


def header_lines(n):
    """The table's lines as the header holds them, from the model's values:
    each value with its comma, 21 on the first line and 20 on each further
    one, every line ended by a line feed."""
    starts = [0] + list(range(21, n, 20))
    ends = starts[1:] + [n]
    return "".join("".join("%d," % value(n, i) for i in range(start, end))
                   + "\n" for start, end in zip(starts, ends))


def firmware_header(name, n):
    """The header for the table `name` of `n` values, with LF line ends,
    from the model's values."""
    return (FIRMWARE_HEADER % {"name": name, "NAME": name.upper(), "n": n,
                               "lines": header_lines(n)}).encode("ascii")


def changelog_release(text):
    """The date of the newest entry of the Debian changelog `text`, as
    Python reads its trailer (" -- NAME <MAIL>  Thu, 24 Dec 2026 12:00:00
    +0000"): an aware datetime.  The build reads the same trailer with
    cmake/release_date.cmake, which this reading checks."""
    import email.utils
    trailer = re.search(r"^ -- .*?>  (.*)$", text, re.M).group(1)
    return email.utils.parsedate_to_datetime(trailer)


def run(command, cwd=None, **kwargs):
    """Runs `command` (in `cwd`), failing with its output when it fails;
    returns its output, standard error and output together."""
    proc = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, **kwargs)
    if proc.returncode != 0:
        raise AssertionError("%s failed:\n%s"
                             % (command, proc.stdout.decode(errors="replace")))
    return proc.stdout


class SameLists:
    """A mixin of unittest.TestCase's for long lists of numbers."""

    def assert_same(self, got, expected, what):
        """Fails where the lists `got` and `expected` first differ, showing
        a few items from there: unittest's diff of long lists takes
        minutes."""
        for k, (a, b) in enumerate(zip(got, expected)):
            if a != b:
                self.fail("%s: item %d is %r, expected %r; from there %r, "
                          "expected %r" % (what, k, a, b, got[k:k + 4],
                                           expected[k:k + 4]))
        self.assertEqual(len(got), len(expected), what + ": lengths")


def command_folder(parent, taken):
    """A folder `parent`/bin of links to each command on PATH, the first of
    each name, but those in `taken`: this machine with those taken away."""
    folder = os.path.join(parent, "bin")
    os.mkdir(folder)
    for entry in os.environ["PATH"].split(os.pathsep):
        if not os.path.isdir(entry):
            continue
        for name in os.listdir(entry):
            path = os.path.join(entry, name)
            link = os.path.join(folder, name)
            if (name in taken or os.path.lexists(link)
                    or not os.path.isfile(path) or not os.access(path, os.X_OK)):
                continue
            os.symlink(path, link)
    return folder


def install_build(cmake, build, prefix, umask=-1):
    """Installs the build folder `build` into `prefix` with `cmake`, as a
    user does (under `umask` where given): a DESTDIR that the test runner
    has set would move it."""
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    run([cmake, "--install", build, "--prefix", prefix], env=env, umask=umask)


def add_program_options(parser):
    """Adds the options that name the program under test: --program, the
    --emulator that runs it (Wine for the Windows build; repeatable), and
    --crlf when it writes CR LF line ends."""
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", action="append", default=[],
                        help="runs the program (Wine for the Windows build)")
    parser.add_argument("--crlf", action="store_true",
                        help="the program writes CR LF line ends")


# The suite's options, as run_suite parsed them from its command line.
options = argparse.Namespace()


def program_command():
    """The command that runs the program under test (add_program_options):
    its emulator, if any, then the program."""
    return options.emulator + [options.program]


def program_line_end():
    """The line end the program under test writes."""
    return b"\r\n" if options.crlf else b"\n"


def with_program_line_ends(text):
    """`text` with each LF as the line end the program under test writes."""
    return text.replace(b"\n", program_line_end())


def run_suite(parser, check=None):
    """Parses the suite's own options with `parser` into `options`, stopping
    with a usage error when `check`, given the parsed options, returns what
    is wrong with them; then runs the suite's tests (in __main__), passing
    on the arguments left, such as the name of one test.  The tools the
    tests run write their messages in English, which is how the tests read
    them."""
    args, rest = parser.parse_known_args()
    problem = check(args) if check else None
    if problem:
        parser.error(problem)
    vars(options).update(vars(args))
    os.environ["LC_ALL"] = "C"
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)


class Terminal:
    """A pseudo-terminal for a session: `master` is the screen and keyboard,
    `slave` the terminal the program is given; `screen` collects what it
    showed."""

    def __init__(self):
        import pty
        self.master, self.slave = pty.openpty()
        self.screen = bytearray()

    def control_character(self, name):
        """The byte the terminal takes for a control such as "VEOF"."""
        import termios
        index = getattr(termios, name)
        return bytes([termios.tcgetattr(self.master)[6][index][0]])

    def read_more(self, seconds):
        """Adds to `screen` what the terminal shows within `seconds`;
        false when it showed nothing in that time."""
        if not select.select([self.master], [], [], seconds)[0]:
            return False
        self.screen.extend(os.read(self.master, 1 << 16))
        return True

    def read_until(self, expected, seconds=120, view=bytes):
        """Reads until `view` of the screen ends with `expected`, or fails
        after `seconds`; returns that view."""
        deadline = time.monotonic() + seconds
        while not view(self.screen).endswith(expected):
            left = deadline - time.monotonic()
            if left <= 0 or not self.read_more(left):
                raise AssertionError("terminal shows %r"
                                     % view(self.screen)[-300:])
        return view(self.screen)

    def drain(self):
        """All that the screen still holds, read without waiting.  The kernel
        moves pending output to the reader before a read that finds nothing
        answers EAGAIN, so once the writer has ended this is everything it
        wrote."""
        flags = fcntl.fcntl(self.master, fcntl.F_GETFL)
        fcntl.fcntl(self.master, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        screen = bytearray()
        try:
            while True:
                screen.extend(os.read(self.master, 65536))
        except BlockingIOError:
            pass
        finally:
            fcntl.fcntl(self.master, fcntl.F_SETFL, flags)
        return bytes(screen)

    def fill(self, output):
        """Writes to `output`, a non-blocking descriptor of this terminal,
        until the terminal takes nothing more.  A poll of the master makes
        the kernel move pending output into the reader's buffer, which frees
        room, but a busy machine may do that move a little later; once two
        rounds in a row take nothing, the second after a pause, the terminal
        is full and stays so while nobody reads it."""
        empty_rounds = 0
        while empty_rounds < 2:
            taken = 0
            try:
                while True:
                    taken += os.write(output, b"x" * 4096)
            except BlockingIOError:
                pass
            select.select([self.master], [], [], 0)
            empty_rounds = empty_rounds + 1 if taken == 0 else 0
            if empty_rounds == 1:
                time.sleep(0.2)

    def release_slave(self):
        """Closes this side's copy of the program's end, once the program
        holds its own."""
        os.close(self.slave)
        self.slave = None

    def close(self, proc, *descriptors):
        """Ends the session: kills `proc` if it still runs, reaps it, and
        closes the ends of the terminal still open here and any other
        `descriptors`."""
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        for descriptor in (self.master, self.slave) + descriptors:
            if descriptor is not None:
                os.close(descriptor)

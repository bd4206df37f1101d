"""What the system suites share: the program's texts and a model of its
tables, the suites' common command line, and sessions on a pseudo-terminal.

The model is written here from the table rule (IEEE double arithmetic and
the C library's sine, through Python's floats), not from the program's code.
"""
import fcntl
import math
import os
import select
import subprocess
import sys
import time
import unittest

# The prompt and the heading in GBK.  These copies of the program's texts
# (prompt_text and heading_text in src/console.cpp) are kept apart from it
# on purpose, so that a test never takes its expectation from the program;
# change both together.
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


def line_start(index):
    """The first index on the table line that holds `index`: the first line
    holds indices 0 to 20, every further line 20."""
    return 0 if index <= 20 else index - (index - 21) % 20


def run(command, cwd=None, **kwargs):
    """Runs `command` (in `cwd`), failing with its output when it fails;
    returns its output, standard error and output together."""
    proc = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, **kwargs)
    if proc.returncode != 0:
        raise AssertionError("%s failed:\n%s"
                             % (command, proc.stdout.decode(errors="replace")))
    return proc.stdout


def add_program_options(parser):
    """Adds the options that name the program under test: --program, the
    --emulator that runs it (Wine for the Windows build; repeatable), and
    --crlf when it writes CR LF line ends."""
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", action="append", default=[],
                        help="runs the program (Wine for the Windows build)")
    parser.add_argument("--crlf", action="store_true",
                        help="the program writes CR LF line ends")


def run_suite(parser, configure):
    """Parses the suite's own options with `parser`, hands them to
    `configure`, then runs the suite's tests (in __main__), passing on the
    arguments left, such as the name of one test.  The tools the tests run
    write their messages in English, which is how the tests read them."""
    args, rest = parser.parse_known_args()
    configure(args)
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
        room; once a round after it takes nothing, the terminal is full and
        stays so while nobody reads it."""
        while True:
            taken = 0
            try:
                while True:
                    taken += os.write(output, b"x" * 4096)
            except BlockingIOError:
                pass
            select.select([self.master], [], [], 0)
            if taken == 0:
                return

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

"""The program's texts and a model of its tables, for the Python tests.

The model is written here from the table rule (IEEE double arithmetic and
the C library's sine, through Python's floats), not from the program's code.
"""
import math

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

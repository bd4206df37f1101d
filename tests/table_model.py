"""The program's texts and a model of its tables, for the Python tests.

The model is written here from the table rule (IEEE double arithmetic and
the C library's sine, through Python's floats), not from the program's code.
"""
import math

PROMPT = bytes.fromhex("C7EBCAE4C8EBB2C9D1F9B5E3CAFDA3BA")
HEADING = bytes.fromhex("CAAEBDF8D6C6") + b"SPWM" + bytes.fromhex("B1EDA3BA") \
    + b"\n"


def value(n, i):
    """The table value: step first, then the product with the index."""
    step = 3.14 / n
    return int(math.sin(step * i) * 250.0 + 0.5)


def table(n):
    """Heading and table text for the count n, with line feeds as LF."""
    parts = [HEADING, b"sin[%d]={" % n]
    for i in range(n):
        parts.append(b"%d," % value(n, i))
        if i >= 20 and i % 20 == 0:
            parts.append(b"\n")
    parts.append(b"}\n")
    return b"".join(parts)

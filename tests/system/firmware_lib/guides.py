"""The one reader of the guides the tests run as they stand: their command
lines, their code blocks, and the table of declarations a user types by
hand for each target.

The guides are docs/firmware.md, docs/inverter.md and docs/three-phase.md
(Markdown), whose examples' commands the suites run; the same
table of declarations also stands in the Windows user's text
(packaging/windows/README.txt.in, plain text) and in the manual page's
FIRMWARE section (docs/spwm_table.1.in, groff).  Whatever the document,
its table is read into the same rows: for each target the declaration,
the lines above it (the #include lines, then the extern line) and the read
of value i.  Each reading fails, naming what it missed, rather than return
less than the document holds.
"""
import collections
import re
import shlex
import subprocess

# One row of a table of declarations: the declaration as typed (up to its
# brace in the Windows user's text), the lines above it and the read of
# value i.
Declaration = collections.namedtuple("Declaration",
                                     "declaration above read")


def guide_text(path):
    """The text of the guide at `path`: UTF-8, but ASCII for the Windows
    user's text (README.txt), which must be nothing else."""
    ascii_only = re.search(r"\.txt(\.in)?$", path) is not None
    with open(path, encoding="ascii" if ascii_only else "utf-8") as f:
        return f.read()


def guide_lines(path, pattern):
    """Every line of the guide at `path` that matches `pattern` at its
    start, without the blanks around it."""
    return [line.strip() for line in guide_text(path).splitlines()
            if re.match(pattern, line)]


def guide_line(path, pattern):
    """The one line of the guide at `path` that matches `pattern` at its
    start, without the blanks around it; anything but one fails."""
    lines = guide_lines(path, pattern)
    if len(lines) != 1:
        raise AssertionError("%s holds %d lines like %r"
                             % (path, len(lines), pattern))
    return lines[0]


def code_blocks(text):
    """The fenced code blocks of the Markdown `text`, in order: for each,
    the language its opening fence names ("" for none) and its lines.  A
    fence is a line of ``` and a language at the margin; the next such
    line of ``` alone closes the block."""
    blocks, current = [], None
    for line in text.splitlines():
        if current is None:
            match = re.fullmatch(r"```(\w*)", line)
            if match:
                current = (match.group(1), [])
        elif line == "```":
            blocks.append(current)
            current = None
        else:
            current[1].append(line)
    if current is not None:
        raise AssertionError("a code block that never closes")
    return blocks


def guide_commands(path, heading):
    """The command lines of the guide at `path` under the heading `heading`
    (its text after the #'s, to the next heading of the same or a higher
    level): the lines of its plain code blocks (``` without a language),
    without the blanks around them, blank lines left out.  A heading the
    guide lacks, or holds twice, fails."""
    text = guide_text(path)
    found = [match for match in re.finditer(r"^(#+) (.*)$", text, re.M)
             if match.group(2).strip() == heading]
    if len(found) != 1:
        raise AssertionError("%s holds %d headings %r"
                             % (path, len(found), heading))
    level = len(found[0].group(1))
    rest = text[found[0].end():]
    end = re.search(r"^#{1,%d} " % level, rest, re.M)
    section = rest[:end.start()] if end else rest
    commands = []
    for language, lines in code_blocks(section):
        if language == "":
            commands += [line.strip() for line in lines if line.strip()]
    return commands


def guide_block(path, language, after=None):
    """The text of the guide at `path`'s one code block in `language`
    (```c, ```cmake); with `after`, the first such block after each place
    that matches the pattern `after`, of which the guide must hold one."""
    fence = r"^```%s\n(.*?)^```$" % re.escape(language)
    pattern = fence if after is None else after + r".*?\n" + fence
    found = re.findall(pattern, guide_text(path), re.S | re.M)
    if len(found) != 1:
        raise AssertionError("%s shows %d %s blocks%s"
                             % (path, len(found), language,
                                "" if after is None else " after %r" % after))
    return found[0]


def pwm_c(path):
    """The guide's pwm.c, the firmware its compile commands build."""
    return guide_block(path, "c", after=r"with this `pwm\.c`")


def declarations(path):
    """The table of declarations of the document at `path`, by its kind
    (Markdown, a manual page, else the Windows user's plain text):
    {target: Declaration}.  uint8_t comes from <stdint.h>, which the lines
    above add where the document leaves it to the user's steps."""
    if path.endswith(".md"):
        pieces = markdown_pieces(guide_text(path))
    elif re.search(r"\.\d(\.in)?$", path):
        pieces = manual_pieces(guide_text(path))
    else:
        pieces = plain_text_pieces(guide_text(path))
    rows = {}
    for target, declaration, includes, externs, read, stdint in pieces:
        above = (["#include <stdint.h>"]
                 if stdint and "uint8_t" in declaration else [])
        rows[target] = Declaration(declaration, above + includes + externs,
                                   read)
    if not rows:
        raise AssertionError("%s holds no table of declarations" % path)
    return rows


def markdown_pieces(text):
    """A Markdown table's rows of declarations: the target's cell, the
    declaration's cell (its code spans: the declaration, #include lines
    and the extern line) and the read's cell (its first code span)."""
    for line in text.splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) == 3 and "= {...};" in cells[1]:
            spans = re.findall(r"`([^`]*)`", cells[1])
            declaration = [span for span in spans if "= {...};" in span][0]
            yield (cells[0], declaration,
                   [span for span in spans if span.startswith("#include")],
                   [span for span in spans if span.startswith("extern ")],
                   re.match(r"`([^`]*)`", cells[2]).group(1), True)


def plain_text_pieces(text):
    """The Windows user's text: each target's paragraph, then the lines
    that replace the table's opening (the #include lines, any other line
    above the declaration, and the declaration up to its brace), then the
    read of value i.  The lines above stand there whole, <stdint.h> with
    them."""
    for match in re.finditer(r"^   (\S[^\n]*)\n(?:   \S[^\n]*\n)*\n"
                             r"((?:       #include <[^>]+>\n)*"
                             r"(?:       (?!const )\S[^\n]*\n)*)"
                             r"       (const [^\n]*\{)\n\n"
                             r"   and value i is (\S+?)[.;]", text, re.M):
        target, above, declaration, read = match.groups()
        yield (target, declaration,
               [line.strip() for line in above.splitlines()], [], read,
               False)


def manual_pieces(page):
    """The manual page's FIRMWARE section: each target's entry (.TP) with
    its declaration and the read of value i, the includes it names, and
    the extern line the section gives (Keil C51's in the paragraph on doing
    it by hand)."""
    section = page.split("\n.SH FIRMWARE\n", 1)[1].split("\n.SH ", 1)[0]
    entries = section.split("\n.PP\nBy hand", 1)[0]
    externs = re.findall(r'"(extern const [^"]*;)"', section)
    self_extern = [line for line in externs if "uint8_t" in line]
    keil_extern = [line for line in externs if " code " in line]
    for entry in entries.split("\n.TP\n")[1:]:
        declaration = re.search(r'^\.B "([^"]*= \{\.\.\.\};)"', entry,
                                re.M).group(1)
        yield (entry.split("\n", 1)[0], declaration,
               re.findall(r'"(#include <[^>]+>)"', entry),
               keil_extern if " code " in declaration else self_extern,
               re.search(r"\bread\n\.BR (\S+) \.", entry).group(1), True)


def example_commands(path, heading, example, size_option):
    """The commands of the document at `path` that configure and build the
    example in the folder `example` (examples/NAME) with its default
    table, and the build folder they name: under `heading`, its one
    command that starts with `cmake -S EXAMPLE ` and names no
    `size_option`, and its one command `cmake --build` of that folder."""
    commands = guide_commands(path, heading)
    configure = [line for line in commands
                 if line.startswith("cmake -S %s " % example)
                 and size_option not in line]
    if len(configure) != 1:
        raise AssertionError("the document holds %d default configure "
                             "lines of %s" % (len(configure), example))
    configure = configure[0]
    words = shlex.split(configure)
    if words.count("-B") != 1 or words.index("-B") + 1 == len(words):
        raise AssertionError("no build folder in %r" % configure)
    folder = words[words.index("-B") + 1]
    build = [line for line in commands
             if re.match(r"cmake --build %s(?: |$)" % re.escape(folder), line)]
    if len(build) != 1:
        raise AssertionError("the document holds %d build lines of %s"
                             % (len(build), folder))
    return configure, build[0], folder


def as_run_here(command, cmake, folder, build, prefix, extra):
    """The document's CMake `command` as a suite runs it: `cmake` for the
    command's own, the scratch `build` folder in place of the document's
    `folder`, `prefix` in place of the document's prefix (the value of
    CMAKE_FIND_ROOT_PATH, or the word PREFIX), and the words `extra` added
    at the end; a line for sh."""
    if not command.startswith("cmake "):
        raise AssertionError("not a CMake command: %r" % command)
    text = shlex.quote(cmake) + command[len("cmake"):]
    text = re.sub(r"(?<!\S)%s(?!\S)" % re.escape(folder),
                  lambda _: shlex.quote(build), text)
    text = re.sub(r"-DCMAKE_FIND_ROOT_PATH=\S+",
                  lambda _: "-DCMAKE_FIND_ROOT_PATH=" + shlex.quote(prefix),
                  text)
    text = re.sub(r"\bPREFIX\b", lambda _: shlex.quote(prefix), text)
    return " ".join([text] + [shlex.quote(word) for word in extra])


def add_example_options(parser, document):
    """Adds to `parser` what build_example reads of a suite's options:
    CMake, Ninja, the build folder to install, the source folder and the
    example's document (`document`, for the help)."""
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--ninja", required=True)
    parser.add_argument("--build", required=True,
                        help="the build folder to install")
    parser.add_argument("--source", required=True,
                        help="the source folder, where the document's "
                        "commands run")
    parser.add_argument("--commands", required=True,
                        help="the document whose commands build the "
                        "example (%s)" % document)


def build_example(options, example, size_option, n, default_size, build,
                  prefix):
    """Builds the example in `example` (examples/NAME) for the table of n
    values into the folder `build`, against the package in `prefix`, by
    the commands of its document (`options.commands`, under "The
    example") run by the shell from `options.source` with
    `options.cmake` and Ninja (`options.ninja`), -D`size_option`=n added
    where n is not `default_size`."""
    configure, make, folder = example_commands(
        options.commands, "The example", example, size_option)
    generator = ["-G", "Ninja", "-DCMAKE_MAKE_PROGRAM=" + options.ninja]
    samples = [] if n == default_size else ["-D%s=%d" % (size_option, n)]
    for command, extra in ((configure, generator + samples), (make, [])):
        text = as_run_here(command, options.cmake, folder, build, prefix,
                           extra)
        proc = subprocess.run(["sh", "-c", text], cwd=options.source,
                              stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        if proc.returncode != 0:
            raise AssertionError("%s failed:\n%s" % (
                text, proc.stdout.decode(errors="replace")))


"""The pictures' data: pins_plot.py, load_plot.py and three_phase_plot.py
keep the data they drew in the PNG image, as a zTXt chunk (compressed
text), and the pins and the load tests read it back to tell what a
picture shows.  Here are
the chunk's writer and reader, the chunks' keywords, and the text of
each picture's data."""
import argparse
import subprocess
import zlib

# The keywords of the chunks of the pins' picture (docs/pins.png), of the
# load's (docs/load.png) and of the three-phase load's
# (docs/three-phase.png).
PINS_KEYWORD = "spwm-pins"
LOAD_KEYWORD = "spwm-load"
THREE_PHASE_KEYWORD = "spwm-three-phase"


def with_text(png, keyword, text):
    """The PNG image `png` (bytes) with a zTXt chunk of `keyword` and
    `text`, compressed, after its header chunk."""
    body = (b"zTXt" + keyword.encode("latin-1") + b"\0\0"
            + zlib.compress(text.encode("latin-1"), 9))
    chunk = (len(body) - 4).to_bytes(4, "big") + body \
        + zlib.crc32(body).to_bytes(4, "big")
    header_end = 8 + 12 + int.from_bytes(png[8:12], "big")
    return png[:header_end] + chunk + png[header_end:]


def draw(gnuplot, script, picture, keyword, text):
    """Runs `gnuplot` on `script`, which writes the PNG image `picture`,
    and keeps `text`, the data it drew, in the image as the chunk
    `keyword`."""
    subprocess.run([gnuplot], input=script.encode(), check=True)
    with open(picture, "rb") as f:
        png = f.read()
    with open(picture, "wb") as f:
        f.write(with_text(png, keyword, text))


def add_picture_options(parser, plot):
    """Adds to `parser` the options of a suite that draws a picture with
    the plot script `plot` and holds it against the one in docs/."""
    parser.add_argument("--python", required=True)
    parser.add_argument("--plot", required=True, help=plot)
    parser.add_argument("--gnuplot", required=True)
    parser.add_argument("--picture", required=True,
                        help="where the picture goes")
    parser.add_argument("--docs-picture", required=True,
                        help="the picture in docs/, whose data must be "
                        "this run's")


def draw_data_file(script, keyword):
    """The command line of a plot script that draws a data file:
    [--gnuplot PROGRAM] DATA PICTURE.png, with `script` (a gnuplot script
    with the fields {picture} and {data}); the data go into the picture
    as the chunk `keyword`."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--gnuplot", default="gnuplot")
    parser.add_argument("data")
    parser.add_argument("picture")
    args = parser.parse_args()
    with open(args.data, "rb") as f:
        text = f.read().decode("ascii")
    draw(args.gnuplot, script.format(picture=args.picture, data=args.data),
         args.picture, keyword, text)


def png_text(path):
    """The text chunks of the PNG image at `path` (tEXt, and zTXt, whose
    text is compressed), keyword to text, and its width and height."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError("%s is no PNG image: %r" % (path, data[:24]))
    size = (int.from_bytes(data[16:20], "big"),
            int.from_bytes(data[20:24], "big"))
    texts, at = {}, 8
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        if kind == b"tEXt":
            key, _, text = data[at + 8:at + 8 + length].partition(b"\0")
            texts[key.decode("latin-1")] = text.decode("latin-1")
        elif kind == b"zTXt":
            key, _, text = data[at + 8:at + 8 + length].partition(b"\0")
            texts[key.decode("latin-1")] = \
                zlib.decompress(text[1:]).decode("latin-1")
        at += 12 + length
    return texts, size


def picture_data(path, keyword):
    """The data the picture at `path` was drawn from: the text of its
    chunk `keyword`."""
    texts, _ = png_text(path)
    if keyword not in texts:
        raise AssertionError("%s holds no %s chunk" % (path, keyword))
    return texts[keyword]


def pins_data(record, inverter, n):
    """The data of the pins' picture of `record` (records.Record), a run
    of `inverter` with a table of n values: one line per PWM period of the
    first output period, its index from that period's start, then each
    leg's recorded high time in clocks."""
    lead, periods = inverter.lead, inverter.output_periods(n)
    measured = [record.high_times(leg, lead + periods)
                for leg in inverter.legs]
    lines = []
    for k in range(periods):
        lines.append(" ".join("%d" % number for number
                              in [k] + [times[lead + k]
                                        for times in measured]))
    return "".join(line + "\n" for line in lines)


def load_data(voltage, duty):
    """The data of the load's picture, as load_plot.py takes it: the rows
    of `voltage` (ms, volts, ideal volts), two blank lines, the rows of
    `duty` (ms, leg A's percent, leg B's negative percent)."""
    return ("# ms volts ideal_volts\n"
            + "".join("%.4f %.3f %.3f\n" % row for row in voltage)
            + "\n\n# ms leg_a_percent leg_b_percent\n"
            + "".join("%.4f %.1f %.1f\n" % row for row in duty))


def three_phase_data(voltage, duty):
    """The data of the three-phase load's picture, as three_phase_plot.py
    takes it: the rows of `voltage` (ms, the line-to-line voltages ab, bc
    and ca in volts), two blank lines, the rows of `duty` (ms, phase A's,
    B's and C's duty in percent)."""
    return ("# ms vab vbc vca\n"
            + "".join("%.4f %.3f %.3f %.3f\n" % row for row in voltage)
            + "\n\n# ms phase_a_percent phase_b_percent phase_c_percent\n"
            + "".join("%.4f %.1f %.1f %.1f\n" % row for row in duty))


def load_tables(text):
    """A load's picture data `text` (load_data, three_phase_data) as its
    two tables' texts: the voltage and the duty."""
    tables = text.split("\n\n\n")
    if len(tables) != 2:
        raise AssertionError("the load's picture data holds %d tables"
                             % len(tables))
    return tables[0], tables[1]


def rows(table, kind=float):
    """The rows of numbers of a table's text, its comment lines left out,
    each number read with `kind`."""
    return [[kind(word) for word in line.split()]
            for line in table.splitlines()
            if line.strip() and not line.startswith("#")]

#!/usr/bin/env python3
"""pins_plot.py [--gnuplot PROGRAM] RECORD N PICTURE.png: draws one output
period of the example inverter with a table of N values, from RECORD (what
record_pins wrote for it): each leg's duty in every PWM period, from the
recorded edges, as points, against the model's values as steps; leg A
upwards, leg B downwards.  The pins test draws its record of N = 256 so;
docs/pins.png is that picture."""
import argparse
import os
import subprocess
import tempfile

from pins_test import COUNTS, LEGS, Record, model

SCRIPT = """\
set terminal pngcairo size 800,600 font "sans,10"
set output '{picture}'
set multiplot title "Example inverter, {n} table values a half period: \
one output period on a simulated ATmega328P"
set xrange [0:{periods}]
set xtics 64
set grid
set lmargin 12

set origin 0, 0.3
set size 1, 0.65
set format x ""
set ylabel "duty (%)\\nleg A (PB1) up, leg B (PB2) down"
set yrange [-105:105]
set ytics 25
set key bottom left
plot '{data}' using 1:2 with steps lw 6 lc rgb "#9ecae1" title "model, leg A", \\
     '' using 1:3 with steps lw 6 lc rgb "#fdae6b" title "model, leg B", \\
     '' using ($1 + 0.5):4 with points pt 7 ps 0.25 lc rgb "#08519c" \\
        title "recorded edges, leg A", \\
     '' using ($1 + 0.5):5 with points pt 7 ps 0.25 lc rgb "#a63603" \\
        title "recorded edges, leg B"

set origin 0, 0
set size 1, 0.33
set format x "%g"
set xlabel "time (ms); one PWM period a millisecond"
set ylabel "recorded - model\\n(counts of 250)"
set yrange [-2:2]
set ytics 1
set key top left
plot '{data}' using ($1 + 0.5):6 with points pt 7 ps 0.25 lc rgb "#08519c" \\
        title "leg A", \\
     '' using ($1 + 0.5):7 with points pt 7 ps 0.25 lc rgb "#a63603" \\
        title "leg B"
unset multiplot
"""

def duty(counts):
    """A high time in counts as a percentage of the period."""
    return 100.0 * counts / COUNTS


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gnuplot", default="gnuplot")
    parser.add_argument("record")
    parser.add_argument("n", type=int)
    parser.add_argument("picture")
    args = parser.parse_args()

    with open(args.record) as f:
        record = Record(f.read())
    periods = 2 * args.n
    measured = [record.high_counts(leg, periods) for leg in LEGS]
    with tempfile.TemporaryDirectory(prefix="pins-plot-") as folder:
        data = os.path.join(folder, "duty.dat")
        with open(data, "w") as f:
            # A step to the last period's end: gnuplot's steps stop at the
            # last point.
            rows = list(enumerate(model(args.n, periods)))
            rows.append((periods, rows[-1][1]))
            for k, (a, b) in rows:
                line = "%d %g %g" % (k, duty(a), -duty(b))
                if k < periods:
                    line += " %g %g %g %g" % (
                        duty(measured[0][k]), -duty(measured[1][k]),
                        measured[0][k] - a, measured[1][k] - b)
                f.write(line + "\n")
        script = SCRIPT.format(picture=args.picture, n=args.n,
                               periods=periods, data=data)
        subprocess.run([args.gnuplot], input=script.encode(), check=True)


if __name__ == "__main__":
    main()

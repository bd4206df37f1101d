#!/usr/bin/env python3
"""pins_plot.py [--gnuplot PROGRAM] RECORD N PICTURE.png: draws one output
period of the example inverter with a table of N values, from RECORD (what
record_pins wrote for it): each leg's duty in every PWM period, from the
recorded edges, as points, against the model's high times as steps; leg A
upwards, leg B downwards.  The picture carries the data it was drawn from
in a zTXt chunk (firmware_lib.pictures.pins_data): each period's index,
then leg A's and leg B's recorded high time in clocks.  The pins test draws its record of N = 320
so and checks that docs/pins.png, that picture, carries what the current
example gives."""
import argparse
import os
import tempfile

from firmware_lib.inverter import SINGLE_PHASE
from firmware_lib.pictures import PINS_KEYWORD, draw, pins_data, rows
from firmware_lib.records import Record
from support import value

# The example drawn.
INVERTER = SINGLE_PHASE

SCRIPT = """\
set terminal pngcairo size 800,600 font "sans,10"
set output '{picture}'
set multiplot title "Example inverter, {n} table values a half period: \
one output period ({hz:g} Hz) on a simulated ATmega328P, 32 kHz PWM"
set xrange [0:{ms:g}]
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
     '' using ($1 + {half:g}):4 with points pt 7 ps 0.25 lc rgb "#08519c" \\
        title "recorded edges, leg A", \\
     '' using ($1 + {half:g}):5 with points pt 7 ps 0.25 lc rgb "#a63603" \\
        title "recorded edges, leg B"

set origin 0, 0
set size 1, 0.33
set format x "%g"
set xlabel "time (ms) from the output period's start; a PWM period is 31.25 us"
set ylabel "recorded - model\\n(clocks of 500)"
set yrange [-2:2]
set ytics 1
set key top left
plot '{data}' using ($1 + {half:g}):6 with points pt 7 ps 0.25 lc rgb "#08519c" \\
        title "leg A", \\
     '' using ($1 + {half:g}):7 with points pt 7 ps 0.25 lc rgb "#a63603" \\
        title "leg B"
unset multiplot
"""


def duty(clocks):
    """A high time in clocks as a percentage of the period."""
    return 100.0 * clocks / INVERTER.period


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gnuplot", default="gnuplot")
    parser.add_argument("record")
    parser.add_argument("n", type=int)
    parser.add_argument("picture")
    args = parser.parse_args()

    with open(args.record) as f:
        record = Record(f.read(), INVERTER)
    n = args.n
    data_text = pins_data(record, INVERTER, n)
    lead, periods = INVERTER.lead, INVERTER.output_periods(n)
    model = list(zip(*(times[lead:] for times
                       in INVERTER.high_times(value, n, lead + periods))))
    ms = 1000.0 * INVERTER.period / INVERTER.chip.clock_hz
    with tempfile.TemporaryDirectory(prefix="pins-plot-") as folder:
        data = os.path.join(folder, "duty.dat")
        with open(data, "w") as f:
            # A step to the last period's end: gnuplot's steps stop at the
            # last point.
            for (k, high_a, high_b), (a, b) in zip(rows(data_text, int),
                                                   model):
                f.write("%g %g %g %g %g %g %g\n" % (
                    k * ms, duty(a), -duty(b), duty(high_a),
                    -duty(high_b), high_a - a, high_b - b))
            f.write("%g %g %g\n" % (periods * ms, duty(model[-1][0]),
                                    -duty(model[-1][1])))
        script = SCRIPT.format(picture=args.picture, n=n,
                               hz=INVERTER.output_hz(n),
                               ms=periods * ms, half=ms / 2, data=data)
        draw(args.gnuplot, script, args.picture, PINS_KEYWORD, data_text)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""load_plot.py [--gnuplot PROGRAM] DATA PICTURE.png: draws one output
period of the example inverter at its load from DATA, which the load test
writes: a table of the load voltage (ms, volts, the ideal sine's volts),
two blank lines, and a table of each leg's duty in every PWM period (ms,
leg A in percent, leg B in percent, negative).  The load voltage and the
ideal sine go at the top, their difference under them, the legs' duty at
the bottom, leg A upwards and leg B downwards.  DATA goes into the
picture too, as its text chunk (firmware_lib.pictures.load_data), so
that a test can tell what a picture shows.  The load test draws its run so;
docs/load.png is that picture."""
from firmware_lib.pictures import LOAD_KEYWORD, draw_data_file

SCRIPT = """\
set terminal pngcairo size 800,600 font "sans,10"
set output '{picture}'
set multiplot title "Example inverter at its load: N = 320, 32 kHz carrier, \
24 V bridge, 0.5 us dead time,\\n2 x 0.5 mH, 10 uF, 10 ohm; \
the last of five output periods in ngspice"
set xrange [0:20]
set xtics 2
set grid
set lmargin 12
set format x ""

set origin 0, 0.5
set size 1, 0.44
set ylabel "load voltage (V)"
set yrange [-30:30]
set ytics 10
set key top right
plot '{data}' index 0 using 1:3 with lines lw 6 lc rgb "#c7e9c0" \\
        title "ideal: the table's sine through the filter", \\
     '' index 0 using 1:2 with lines lw 1.5 lc rgb "#00441b" \\
        title "simulated from the recorded edges"

set origin 0, 0.3
set size 1, 0.22
set ylabel "simulated\\nless ideal (V)"
set yrange [-1:1]
set ytics 0.5
unset key
plot '{data}' index 0 using 1:($2 - $3) with lines lw 1 lc rgb "#00441b"

set origin 0, 0
set size 1, 0.32
set format x "%g"
set xlabel "time (ms) in the output period"
set ylabel "duty (%)\\nA up, B down"
set yrange [-105:105]
set ytics 50
set key bottom left
plot '{data}' index 1 using 1:2 with filledcurves y=0 lc rgb "#08519c" \\
        title "leg A (PB1)", \\
     '' index 1 using 1:3 with filledcurves y=0 lc rgb "#a63603" \\
        title "leg B (PB2)"
unset multiplot
"""


def main():
    draw_data_file(SCRIPT, LOAD_KEYWORD)


if __name__ == "__main__":
    main()

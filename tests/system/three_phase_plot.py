#!/usr/bin/env python3
"""three_phase_plot.py [--gnuplot PROGRAM] DATA PICTURE.png: draws one
output period of the three-phase example at its load from DATA, which the
three-phase load test writes: a table of the three line-to-line voltages
(ms, vab, vbc, vca in volts), two blank lines, and a table of each
phase's duty in every PWM period (ms, phases A, B and C in percent).  The
voltages go at the top, the duties at the bottom.  DATA goes into the
picture too, as its text chunk (firmware_lib.pictures.three_phase_data),
so that a test can tell what a picture shows.  The test draws its run so;
docs/three-phase.png is that picture."""
from firmware_lib.pictures import THREE_PHASE_KEYWORD, draw_data_file

SCRIPT = """\
set terminal pngcairo size 800,600 font "sans,10"
set output '{picture}'
set multiplot title "Three-phase example at its load: N = 160, 16 kHz \
carrier, 24 V bridge, 0.5 us dead time,\\n1 mH, 10 uF, 10 ohm a phase in \
star; the last of two output periods in ngspice"
set xrange [0:20]
set xtics 2
set grid
set lmargin 12
set format x ""

set origin 0, 0.45
set size 1, 0.5
set ylabel "line-to-line voltage (V)"
set yrange [-25:32]
set ytics -20,10,20
set key top center horizontal
plot '{data}' index 0 using 1:2 with lines lw 1.5 lc rgb "#08519c" \\
        title "v(a, b)", \\
     '' index 0 using 1:3 with lines lw 1.5 lc rgb "#a63603" \\
        title "v(b, c)", \\
     '' index 0 using 1:4 with lines lw 1.5 lc rgb "#00441b" \\
        title "v(c, a)"

set origin 0, 0
set size 1, 0.47
set format x "%g"
set xlabel "time (ms) in the output period"
set ylabel "duty (%)"
set yrange [-5:125]
set ytics 0,25,100
set key top center horizontal
plot '{data}' index 1 using 1:2 with steps lw 1.5 lc rgb "#08519c" \\
        title "phase A (PE3)", \\
     '' index 1 using 1:3 with steps lw 1.5 lc rgb "#a63603" \\
        title "phase B (PE4)", \\
     '' index 1 using 1:4 with steps lw 1.5 lc rgb "#00441b" \\
        title "phase C (PE5)"
unset multiplot
"""


def main():
    draw_data_file(SCRIPT, THREE_PHASE_KEYWORD)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The three-phase example inverter at its load.  The build is installed
into a scratch prefix, and examples/three_phase is built against it by
the commands of its document (docs/three-phase.md), for the default table
of 160 values (50 Hz), 133 (the 60 Hz build) and 20 (400 Hz, whose lags
are 3 degrees off).  Each firmware runs on a simulated ATmega2560 (the
harness record_pins) for the netlist's output periods and a little more,
and the edges of its three phases (PE3, PE4 and PE5 for phases A, B and
C) drive the circuit of examples/three_phase/load.cir in ngspice, with
the output frequency the build wrote (three_phase_output.inc): a 24 V
three-phase bridge of switches with body diodes, each leg's driver
adding 0.5 us of dead time, and an LC filter and a resistive load a
phase, connected in star.

Over the last whole output periods each line-to-line voltage's
fundamental (frequency, amplitude, phase), the lags between them against
120 degrees, the amplitudes' imbalance, each one's THD and the star
point's DC against the bus midpoint are measured with the load test's
DFT, and checked against the model (firmware_lib.inverter.THREE_PHASE):
the phases' pulses through the filter, with the losses of the dead time
and the switches as bounds, and the lags' rounding to whole PWM periods.
ngspice's own Fourier analysis of the last period must agree, at the
frequency of the build.  The legs' driver is the single-phase load's,
and is run alone as the load test runs it.  Faults planted in the
recorded edges of the small table (phases B and C swapped, phase B stuck
low, phase B one PWM period late) must fail the checks that name them;
--plant FAULT plants one in every table's edges, to see the rest fail."""
import argparse
import cmath
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import load_test
from firmware_lib.guides import add_example_options, build_example
from firmware_lib.inverter import THREE_PHASE, pulse_edges, \
    three_phase_lags
from firmware_lib.records import Record
from firmware_lib.pictures import THREE_PHASE_KEYWORD, \
    add_picture_options, load_tables, picture_data, png_text, rows, \
    three_phase_data
from load_test import dft, interpolated, netlist_parameters, \
    phase_degrees, phase_difference, thd_percent
from support import install_build, options, run, run_suite, value

# The example at its load (firmware_lib.inverter): the ATmega2560 at
# 16 MHz, Timer3 in phase-correct PWM with TOP = ICR3 = 500 at clk/1, a
# PWM period of 1000 clocks (16 kHz), phases A, B and C on PE3, PE4 and
# PE5.
INVERTER = THREE_PHASE
CLOCK_HZ = INVERTER.chip.clock_hz
TOP = INVERTER.top
PERIOD = INVERTER.period
PHASES = INVERTER.legs
# The tables run: the default, N = 160 (50 Hz); the 60 Hz build, 133
# (60.150 Hz); and a small one, 20 (400 Hz), whose lags are 3 degrees
# off 120 and 240, eight times the default's.
SIZES = (160, 133, 20)
# The harmonics the THD takes: 2 to 40.
HARMONICS = 40
# The rise and fall time of the phase signals in the PWL sources, centred
# on each recorded edge.
EDGE_SECONDS = 20e-9
# The line-to-line voltages, as load.dat's columns give them after the
# time: (from phase, to phase), by index into PHASES.
LINES = (("ab", 0, 1), ("bc", 1, 2), ("ca", 2, 0))

# The parts of load.cir, as its comments state them and the bounds below
# are argued for: bus, switch resistance, dead time, each phase's
# inductor, capacitor and load, and the run's output periods, simulated
# and measured.
PARTS = {
    "vbus": 24.0,
    "ron": 20e-3,
    "csw": 1e-9,
    "dead_time": 0.5e-6,
    "lf": 1e-3,
    "cf": 10e-6,
    "rload": 10.0,
    "periods": 2.0,
    "measured": 1.0,
}
# ngspice's fourier takes the frequency with six digits.
FOURIER_DIGITS = 1e-5
# The forward drop of a body diode carrying a phase's current: at most
# 1 V (some 0.8 V at 1.2 A for the netlist's diode).
DIODE_DROP_BOUND = 1.0
# The frequency, from the crossings of each line-to-line voltage, within
# this part of the build's: the table stepped twice gives twice it, a
# table of N + 1 values 0.6 % less at N = 160.
FREQUENCY_BOUND = 5e-4
# Bounds on the simulation's numerics: the amplitude may come out this
# much (relative) above the lossless value; a phase may stray this far
# (degrees) outside the span from the lossless model's to the lossy
# model's, under a tenth of a PWM period of the default build (1.125
# degrees of 50 Hz); a lag and the imbalance this far outside what the
# rounding of the lags allows (degrees, and a part of the mean amplitude);
# the THD bound's own margin, in percentage points.
AMPLITUDE_SLACK = 1e-3
PHASE_SLACK = 0.1
LAG_SLACK = 0.05
IMBALANCE_SLACK = 5e-4
THD_MARGIN = 0.1
# The star point's DC against the bus midpoint, against the model's: by
# the model the phases' means sit at the midpoint but for the period after
# a run of TOP values, high for 500 + v clocks, not 2 v (75 uV for N =
# 160, 1.8 mV for N = 20), and the dead time takes from a phase's mean
# while its current flows out and gives while it flows in, alike.  One
# clock more in each pulse of one phase gives 24 V / 3 / 1000 = 8 mV; the
# bound is half of that.
STAR_DC_BOUND = 4e-3
# How far ngspice's analysis of the last period and the suite's DFT of
# the last measured ones may differ: amplitude (relative), phase
# (degrees), THD (percentage points).
CROSS_CHECK = {"amplitude": 1e-3, "phase": 0.05, "thd": 0.05}

# The picture's voltages: points over the output period, and how far the
# committed picture's values may be from this run's (volts).
PICTURE_POINTS = 2000
PICTURE_VOLTS = 0.05

# What --plant does to the edges: phases B and C swapped (the sequence
# reversed), phase B stuck low, phase B one PWM period late.
FAULTS = ("swapped", "stuck", "late")


def model_edges(n, cycles):
    """The model's edges of each phase over the first `cycles` from the
    timer's start, which is at cycle 0: (start, {phase: [(cycle, level)]}),
    as a record gives them."""
    periods = cycles // PERIOD + 2
    values = INVERTER.values(value, n, periods)
    return 0, {phase: pulse_edges([v[column] for v in values], 0, cycles,
                                  TOP)
               for column, phase in enumerate(PHASES)}


def read_record(text):
    """The record of record_pins in `text` (records.Record), which must
    show one start of the timer in the example's mode and no reset."""
    record = Record(text, INVERTER)
    if len(record.starts) != 1 or record.resets:
        raise AssertionError("the record shows %d starts of the timer and "
                             "%d resets" % (len(record.starts),
                                            len(record.resets)))
    return record


def planted(edges, fault):
    """`edges` with the planted `fault` (FAULTS), or as they are for
    None."""
    a, b, c = PHASES
    if fault == "swapped":
        return {a: edges[a], b: edges[c], c: edges[b]}
    if fault == "stuck":
        return {a: edges[a], b: [], c: edges[c]}
    if fault == "late":
        return {a: edges[a], b: [(cycle + PERIOD, level)
                                 for cycle, level in edges[b]], c: edges[c]}
    return edges


def legs_include(start, edges, seconds):
    """The text of three_phase_legs.inc: a PWL source a phase, 0 V low and
    1 V high, through each of its `edges` (cycles, from the timer's
    `start`) of the first `seconds`, with the edge time EDGE_SECONDS,
    centred on the edge."""
    lines = []
    for phase, name in zip(PHASES, "abc"):
        lines.append("vleg_%s leg_%s 0 pwl(" % (name, name))
        lines.append("+ 0 0")
        level = 0
        for cycle, new in edges[phase]:
            t = (cycle - start) / CLOCK_HZ
            if t < EDGE_SECONDS:
                raise AssertionError("phase %s moves at the timer's start"
                                     % name)
            if t > seconds:
                break
            lines.append("+ %.12g %d %.12g %d" % (t - EDGE_SECONDS / 2, level,
                                                 t + EDGE_SECONDS / 2, new))
            level = new
        lines.append("+ )")
    return "\n".join(lines) + "\n"


def read_fourier(text, name):
    """ngspice's Fourier analysis of the vector `name` in its output
    `text`: the THD in percent, each harmonic's (magnitude, phase in
    degrees), DC first, and each harmonic's frequency."""
    analysis = text.partition("Fourier analysis for %s:" % name)[2]
    analysis = analysis.partition("Fourier analysis for")[0]
    thd = re.search(r"THD:\s*(\S+)\s*%", analysis)
    found = re.findall(r"^\s*(\d+)\s+(\S+)\s+(\S+)\s+(\S+)\s+\S+\s+\S+\s*$",
                       analysis, re.M)
    if not thd or not found:
        raise AssertionError("no Fourier analysis of %s in:\n%s"
                             % (name, text[-3000:]))
    found = [row for k, row in enumerate(found) if int(row[0]) == k]
    harmonics = [(float(magnitude), float(phase))
                 for _, _, magnitude, phase in found]
    frequencies = [float(frequency) for _, frequency, _, _ in found]
    return float(thd.group(1)), harmonics, frequencies


def read_columns(path):
    """The columns of ngspice's wrdata in `path`, one time column first:
    a list of (time, volts) points for each column after it."""
    columns = None
    with open(path) as f:
        for line in f:
            words = [float(word) for word in line.split()]
            if not words:
                continue
            if columns is None:
                columns = [[] for _ in words[1:]]
            for column, v in zip(columns, words[1:]):
                column.append((words[0], v))
    return columns


def crossings_frequency(points, mean, hz):
    """The frequency of the `points` from the times they cross `mean`
    upwards (or, with fewer than two of those, downwards): the whole
    periods between the first and the last.  Crossings either way within
    a twentieth of a period of `hz` of each other (ripple on a slope)
    count as one, at their mean."""
    crossings = []
    shifted = [(t, v - mean) for t, v in points]
    for (t0, v0), (t1, v1) in zip(shifted, shifted[1:]):
        if (v0 < 0) != (v1 < 0):
            t = t0 + (t1 - t0) * v0 / (v0 - v1)
            if crossings and t - crossings[-1][1][-1] < 0.05 / hz:
                crossings[-1][1].append(t)
            else:
                crossings.append((v1 > v0, [t]))
    for rising in (True, False):
        times = [sum(group) / len(group) for up, group in crossings
                 if up == rising]
        if len(times) >= 2:
            return (len(times) - 1) / (times[-1] - times[0])
    raise AssertionError("a line voltage crosses its mean %d times"
                         % len(crossings))


def edge_pulses(start, edges):
    """The high intervals of a phase's `edges` (cycles from the timer's
    `start`), in seconds."""
    pulses, rise = [], None
    for cycle, level in edges:
        t = (cycle - start) / CLOCK_HZ
        if level and rise is None:
            rise = t
        elif not level and rise is not None:
            pulses.append((rise, t))
            rise = None
    return pulses


def pulse_phasors(pulses, volts, f, begin, end, harmonics):
    """The sine phasors (DC first) of a signal at `volts` over the
    `pulses` and 0 between them, over [begin, end], a whole number of
    periods of f."""
    length = end - begin
    phasors = [0j] * (harmonics + 1)
    for rise, fall in pulses:
        rise, fall = max(rise, begin), min(fall, end)
        if rise >= fall:
            continue
        phasors[0] += volts * (fall - rise) / length
        for k in range(1, harmonics + 1):
            w = 2 * math.pi * k * f
            c = (cmath.exp(-1j * w * rise) - cmath.exp(-1j * w * fall)) \
                / (1j * w)
            phasors[k] += 1j * 2 * volts * c / length
    return phasors


def load_impedance(f):
    """A phase's load, its resistor and capacitor, at frequency f."""
    s = 2j * math.pi * f
    return PARTS["rload"] / (1 + s * PARTS["rload"] * PARTS["cf"])


def filter_gain(f, series):
    """The transfer of a phase's filter with its load at frequency `f`,
    from its leg (less the legs' mean, which drives no current into the
    floating star point) to its line against the star point, with the
    resistance `series` in its current's path."""
    load = load_impedance(f)
    return load / (load + series + 2j * math.pi * f * PARTS["lf"])


def at_time(phasor, f, t):
    """The value at time t of the sine of frequency f with `phasor`."""
    return (phasor * cmath.exp(2j * math.pi * f * t)).imag


def turned_late(pulses, current):
    """The `pulses` of a leg as its driver's dead time leaves them with the
    leg's `current(t)`: flowing out of the leg, the low side's diode
    carries it until the high side turns on, so a rise shows one dead
    time late; flowing in, the high side's diode carries it until the low
    side turns on, so a fall does.  Pulses that vanish go, and pulses that
    meet are one."""
    dead = PARTS["dead_time"]
    late = []
    for rise, fall in pulses:
        if current(rise) > 0:
            rise += dead
        if current(fall) < 0:
            fall += dead
        if rise >= fall:
            continue
        if late and late[-1][1] >= rise:
            late[-1] = (late[-1][0], max(late[-1][1], fall))
        else:
            late.append((rise, fall))
    return late


def lag_bounds(n):
    """The largest |lag - 120| (degrees) between two line-to-line voltages
    and the largest imbalance of their amplitudes (max - min over mean)
    that lags of phases B and C each rounded to a whole PWM period can
    give, each within a third of a period of 2 N / 3 and 4 N / 3."""
    third = 360.0 / (2 * n) / 3
    steps = 12
    worst_lag, worst_imbalance = 0.0, 0.0
    for j in range(steps + 1):
        for k in range(steps + 1):
            b = 120 + third * (2 * j / steps - 1)
            c = 240 + third * (2 * k / steps - 1)
            lines = line_phasors([1, cmath.rect(1, math.radians(-b)),
                                  cmath.rect(1, math.radians(-c))])
            lags = line_lags(lines)
            worst_lag = max(worst_lag, max(abs(x - 120) for x in lags))
            worst_imbalance = max(worst_imbalance, imbalance(lines))
    return worst_lag, worst_imbalance


def line_phasors(phase_phasors):
    """The line-to-line phasors of LINES from the phases' phasors."""
    return [phase_phasors[x] - phase_phasors[y] for _, x, y in LINES]


def line_lags(lines):
    """The lag (degrees, 0 to 360) of each line-to-line phasor of LINES
    behind the one before it: bc behind ab, ca behind bc, ab behind ca."""
    return [(phase_degrees(lines[j - 1]) - phase_degrees(lines[j])) % 360.0
            for j in (1, 2, 0)]


def imbalance(lines):
    """The spread of the phasors' magnitudes over their mean."""
    sizes = [abs(p) for p in lines]
    return (max(sizes) - min(sizes)) / (sum(sizes) / len(sizes))


class Prediction:
    """What the model gives at the load over [begin, end], for each
    line-to-line voltage of LINES.  Lossless: the phases' pulses at the
    bus voltage through the filters.  With the losses: each phase's
    pulses turned late by the dead time (turned_late) as the lossless
    model's current flows, and a switch's resistance in each phase's
    current path.  The body diodes' drop while they carry the current
    during the dead time is bounded on its own."""

    def __init__(self, n, begin, end):
        f = CLOCK_HZ / (2 * n * PERIOD)
        cycles = int(end * CLOCK_HZ) + 4 * PERIOD
        start, edges = model_edges(n, cycles)
        pulses = [edge_pulses(start, edges[phase]) for phase in PHASES]
        volts = PARTS["vbus"]
        legs = [pulse_phasors(p, volts, f, begin, end, HARMONICS)
                for p in pulses]
        self.ideal = self.lines(legs, f, 0.0)
        # Each phase's current, by its fundamental: its leg less the legs'
        # mean through the filter, over the load.
        mean = sum(leg[1] for leg in legs) / len(legs)
        currents = [(leg[1] - mean) * filter_gain(f, 0.0) / load_impedance(f)
                    for leg in legs]
        late = [turned_late(p, lambda t, i=i: at_time(i, f, t))
                for p, i in zip(pulses, currents)]
        late_legs = [pulse_phasors(p, volts, f, begin, end, HARMONICS)
                     for p in late]
        self.lossy = self.lines(late_legs, f, PARTS["ron"])
        # The diodes' drop: a leg at -drop instead of 0 (or at the bus plus
        # drop) for twice the dead time a PWM period, against the current:
        # a square wave of that mean a phase, whose harmonic k is 4 /
        # (pi k) of it; two phases' in a line voltage, added in full.
        square = DIODE_DROP_BOUND * 2 * PARTS["dead_time"] * CLOCK_HZ \
            / PERIOD
        self.diode = [2 * 4 * square / (math.pi * k)
                      * abs(filter_gain(k * f, PARTS["ron"]))
                      if k % 2 else 0.0 for k in range(HARMONICS + 1)]
        self.highest = [abs(p[1]) * (1 + AMPLITUDE_SLACK) for p in self.ideal]
        self.lowest = [abs(p[1]) - self.diode[1] for p in self.lossy]
        # The THD with the losses, and the diodes' harmonics added in full
        # to theirs (at most the sum).
        diode_harmonics = math.sqrt(sum(d ** 2 for d in self.diode[2:]))
        self.thd_bound = [
            100.0 * (math.sqrt(sum(abs(h) ** 2 for h in p[2:]))
                     + diode_harmonics) / lowest + THD_MARGIN
            for p, lowest in zip(self.lossy, self.lowest)]
        # The star point's DC: the legs' mean less the bus midpoint.
        self.star_dc = sum(leg[0].real for leg in legs) / len(legs) \
            - volts / 2
        self.lag_bound, self.imbalance_bound = lag_bounds(n)

    @staticmethod
    def lines(legs, f, series):
        """The line-to-line voltages' phasors (DC first) from the legs'
        `legs`, through the filter with the resistance `series`."""
        return [[(legs[x][k] - legs[y][k])
                 * filter_gain(k * f if k else 0.0, series)
                 for k in range(HARMONICS + 1)] for _, x, y in LINES]


class Case:
    """One table of n values at the load: its edges, ngspice's output and
    data, and what the suite measures of them over the last measured
    output periods (from `begin` to `end`, seconds)."""

    def __init__(self, scratch, netlist_folder, n, build, fault=None,
                 tag=""):
        self.n = n
        self.fault = fault
        self.hz = CLOCK_HZ / (2 * n * PERIOD)
        parts = netlist_parameters(read_text(os.path.join(netlist_folder,
                                                          "load.cir")))
        periods, measured = parts["periods"], parts["measured"]
        seconds = periods / self.hz
        cycles = int(seconds * CLOCK_HZ) + 8 * PERIOD
        self.record = record_of(build, cycles)
        start, edges = self.record.start, self.record.edges
        include = read_text(os.path.join(build, "three_phase_output.inc"))
        circuit = os.path.join(scratch, "circuit-%d%s" % (n, tag))
        os.mkdir(circuit)
        shutil.copy(os.path.join(netlist_folder, "load.cir"), circuit)
        with open(os.path.join(circuit, "three_phase_output.inc"), "w") as f:
            f.write(include)
        with open(os.path.join(circuit, "three_phase_legs.inc"), "w") as f:
            f.write(legs_include(start, planted(edges, fault),
                                 seconds + 1e-4))
        began = time.monotonic()
        proc = subprocess.run([options.ngspice, "-b", "load.cir"],
                              cwd=circuit, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=1800)
        self.spice_seconds = time.monotonic() - began
        self.spice_output = proc.stdout.decode(errors="replace")
        # A run that stops in its control block (a time step too small)
        # still exits with 0, and writes no data.
        data = os.path.join(circuit, "load.dat")
        if proc.returncode != 0 or not os.path.exists(data):
            raise AssertionError("ngspice failed:\n%s"
                                 % self.spice_output[-3000:])
        columns = read_columns(data)
        self.lines, self.star = columns[:len(LINES)], columns[len(LINES)]
        self.begin = (periods - measured) / self.hz
        self.end = seconds
        # A run that stopped short leaves less; ngspice's exit status
        # does not tell.
        first, last = self.star[0][0], self.star[-1][0]
        if not (first < self.begin - 0.5 / self.hz
                and abs(last - self.end) < 1e-9):
            raise AssertionError("ngspice's data runs from %g s to %g s, "
                                 "not over %g s to %g s"
                                 % (first, last, self.begin, self.end))
        self.phasors = [dft(points, self.hz, self.begin, self.end, HARMONICS)
                        for points in self.lines]
        self.star_dc = dft(self.star, self.hz, self.begin, self.end, 0)[0].real
        self.prediction = Prediction(n, self.begin, self.end)

    def amplitudes(self):
        """Each line-to-line voltage's fundamental amplitude, volts."""
        return [abs(p[1]) for p in self.phasors]

    def phases(self):
        """Each line-to-line voltage's fundamental phase, degrees."""
        return [phase_degrees(p[1]) for p in self.phasors]

    def frequencies(self):
        """Each line-to-line voltage's frequency from its crossings, over
        all of ngspice's data."""
        return [crossings_frequency(points, p[0].real, self.hz)
                for points, p in zip(self.lines, self.phasors)]

    def lags(self):
        """The measured lags between the line-to-line voltages
        (line_lags)."""
        return line_lags([p[1] for p in self.phasors])

    def figures(self):
        """What the run measured and the bounds it is held to, as a few
        lines for the log."""
        prediction = self.prediction
        lines = ["three-phase load, N = %d%s (ngspice %.1f s): %s Hz"
                 % (self.n, ", planted: %s" % self.fault if self.fault else "",
                    self.spice_seconds,
                    " ".join("%.5f" % f for f in self.frequencies()))]
        for j, (name, _, _) in enumerate(LINES):
            lines.append(
                "  v%s: %.3f V (bounds %.3f to %.3f V, lossless %.3f V) at "
                "%.3f degrees (model %.3f to %.3f); THD %.3f %% (bound "
                "%.3f %%)"
                % (name, self.amplitudes()[j], prediction.lowest[j],
                   prediction.highest[j], abs(prediction.ideal[j][1]),
                   self.phases()[j], phase_degrees(prediction.ideal[j][1]),
                   phase_degrees(prediction.lossy[j][1]),
                   thd_percent(self.phasors[j]), prediction.thd_bound[j]))
        lines.append(
            "  lags %s degrees (bound 120 +- %.3f); imbalance %.4f %% "
            "(bound %.4f %%); star point DC %.2e V (model %.2e V)"
            % (" ".join("%.4f" % lag for lag in self.lags()),
               prediction.lag_bound + LAG_SLACK,
               100 * imbalance([p[1] for p in self.phasors]),
               100 * (prediction.imbalance_bound + IMBALANCE_SLACK),
               self.star_dc, prediction.star_dc))
        return "\n".join(lines)


def read_text(path):
    """The text of the file at `path`."""
    with open(path) as f:
        return f.read()


def record_of(build, cycles):
    """The harness's record (records.Record) of the firmware in the folder
    `build` over `cycles` from its start."""
    text = run([options.recorder, "--chip", INVERTER.chip.mcu,
                "%d" % cycles, os.path.join(build, "three_phase.elf")])
    return read_record(text.decode())


def build_firmware(scratch, prefix, n):
    """Builds the example for the table of n values by its document's
    commands against the package in `prefix`; the build folder."""
    build = os.path.join(scratch, "three-phase-%d" % n)
    build_example(options, "examples/three_phase", "THREE_PHASE_SAMPLES", n,
                  INVERTER.default_size, build, prefix)
    return build


def frequency_failures(case):
    """The line-to-line voltages whose frequency by their crossings is
    more than FREQUENCY_BOUND off the build's."""
    return ["v%s at %.5f Hz" % (name, frequency)
            for (name, _, _), frequency in zip(LINES, case.frequencies())
            if abs(frequency - case.hz) > case.hz * FREQUENCY_BOUND]


def amplitude_failures(case):
    """The line-to-line voltages whose fundamental's amplitude is outside
    the bounds of Prediction."""
    prediction = case.prediction
    return ["v%s at %.3f V, not %.3f to %.3f V"
            % (name, amplitude, lowest, highest)
            for (name, _, _), amplitude, lowest, highest
            in zip(LINES, case.amplitudes(), prediction.lowest,
                   prediction.highest)
            if not lowest <= amplitude <= highest]


def phase_failures(case):
    """The line-to-line voltages whose fundamental's phase is more than
    PHASE_SLACK outside the span from the lossless model's phase to the
    lossy one's."""
    failures = []
    for j, (name, _, _) in enumerate(LINES):
        ideal = phase_degrees(case.prediction.ideal[j][1])
        lossy = phase_difference(phase_degrees(case.prediction.lossy[j][1]),
                                 ideal)
        off = phase_difference(case.phases()[j], ideal)
        if not min(0.0, lossy) - PHASE_SLACK <= off \
                <= max(0.0, lossy) + PHASE_SLACK:
            failures.append("v%s at %.3f degrees, %.3f from the lossless "
                            "model's" % (name, case.phases()[j], off))
    return failures


def lag_failures(case):
    """The lags between the line-to-line voltages more than the rounding
    of the phases' lags allows (lag_bounds) and LAG_SLACK from 120
    degrees."""
    bound = case.prediction.lag_bound + LAG_SLACK
    return ["v%s %.4f degrees behind v%s" % (LINES[j][0], lag,
                                             LINES[j - 1][0])
            for j, lag in zip((1, 2, 0), case.lags())
            if abs(lag - 120) > bound]


def imbalance_failures(case):
    """The amplitudes' imbalance, where more than the rounding of the
    phases' lags allows (lag_bounds) and IMBALANCE_SLACK."""
    measured = imbalance([p[1] for p in case.phasors])
    bound = case.prediction.imbalance_bound + IMBALANCE_SLACK
    return ["imbalance %.4f %%, bound %.4f %%" % (100 * measured,
                                                  100 * bound)
            ] if measured > bound else []


def thd_failures(case):
    """The line-to-line voltages whose THD is over the bound of
    Prediction."""
    return ["v%s THD %.3f %%, bound %.3f %%" % (name, thd_percent(phasors),
                                                bound)
            for (name, _, _), phasors, bound
            in zip(LINES, case.phasors, case.prediction.thd_bound)
            if thd_percent(phasors) >= bound]


def star_dc_failures(case):
    """The star point's DC against the bus midpoint, where more than
    STAR_DC_BOUND from the model's."""
    off = case.star_dc - case.prediction.star_dc
    return ["star point DC %.2e V, the model's %.2e V"
            % (case.star_dc, case.prediction.star_dc)
            ] if abs(off) >= STAR_DC_BOUND else []


# The planted faults that run on the small table, each with the checks
# that must fail on it: the sequence reversed turns every phase 60
# degrees and every lag to 240; a phase stuck low halves the two lines
# from it and takes the star point 4 V down; a phase one PWM period late
# (9 degrees of N = 20) turns two lines 4.5 degrees and trades two
# lines' amplitudes, though it moves no lag past the rounding's 3
# degrees at that size.
PLANTED_SIZE = 20
PLANTED = (("swapped", (phase_failures, lag_failures)),
           ("stuck", (amplitude_failures, imbalance_failures,
                      star_dc_failures)),
           ("late", (phase_failures, amplitude_failures)))


class ThreePhaseLoadTest(unittest.TestCase):
    maxDiff = 4000

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="three-phase-load-")
        # Removed after the tests, and also when a step here fails.
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        cls.netlist = read_text(os.path.join(options.example, "load.cir"))
        prefix = os.path.join(cls.scratch, "prefix")
        install_build(options.cmake, options.build, prefix)
        cls.builds = {n: build_firmware(cls.scratch, prefix, n)
                      for n in SIZES}
        cls.cases = {}
        for n in SIZES:
            cls.cases[n] = Case(cls.scratch, options.example, n,
                                cls.builds[n], options.plant)
            sys.stderr.write(cls.cases[n].figures() + "\n")

    def test_netlist_has_the_stated_parts(self):
        # The parts the bounds are argued for and the netlist states.
        parameters = netlist_parameters(self.netlist)
        self.assertEqual({name: parameters.get(name) for name in PARTS},
                         PARTS)

    def test_driver_dead_time(self):
        # Each leg's driver is the single-phase load's: run alone, it turns
        # each side on one dead time after its input asks for it, off at
        # once, and a pulse or a gap shorter than the dead time turns no
        # side on.
        load_test.LoadTest.test_driver_dead_time(self)

    def test_frequency_of_the_build_reaches_the_netlist(self):
        # ngspice's fourier analyses the harmonics of the build's output
        # frequency, 16 MHz / (2 N 1000), which the netlist takes from the
        # build, to its six digits.
        for case in self.cases.values():
            for name, _, _ in LINES:
                with self.subTest(n=case.n, line=name):
                    _, _, frequencies = read_fourier(case.spice_output,
                                                     "v" + name)
                    self.assertEqual(len(frequencies), HARMONICS + 1)
                    for k, frequency in enumerate(frequencies):
                        self.assertAlmostEqual(
                            frequency, k * case.hz,
                            delta=k * case.hz * FOURIER_DIGITS)

    def test_fundamental_frequency(self):
        # Each line-to-line voltage at the build's output frequency, by its
        # crossings, within FREQUENCY_BOUND.
        for case in self.cases.values():
            with self.subTest(n=case.n):
                self.assertEqual(frequency_failures(case), [])

    def test_fundamental_amplitudes(self):
        # Each between the lossless value and the one with every loss at
        # its largest (Prediction).
        for case in self.cases.values():
            with self.subTest(n=case.n):
                self.assertEqual(amplitude_failures(case), [])

    def test_fundamental_phases(self):
        # Each within PHASE_SLACK of the span from the lossless model's
        # phase to the lossy one's, from the timer's start.
        for case in self.cases.values():
            with self.subTest(n=case.n):
                self.assertEqual(phase_failures(case), [])

    def test_lags_from_120_degrees(self):
        # Each line-to-line voltage lags the one before it (ab, bc, ca)
        # by 120 degrees, within what the lags' rounding to whole PWM
        # periods gives (lag_bounds: 0.375 degrees for N = 160, which the
        # lag of ab behind ca reaches) and LAG_SLACK.
        for case in self.cases.values():
            with self.subTest(n=case.n):
                self.assertEqual(lag_failures(case), [])

    def test_amplitude_imbalance(self):
        # The amplitudes' spread over their mean: the lags' rounding alone
        # makes it (0.567 % for N = 160), the losses being alike in every
        # phase; within IMBALANCE_SLACK of its largest.
        for case in self.cases.values():
            with self.subTest(n=case.n):
                self.assertEqual(imbalance_failures(case), [])

    def test_thd(self):
        # Harmonics 2 to 40 of each, under the bound of the losses
        # (Prediction).
        for case in self.cases.values():
            with self.subTest(n=case.n):
                self.assertEqual(thd_failures(case), [])

    def test_star_point_dc(self):
        # The star point against the bus midpoint, the model's within
        # STAR_DC_BOUND.
        for case in self.cases.values():
            with self.subTest(n=case.n):
                self.assertEqual(star_dc_failures(case), [])

    def test_planted_faults_fail(self):
        # The checks above catch each planted fault on the small table's
        # edges, as its entry in PLANTED names them.
        for fault, checks in PLANTED:
            case = Case(self.scratch, options.example, PLANTED_SIZE,
                        self.builds[PLANTED_SIZE], fault, "-" + fault)
            sys.stderr.write(case.figures() + "\n")
            for check in checks:
                with self.subTest(fault=fault, check=check.__name__):
                    self.assertNotEqual(check(case), [])

    def test_fourier_of_ngspice_agrees(self):
        # ngspice's fourier over the last output period and the suite's
        # DFT over the last measured ones: fundamental and THD.
        for case in self.cases.values():
            for j, (name, _, _) in enumerate(LINES):
                with self.subTest(n=case.n, line=name):
                    thd, harmonics, _ = read_fourier(case.spice_output,
                                                     "v" + name)
                    self.assertEqual(len(harmonics), HARMONICS + 1)
                    mine = case.phasors[j]
                    self.assertAlmostEqual(harmonics[1][0], abs(mine[1]),
                                           delta=abs(mine[1])
                                           * CROSS_CHECK["amplitude"])
                    self.assertLessEqual(abs(phase_difference(
                        harmonics[1][1], phase_degrees(mine[1]))),
                        CROSS_CHECK["phase"])
                    self.assertAlmostEqual(thd, thd_percent(mine),
                                           delta=CROSS_CHECK["thd"])

    def picture_tables(self):
        """The picture's data from the default build's run: the three
        line-to-line voltages over the last output period, and each
        phase's duty in each PWM period centred in it, from the recorded
        edges."""
        case = self.cases[INVERTER.default_size]
        begin = case.end - 1.0 / case.hz
        voltage = []
        for j in range(PICTURE_POINTS + 1):
            t = begin + j / (PICTURE_POINTS * case.hz)
            voltage.append((1e3 * (t - begin),) + tuple(
                interpolated(points, t) for points in case.lines))
        duty = []
        first = int(round(begin * CLOCK_HZ)) // PERIOD
        for bottom in range(first,
                            first + int(CLOCK_HZ / case.hz) // PERIOD):
            t = bottom * PERIOD / CLOCK_HZ
            duty.append((1e3 * (t - begin),) + tuple(
                100.0 * case.record.high_in(leg, bottom) / PERIOD
                for leg in PHASES))
        return voltage, duty

    def test_picture_of_the_last_output_period(self):
        # Drawn by three_phase_plot.py from this run's data, which it keeps
        # in the picture.  The committed picture's data is this run's: the
        # duties the same, the voltages within PICTURE_VOLTS.
        voltage, duty = self.picture_tables()
        text = three_phase_data(voltage, duty)
        data = os.path.join(self.scratch, "picture.dat")
        with open(data, "w") as f:
            f.write(text)
        picture = options.picture
        if os.path.exists(picture):
            os.remove(picture)
        run([options.python, options.plot, "--gnuplot", options.gnuplot,
             data, picture])
        self.assertEqual(png_text(picture)[1], (800, 600))
        self.assertEqual(picture_data(picture, THREE_PHASE_KEYWORD), text)
        stale = ("docs/three-phase.png is not the current example's: copy "
                 "%s there" % picture)
        shown_voltage, shown_duty = load_tables(
            picture_data(options.docs_picture, THREE_PHASE_KEYWORD))
        self.assertEqual(shown_duty, load_tables(text)[1], stale)
        shown_rows = rows(shown_voltage)
        self.assertEqual(len(shown_rows), len(voltage), stale)
        far = [(row, mine) for row, mine in zip(shown_rows, voltage)
               if abs(row[0] - mine[0]) > 1e-3
               or max(abs(a - b) for a, b in zip(row[1:], mine[1:]))
               > PICTURE_VOLTS]
        self.assertEqual(far[:5], [], stale)

    def test_model(self):
        # The model the bounds come from, against facts worked by hand:
        # the lags, 107 and 213 periods for N = 160, 89 and 177 for 133,
        # 13 and 27 for 20; phase A's compare value in table period i is
        # 250 +- the table's, from PWM period 2, after 0 in period 0 and
        # the set-up's 250 in period 1; a value of 500 keeps the pin high,
        # and the period after a run of them is high for 500 + v clocks.
        self.assertEqual([three_phase_lags(n) for n in (160, 133, 20)],
                         [(107, 213), (89, 177), (13, 27)])
        self.assertEqual(
            [INVERTER.share(value, 160, i) for i in (0, 80, 107)],
            [(250, 250 - 216, 250 + 216), (500, 250 - 127, 250 - 126),
             (250 + 216, 250, 250 - 218)])
        values = INVERTER.values(value, 160, 400)
        self.assertEqual([v for v in values[:4]],
                         [(0, 0, 0), (250, 250, 250), (250, 34, 466),
                          (250 + value(160, 1), 250 - value(160, 54),
                           250 + value(160, 108))])
        self.assertEqual([v[0] for v in values[2 + 77:2 + 85]],
                         [500] * 7 + [499])
        edges = model_edges(160, 400 * PERIOD)[1][PHASES[0]]
        # Period 2 + 84 is the first below TOP after the run: high from
        # the run before to its up-counting match at 499.
        centre = (2 + 84) * PERIOD + 1
        fall = [cycle for cycle, level in edges
                if level == 0 and abs(cycle - centre) < PERIOD]
        self.assertEqual(fall, [centre + 499])


def main():
    parser = argparse.ArgumentParser()
    add_example_options(parser, "docs/three-phase.md")
    parser.add_argument("--example", required=True,
                        help="the three-phase example's folder, with "
                        "load.cir")
    parser.add_argument("--recorder", required=True,
                        help="the harness record_pins")
    parser.add_argument("--ngspice", required=True)
    add_picture_options(parser, "three_phase_plot.py")
    parser.add_argument("--plant", choices=FAULTS,
                        help="a fault planted in every table's edges, to "
                        "see the checks fail")
    run_suite(parser)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The example inverter at its load.  The build is installed into a scratch
prefix, and the example (examples/inverter, or a copy of it named with
--example) is built against it with its default table (50 Hz) and with
267 values (59.925 Hz); each firmware runs on a simulated ATmega328P (the
harness record_pins) for five output periods and a little more, and the
edges of its pins drive the circuit of the example's load.cir in ngspice,
with the output frequency its build wrote (inverter_output.inc): a 24 V
H-bridge of switches with body diodes, each leg's driver adding 0.5 us of
dead time, an LC filter and a resistive load.  Over the last four whole
output periods the load voltage's fundamental (its frequency, amplitude
and phase), its DC component and its THD are measured with a DFT of the
suite's own, and checked against the model: the table's pulses of
support.py at 32 kHz through the filter, with the losses of the dead time
and the switches as bounds.  ngspice's own Fourier analysis of the last
period must agree, at the frequency of the build.  One leg of the
netlist on its own, driven by a few pulses and gaps, shows on its switch
node each side turned on one dead time after the input asks for it, off
at once, and a pulse or gap shorter than the dead time turning no side
on.  The picture of the default build's last output period is drawn
from the same data, and docs/load.png must show what this run gives."""
import argparse
import cmath
import decimal
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from firmware_lib.inverter import SINGLE_PHASE, high_interval
from firmware_lib.pictures import LOAD_KEYWORD, add_picture_options, \
    load_data, load_tables, picture_data, png_text, rows
from firmware_lib.records import Record
from support import install_build, options, run, run_suite, value

# The example at its load (firmware_lib.inverter): Timer1 in phase-correct
# PWM with TOP = 250 at clk/1, a PWM period of 500 clocks (32 kHz), leg A
# on PB1 and leg B on PB2.
INVERTER = SINGLE_PHASE
# The tables run: the example's default build, N = 320 values a half
# period (2 * 320 * 500 clocks = 20 ms, 50 Hz), whose picture docs/load.png
# shows, and the 60 Hz build of the documentation, 267 (59.925 Hz).
SIZES = (320, 267)
# The output periods simulated, and the last ones measured: the filter
# settles within a millisecond.
OUTPUT_PERIODS = 5
MEASURED_PERIODS = 4
# The harmonics the THD takes: 2 to 40 (2 kHz, past the filter's corner).
HARMONICS = 40
# The rise and fall time of the leg signals in the PWL sources, centred
# on each recorded edge.
EDGE_SECONDS = 20e-9

# The parts of load.cir, as the README states them and the bounds below
# are argued for: bus, switch resistance, dead time, each line's
# inductor, the capacitor, the load, and the run's output periods.
PARTS = {
    "vbus": 24.0,
    "ron": 20e-3,
    "dead_time": 0.5e-6,
    "lf": 0.5e-3,
    "cf": 10e-6,
    "rload": 10.0,
    "periods": 5.0,
}
# The forward drop of a body diode carrying the load current: at most 1 V
# (some 0.8 V at 2.4 A for the netlist's diode).
# ngspice's fourier takes the frequency with six digits.
FOURIER_DIGITS = 1e-5
DIODE_DROP_BOUND = 1.0
# The DC component: the legs take the same values, so by the model none;
# one clock more in each of one leg's pulses would give some 20 mV.
DC_BOUND = 0.01
# Bounds on the simulation's numerics: the amplitude may come out this
# much (relative) above the lossless value, and the phase may stray this
# far (degrees) from the model's, under a fifth of a PWM period (a PWM
# period is 0.5625 degrees of 50 Hz); the THD bound's own margin, in
# percentage points.
AMPLITUDE_SLACK = 1e-3
PHASE_BOUND = 0.1
THD_MARGIN = 0.1
# How far ngspice's analysis of the last period and the suite's DFT of
# the last four may differ: amplitude (relative), phase (degrees), DC
# (volts), THD (percentage points).
CROSS_CHECK = {"amplitude": 1e-3, "phase": 0.05, "dc": 2e-3, "thd": 0.05}
# The picture's load voltage: points over the output period, and how far
# the committed picture's values may be from this run's (volts).
PICTURE_POINTS = 2000
PICTURE_VOLTS = 0.05

# SPICE's scale suffixes, as powers of ten.
SUFFIXES = {"t": 12, "g": 9, "meg": 6, "k": 3, "m": -3, "u": -6, "n": -9,
            "p": -12, "f": -15}


def spice_number(text):
    """The value of the SPICE number `text`, such as 0.5u or 1meg, rounded
    once (10u is 1e-05, not 10 * 1e-06)."""
    match = re.fullmatch(r"([-+]?[0-9.]+(?:e[-+]?[0-9]+)?)(meg|[tgkmunpf])?"
                         r"[a-z]*", text.lower())
    if not match:
        raise AssertionError("not a SPICE number: %r" % text)
    exponent = SUFFIXES.get(match.group(2), 0)
    return float(decimal.Decimal(match.group(1)).scaleb(exponent))


def netlist_parameters(text):
    """The numbers of the .param lines of the netlist `text`, by name;
    parameters given by an expression are left out."""
    found = {}
    for name, number in re.findall(r"^\.param\s+(\w+)\s*=\s*(\S+)\s*$",
                                   text, re.M | re.I):
        if re.match(r"[-+]?[0-9.]", number):
            found[name.lower()] = spice_number(number)
    return found


def seconds_of(record, cycle):
    """The time of `cycle` from the timer's start in `record`, in
    seconds."""
    return (cycle - record.start) / INVERTER.chip.clock_hz


def legs_include(record, seconds):
    """The text of inverter_legs.inc for `record`: a PWL source a leg, 0 V
    low and 1 V high, through each edge of its first `seconds` with the
    edge time EDGE_SECONDS, centred on the edge."""
    lines = []
    for leg, name in zip(INVERTER.legs, ("a", "b")):
        lines.append("vleg_%s leg_%s 0 pwl(" % (name, name))
        lines.append("+ 0 0")
        level = 0
        for cycle, new in record.edges[leg]:
            t = seconds_of(record, cycle)
            if t < EDGE_SECONDS:
                raise AssertionError("leg %s moves at the timer's start"
                                     % name)
            if t > seconds:
                break
            lines.append("+ %.12g %d %.12g %d" % (t - EDGE_SECONDS / 2, level,
                                                 t + EDGE_SECONDS / 2, new))
            level = new
        lines.append("+ )")
    return "\n".join(lines) + "\n"


def read_fourier(text):
    """ngspice's Fourier analysis of the load voltage in its output `text`:
    the THD in percent and each harmonic's (magnitude, phase in degrees),
    DC first; and each harmonic's frequency."""
    analysis = text.partition("Fourier analysis for vload")[2]
    thd = re.search(r"THD:\s*(\S+)\s*%", analysis)
    rows = re.findall(r"^\s*(\d+)\s+(\S+)\s+(\S+)\s+(\S+)\s+\S+\s+\S+\s*$",
                      analysis, re.M)
    if not thd or not rows:
        raise AssertionError("no Fourier analysis in:\n%s" % text[-3000:])
    harmonics = [(float(magnitude), float(phase))
                 for k, (number, _, magnitude, phase) in enumerate(rows)
                 if int(number) == k]
    frequencies = [float(frequency)
                   for k, (number, frequency, _, _) in enumerate(rows)
                   if int(number) == k]
    return float(thd.group(1)), harmonics, frequencies


def read_points(path):
    """The (time, volts) points that ngspice's wrdata wrote to `path`."""
    points = []
    with open(path) as f:
        for line in f:
            words = line.split()
            if words:
                points.append((float(words[0]), float(words[1])))
    return points


def dft(points, f, begin, end, harmonics):
    """The sine phasors A e^(j phi) of v(t) = A sin(k 2 pi f t + phi) for
    k = 0 to `harmonics` of the piecewise linear `points` over
    [begin, end], a whole number of periods, by the trapezoidal rule;
    for k = 0 the mean.  t counts from the timer's start."""
    inside = [(begin, interpolated(points, begin))]
    inside += [(t, v) for t, v in points if begin < t < end]
    inside.append((end, interpolated(points, end)))
    length = end - begin
    sums = [0j] * (harmonics + 1)
    for j, (t, v) in enumerate(inside):
        before = inside[j - 1][0] if j else t
        after = inside[j + 1][0] if j + 1 < len(inside) else t
        weight = v * (after - before) / 2
        turn = cmath.exp(-2j * math.pi * f * t)
        term = weight + 0j
        for k in range(harmonics + 1):
            sums[k] += term
            term *= turn
    phasors = [sums[0] / length]
    phasors += [1j * 2 * s / length for s in sums[1:]]
    return phasors


def thd_percent(phasors):
    """The THD of the `phasors` (DC first), harmonics 2 on, in percent of
    the fundamental."""
    return 100.0 * math.sqrt(sum(abs(p) ** 2 for p in phasors[2:])) \
        / abs(phasors[1])


def crossings_frequency(points, begin, end, mean):
    """The frequency of the points over [begin, end] from the times they
    cross `mean`, either way: the first and last crossings and the half
    periods between them.  Crossings within a millisecond of each other
    (ripple on a slope) count as one."""
    crossings = []
    inside = [(t, v - mean) for t, v in points if begin <= t <= end]
    for (t0, v0), (t1, v1) in zip(inside, inside[1:]):
        if (v0 < 0) != (v1 < 0):
            t = t0 + (t1 - t0) * v0 / (v0 - v1)
            if crossings and t - crossings[-1][-1] < 1e-3:
                crossings[-1].append(t)
            else:
                crossings.append([t])
    times = [sum(group) / len(group) for group in crossings]
    if len(times) < 3:
        raise AssertionError("the load voltage crosses its mean %d times"
                             % len(times))
    return (len(times) - 1) / (2 * (times[-1] - times[0]))


def model_pulses(n):
    """Each leg's high intervals over one output period by the model, in
    seconds from the timer's start: value i of leg A's half (table period
    i), then of leg B's (period n + i), the other leg 0; 2 v clocks
    centred on the period's BOTTOM, and where the value steps down from
    TOP high from the period before to the up-counting match
    (firmware_lib.inverter.high_interval).  Touching intervals (a run of
    TOP values) are one."""
    shares = [INVERTER.share(value, n, k)
              for k in range(INVERTER.output_periods(n))]
    pulses = {leg: [] for leg in INVERTER.legs}
    for column, leg in enumerate(INVERTER.legs):
        values = [share[column] for share in shares]
        for k, v in enumerate(values):
            interval = high_interval(values[k - 1], v, INVERTER.top)
            if not interval:
                continue
            centre = (INVERTER.lead + k) * INVERTER.period
            begin = (centre + interval[0]) / INVERTER.chip.clock_hz
            end = (centre + interval[1]) / INVERTER.chip.clock_hz
            if pulses[leg] and abs(pulses[leg][-1][1] - begin) < 1e-12:
                pulses[leg][-1] = (pulses[leg][-1][0], end)
            else:
                pulses[leg].append((begin, end))
    return pulses


def turned_on_late(pulses, delay):
    """The intervals `pulses` with each begin `delay` later: a high side
    that its driver turns on `delay` after the input rises; intervals no
    longer than `delay` vanish."""
    return [(begin + delay, end) for begin, end in pulses
            if end - begin > delay]


def pulse_phasors(pulses, volts, f, harmonics):
    """The sine phasors (DC first) of leg A's `pulses` at `volts` less leg
    B's, over one period of `f`."""
    period = 1.0 / f
    phasors = [0j] * (harmonics + 1)
    for leg, sign in zip(INVERTER.legs, (1.0, -1.0)):
        for begin, end in pulses[leg]:
            phasors[0] += sign * volts * (end - begin) / period
            for k in range(1, harmonics + 1):
                w = 2 * math.pi * k * f
                c = (cmath.exp(-1j * w * begin) - cmath.exp(-1j * w * end)) \
                    / (1j * w)
                phasors[k] += 1j * 2 * sign * volts * c / period
    return phasors


def filter_gain(f, series):
    """The transfer of the LC filter with the load at frequency `f`, with
    the resistance `series` in the current's path: the two inductors in
    line, the capacitor across the load."""
    s = 2j * math.pi * f
    inductance = 2 * PARTS["lf"]
    load = PARTS["rload"] / (1 + s * PARTS["rload"] * PARTS["cf"])
    return load / (load + series + s * inductance)


def filtered(phasors, f, series):
    """The `phasors` (DC first) at the load, through the filter with the
    resistance `series`."""
    return [p * filter_gain(k * f if k else 0.0, series)
            for k, p in enumerate(phasors)]


def phase_degrees(phasor):
    """The phase of `phasor` in degrees, -180 to 180."""
    return math.degrees(cmath.phase(phasor))


def phase_difference(a, b):
    """Degrees from phase b to phase a, -180 to 180."""
    return (a - b + 180.0) % 360.0 - 180.0


# A leg of load.cir on its own: its driver's input, edges at these times
# (seconds) to these levels, through EDGE_SECONDS ramps: a long pulse, one
# shorter than the dead time, a long pulse with a gap shorter than the
# dead time, from low.
DRIVER_EDGES = [(2e-6, 1), (7e-6, 0), (10e-6, 1), (10.2e-6, 0), (13e-6, 1),
                (18e-6, 0), (18.2e-6, 1), (23e-6, 0)]
DRIVER_SECONDS = 25e-6
# What the leg's switch node does, by the driver's rule, from each time
# on: the side the input left off at once, the other on one dead time
# later; a pulse or a gap shorter than the dead time turns no side on
# until the late copy has passed it.
DEAD = PARTS["dead_time"]
DRIVER_STATES = [(0.0, "low"), (2e-6, "off"), (2e-6 + DEAD, "high"),
                 (7e-6, "off"), (7e-6 + DEAD, "low"), (10e-6, "off"),
                 (10.2e-6 + DEAD, "low"), (13e-6, "off"),
                 (13e-6 + DEAD, "high"), (18e-6, "off"),
                 (18.2e-6 + DEAD, "high"), (23e-6, "off"),
                 (23e-6 + DEAD, "low")]
# Points this close to an input edge or to one dead time after it are not
# checked: the ramps, and the memories' few nanoseconds.
DRIVER_MARGIN = 60e-9


def netlist_parts(text):
    """The .param and .model lines and the subcircuits of the netlist
    `text`, without its circuit, sources and analyses."""
    kept, inside = [], False
    for line in text.splitlines():
        if re.match(r"\.subckt\s", line, re.I):
            inside = True
        if inside or re.match(r"\.(param|model)\s", line, re.I):
            kept.append(line)
        if re.match(r"\.ends\b", line, re.I):
            inside = False
    return "\n".join(kept) + "\n"


def driver_netlist(text):
    """One leg of the netlist `text` with its bus, its switch node sw
    loaded by 10 ohms to half the bus, and DRIVER_EDGES at its input; the
    node's voltage goes to sw.dat."""
    pwl, level = ["0 0"], 0
    for t, new in DRIVER_EDGES:
        pwl.append("%.12g %d %.12g %d" % (t - EDGE_SECONDS / 2, level,
                                          t + EDGE_SECONDS / 2, new))
        level = new
    return ("* One leg of load.cir and its driver's dead time.\n"
            + netlist_parts(text)
            + "vbus bus 0 {vbus}\nvmid mid 0 {vbus / 2}\nrmid sw mid 10\n"
            + "vin in 0 pwl(%s)\n" % " ".join(pwl)
            + "xleg in bus sw 0 leg\n"
            + ".tran 5n %.12g 0 5n\n" % DRIVER_SECONDS
            + ".control\nrun\nwrdata sw.dat v(sw)\nquit\n.endc\n.end\n")


def switch_state(volts):
    """Which side of a leg is on by its switch node's `volts`, loaded to
    half the bus: "high", "low", "off" (both), or "between"."""
    bus = PARTS["vbus"]
    if volts > bus - 2:
        return "high"
    if volts < 2:
        return "low"
    if abs(volts - bus / 2) < 2:
        return "off"
    return "between"


def driver_state_at(t):
    """The side DRIVER_STATES has on at time t."""
    return [state for begin, state in DRIVER_STATES if begin <= t][-1]


class Prediction:
    """What the model gives at the load.  Lossless: the table's pulses at
    the bus voltage through the filter.  With the losses: each pulse
    shortened by the dead time (the current flows out of the pulsing leg,
    in phase with the voltage through a resistive load, so that leg's low
    side diode carries it until the high side turns on) and the two
    switches' resistance in the current's path."""

    def __init__(self, n):
        f = INVERTER.output_hz(n)
        pulses = model_pulses(n)
        self.ideal = filtered(pulse_phasors(pulses, PARTS["vbus"], f,
                                            HARMONICS), f, 0.0)
        late = {leg: turned_on_late(pulses[leg], PARTS["dead_time"])
                for leg in INVERTER.legs}
        series = 2 * PARTS["ron"]
        self.lossy = filtered(pulse_phasors(late, PARTS["vbus"], f,
                                            HARMONICS), f, series)
        # The diode's drop while it carries the current: the leg's node at
        # -drop instead of 0 for twice the dead time a PWM period, through
        # each half of the output; a square wave of that mean, whose
        # harmonic k is 4 / (pi k) of it.
        mean = DIODE_DROP_BOUND * 2 * PARTS["dead_time"] \
            * INVERTER.chip.clock_hz / INVERTER.period
        self.diode = [4 * mean / (math.pi * k) * abs(filter_gain(k * f,
                                                                series))
                      if k % 2 else 0.0 for k in range(1, HARMONICS + 1)]
        # Highest: lossless, with the numerics' slack.  Lowest: with the
        # losses, less the diode's drop.
        self.highest = abs(self.ideal[1]) * (1 + AMPLITUDE_SLACK)
        self.lowest = abs(self.lossy[1]) - self.diode[0]
        # The THD with the losses, and the diode's harmonics added in full
        # to theirs (the triangle inequality: at most the sum).
        lossy_harmonics = math.sqrt(sum(abs(p) ** 2
                                        for p in self.lossy[2:]))
        diode_harmonics = math.sqrt(sum(d ** 2 for d in self.diode[1:]))
        self.thd_bound = 100.0 * (lossy_harmonics + diode_harmonics) \
            / self.lowest + THD_MARGIN
        self.phase = phase_degrees(self.lossy[1])


def interpolated(points, t):
    """The piecewise linear `points`, sorted by time, at time t, which
    they cover."""
    if not points[0][0] <= t <= points[-1][0]:
        raise AssertionError("no points at %g s" % t)
    low, high = 0, len(points) - 1
    while high - low > 1:
        middle = (low + high) // 2
        if points[middle][0] <= t:
            low = middle
        else:
            high = middle
    (t0, v0), (t1, v1) = points[low], points[high]
    return v0 + (v1 - v0) * (t - t0) / (t1 - t0)


class Case:
    """One build at its load: the table of n values, its record, ngspice's
    output and data, and what the suite measures of them over the last
    MEASURED_PERIODS output periods (from `begin` to `end`, seconds)."""

    def __init__(self, scratch, prefix, n):
        self.n = n
        self.hz = INVERTER.output_hz(n)
        build = os.path.join(scratch, "inverter-%d" % n)
        samples = [] if n == INVERTER.default_size \
            else ["-DINVERTER_SAMPLES=%d" % n]
        run([options.cmake, "-S", options.example, "-B", build, "-G", "Ninja",
             "-DCMAKE_MAKE_PROGRAM=" + options.ninja,
             "-DCMAKE_TOOLCHAIN_FILE=" + options.toolchain,
             "-DCMAKE_FIND_ROOT_PATH=" + prefix] + samples)
        run([options.cmake, "--build", build])
        # The output periods simulated, and a few PWM periods more for the
        # start-up (well under one).
        seconds = OUTPUT_PERIODS / self.hz
        cycles = int(seconds * INVERTER.chip.clock_hz) + 8 * INVERTER.period
        record = subprocess.run(
            [options.recorder, "%d" % cycles,
             os.path.join(build, "inverter.elf")], check=True,
            stdout=subprocess.PIPE).stdout.decode()
        self.record = Record(record, INVERTER)
        if self.record.start is None:
            raise AssertionError("Timer1 never started")
        # The netlist as it stands, beside the edges and the build's
        # output frequency, run where it lies as a user runs it.
        circuit = os.path.join(scratch, "circuit-%d" % n)
        os.mkdir(circuit)
        shutil.copy(os.path.join(options.example, "load.cir"), circuit)
        shutil.copy(os.path.join(build, "inverter_output.inc"), circuit)
        with open(os.path.join(circuit, "inverter_legs.inc"), "w") as f:
            f.write(legs_include(self.record, seconds + 1e-3))
        proc = subprocess.run([options.ngspice, "-b", "load.cir"],
                              cwd=circuit, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=1800)
        self.spice_output = proc.stdout.decode(errors="replace")
        # A run that stops in its control block (a time step too small)
        # still exits with 0, and writes no data.
        data = os.path.join(circuit, "load.dat")
        if proc.returncode != 0 or not os.path.exists(data):
            raise AssertionError("ngspice failed:\n%s"
                                 % self.spice_output[-3000:])
        self.points = read_points(data)
        self.begin = (OUTPUT_PERIODS - MEASURED_PERIODS) / self.hz
        self.end = seconds
        # A run that stopped short leaves less; ngspice's exit status
        # does not tell.
        if not (self.points[0][0] < self.begin
                and abs(self.points[-1][0] - self.end) < 1e-9):
            raise AssertionError("ngspice's data runs from %g s to %g s, "
                                 "not over %g s to %g s"
                                 % (self.points[0][0], self.points[-1][0],
                                    self.begin, self.end))
        self.phasors = dft(self.points, self.hz, self.begin, self.end,
                           HARMONICS)
        self.prediction = Prediction(n)

    def figures(self):
        """What the run measured and the bounds it is held to, as a few
        lines for the log."""
        thd, harmonics, frequencies = read_fourier(self.spice_output)
        mean = self.phasors[0].real
        fundamental = self.phasors[1]
        prediction = self.prediction
        return (
            "load, N = %d: %.5f Hz; fundamental %.3f V (bounds %.3f to "
            "%.3f V, lossless %.3f V, with the losses %.3f V) at %.3f "
            "degrees (model %.3f); DC %.2e V; THD %.3f %% (bound %.3f %%)\n"
            "ngspice over the last period, at %g Hz: fundamental %.3f V at "
            "%.3f degrees; DC %.2e V; THD %.3f %%"
            % (self.n, crossings_frequency(self.points, self.begin, self.end,
                                           mean),
               abs(fundamental), prediction.lowest, prediction.highest,
               abs(prediction.ideal[1]), abs(prediction.lossy[1]),
               phase_degrees(fundamental), prediction.phase, mean,
               thd_percent(self.phasors), prediction.thd_bound,
               frequencies[1], harmonics[1][0], harmonics[1][1],
               harmonics[0][0], thd))


class LoadTest(unittest.TestCase):
    maxDiff = 4000

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="load-")
        # Removed after the tests, and also when a step here fails.
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        prefix = os.path.join(cls.scratch, "prefix")
        install_build(options.cmake, options.build, prefix)
        with open(os.path.join(options.example, "load.cir")) as f:
            cls.netlist = f.read()
        cls.cases = {}
        for n in SIZES:
            cls.cases[n] = Case(cls.scratch, prefix, n)
            sys.stderr.write(cls.cases[n].figures() + "\n")

    def test_netlist_has_the_stated_parts(self):
        # The parts the bounds are argued for and the README states.
        parameters = netlist_parameters(self.netlist)
        self.assertEqual({name: parameters.get(name) for name in PARTS},
                         PARTS)

    def test_driver_dead_time(self):
        # One leg of the netlist on its own, driven by DRIVER_EDGES: the
        # switch node, loaded to half the bus, shows which side is on at
        # each point, and that is DRIVER_STATES's, by the dead time the
        # README states: never both sides on, no side on early.
        circuit = os.path.join(self.scratch, "driver")
        os.mkdir(circuit)
        with open(os.path.join(circuit, "driver.cir"), "w") as f:
            f.write(driver_netlist(self.netlist))
        run([options.ngspice, "-b", "driver.cir"], circuit)
        points = read_points(os.path.join(circuit, "sw.dat"))
        self.assertAlmostEqual(points[-1][0], DRIVER_SECONDS, delta=1e-9)
        near = [t for edge, _ in DRIVER_EDGES for t in (edge, edge + DEAD)]
        checked = [(t, v) for t, v in points
                   if min(abs(t - n) for n in near) > DRIVER_MARGIN]
        wrong = [(t, v, driver_state_at(t)) for t, v in checked
                 if switch_state(v) != driver_state_at(t)]
        self.assertEqual(wrong[:5], [])
        seen = {driver_state_at(t) for t, _ in checked}
        self.assertEqual(seen, {"low", "off", "high"})
        for begin, _ in DRIVER_STATES[1:]:
            self.assertTrue([t for t, _ in checked
                             if begin < t < begin + 4 * DRIVER_MARGIN],
                            "no point checked after %g s" % begin)

    def test_frequency_of_the_build_reaches_the_netlist(self):
        # ngspice's fourier analyses the harmonics of the build's output
        # frequency, 16 MHz / (2 N 500), which the netlist takes from the
        # build: 50 Hz and 59.925 Hz, to its six digits.
        for case in self.cases.values():
            with self.subTest(n=case.n):
                _, harmonics, frequencies = read_fourier(case.spice_output)
                self.assertEqual(len(frequencies), HARMONICS + 1)
                for k, frequency in enumerate(frequencies):
                    self.assertAlmostEqual(frequency, k * case.hz,
                                           delta=k * case.hz * FOURIER_DIGITS)

    def test_fundamental_frequency(self):
        # The build's output frequency within 0.05 %: the table stepped
        # twice gives twice that, TOP one off 0.4 % less.
        for case in self.cases.values():
            with self.subTest(n=case.n):
                frequency = crossings_frequency(case.points, case.begin,
                                                case.end,
                                                case.phasors[0].real)
                self.assertAlmostEqual(frequency, case.hz,
                                       delta=case.hz * 5e-4)

    def test_fundamental_amplitude(self):
        # Between the lossless value and the one with every loss at its
        # largest (Prediction).
        for case in self.cases.values():
            with self.subTest(n=case.n):
                amplitude = abs(case.phasors[1])
                self.assertGreaterEqual(amplitude, case.prediction.lowest)
                self.assertLessEqual(amplitude, case.prediction.highest)

    def test_fundamental_phase(self):
        # Leg A's half first, from the model's period: the legs swapped
        # would put it 180 degrees off.
        for case in self.cases.values():
            with self.subTest(n=case.n):
                difference = phase_difference(phase_degrees(case.phasors[1]),
                                              case.prediction.phase)
                self.assertLessEqual(abs(difference), PHASE_BOUND)

    def test_dc_component(self):
        # A leg that is never driven leaves the other's mean.
        for case in self.cases.values():
            with self.subTest(n=case.n):
                self.assertLess(abs(case.phasors[0].real), DC_BOUND)

    def test_thd(self):
        # Harmonics 2 to 40, under the bound of the losses (Prediction).
        for case in self.cases.values():
            with self.subTest(n=case.n):
                self.assertLess(thd_percent(case.phasors),
                                case.prediction.thd_bound)

    def test_fourier_of_ngspice_agrees(self):
        # ngspice's fourier over the last output period and the suite's
        # DFT over the last four: fundamental, DC and THD.
        for case in self.cases.values():
            with self.subTest(n=case.n):
                thd, harmonics, _ = read_fourier(case.spice_output)
                self.assertEqual(len(harmonics), HARMONICS + 1)
                mine = case.phasors
                self.assertAlmostEqual(harmonics[1][0], abs(mine[1]),
                                       delta=abs(mine[1])
                                       * CROSS_CHECK["amplitude"])
                self.assertLessEqual(abs(phase_difference(
                    harmonics[1][1], phase_degrees(mine[1]))),
                    CROSS_CHECK["phase"])
                self.assertAlmostEqual(harmonics[0][0], mine[0].real,
                                       delta=CROSS_CHECK["dc"])
                self.assertAlmostEqual(thd, thd_percent(mine),
                                       delta=CROSS_CHECK["thd"])

    def picture_tables(self):
        """The picture's data from the default build's run: the load
        voltage and the ideal sine over the last output period, and each
        leg's duty in each PWM period centred in it, from the recorded
        edges."""
        case = self.cases[INVERTER.default_size]
        hz = case.hz
        begin = case.end - 1.0 / hz
        ideal = case.prediction.ideal[1]
        voltage = []
        for j in range(PICTURE_POINTS + 1):
            t = begin + j / (PICTURE_POINTS * hz)
            sine = abs(ideal) * math.sin(2 * math.pi * hz * t
                                         + cmath.phase(ideal))
            voltage.append((1e3 * (t - begin), interpolated(case.points, t),
                            sine))
        duty = []
        clock_hz, period = INVERTER.chip.clock_hz, INVERTER.period
        first = int(round(begin * clock_hz)) // period
        for bottom in range(first, first + int(clock_hz / hz) // period):
            t = bottom * period / clock_hz
            duty.append((1e3 * (t - begin),
                         100.0 * case.record.high_in(INVERTER.legs[0], bottom)
                         / period,
                         -100.0 * case.record.high_in(INVERTER.legs[1], bottom)
                         / period))
        return voltage, duty

    def test_picture_of_the_last_output_period(self):
        # Drawn by load_plot.py from this run's data, which it keeps in
        # the picture.  The committed picture's data is this run's: the
        # duty the same, the voltages within PICTURE_VOLTS.
        voltage, duty = self.picture_tables()
        text = load_data(voltage, duty)
        data = os.path.join(self.scratch, "picture.dat")
        with open(data, "w") as f:
            f.write(text)
        picture = options.picture
        if os.path.exists(picture):
            os.remove(picture)
        run([options.python, options.plot, "--gnuplot", options.gnuplot,
             data, picture])
        self.assertEqual(png_text(picture)[1], (800, 600))
        self.assertEqual(picture_data(picture, LOAD_KEYWORD), text)
        shown = picture_data(options.docs_picture, LOAD_KEYWORD)
        stale = "docs/load.png is not the current example's: copy %s there" \
            % picture
        shown_voltage, shown_duty = load_tables(shown)
        self.assertEqual(shown_duty, load_tables(text)[1], stale)
        shown_rows = rows(shown_voltage)
        self.assertEqual(len(shown_rows), len(voltage), stale)
        far = [(row, mine) for row, mine in zip(shown_rows, voltage)
               if abs(row[0] - mine[0]) > 1e-3
               or max(abs(row[1] - mine[1]), abs(row[2] - mine[2]))
               > PICTURE_VOLTS]
        self.assertEqual(far[:5], [], stale)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--ninja", required=True)
    parser.add_argument("--build", required=True,
                        help="the build folder to install")
    parser.add_argument("--example", required=True,
                        help="the example inverter's folder, with load.cir")
    parser.add_argument("--toolchain", required=True,
                        help="the AVR toolchain file")
    parser.add_argument("--recorder", required=True,
                        help="the harness record_pins")
    parser.add_argument("--ngspice", required=True)
    add_picture_options(parser, "load_plot.py")
    run_suite(parser)


if __name__ == "__main__":
    main()

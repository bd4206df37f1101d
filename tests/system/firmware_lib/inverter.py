"""The example inverters' facts, which the pins and the load tests and their
plots share: the chip and its clock, the timer as the firmware runs it
(TOP, the prescaler, the PWM period, the handler's vector), the table's
default size N, the legs in order and which leg takes which table value,
and the model of a pin's high time in each PWM period, which takes TOP
and the table as parameters.  An example on another chip, timer, TOP or
count of legs is one more Chip or Inverter below."""
from fractions import Fraction

from firmware_lib.cycles import AVRE_16_BIT_PC, AVRE_22_BIT_PC


class Chip:
    """An AVR chip as the examples run it: its name for avr-gcc's -mmcu,
    its clock, its core's cycle counts (cycles.Core), and its watchdog's
    shortest period in cycles of its oscillator and the oscillator's
    frequency (the datasheet's typical figures)."""

    def __init__(self, mcu, clock_hz, core, watchdog_cycles, watchdog_hz):
        self.mcu = mcu
        self.clock_hz = clock_hz
        self.core = core
        # The watchdog's shortest period in CPU cycles.
        self.watchdog_timeout = watchdog_cycles * clock_hz // watchdog_hz


ATMEGA328P = Chip("atmega328p", 16000000, AVRE_16_BIT_PC,
                  watchdog_cycles=2048, watchdog_hz=128000)
# The ATmega2560 (the Arduino Mega) has the same watchdog's shortest period.
ATMEGA2560 = Chip("atmega2560", 16000000, AVRE_22_BIT_PC,
                  watchdog_cycles=2048, watchdog_hz=128000)


def high_interval(previous, v, top):
    """The clocks a non-inverting pin of a phase-correct timer counting to
    `top` is high in a PWM period with the compare value `v` after one
    with `previous`, as (first, last + 1) from the clock after the
    period's BOTTOM, or None; by the datasheet's timer, where the pin
    changes at a compare match alone: 2 v centred on BOTTOM, TOP
    continuously high, and where the value steps down from TOP the pin
    stays high from the period before to the up-counting match at v,
    TOP + v clocks."""
    if v >= top:
        return -top, top
    if previous >= top:
        return -top, v
    return (-v, v) if v else None


def high_times_of(values, top):
    """The high time in clocks of a non-inverting pin in each PWM period
    with the compare values `values`, one a period from the timer's start,
    the timer counting to `top`."""
    times = []
    for p, v in enumerate(values):
        interval = high_interval(values[p - 1] if p else 0, v, top)
        times.append(interval[1] - interval[0] if interval else 0)
    return times


def pulse_edges(values, start, end, top):
    """The changes of a non-inverting pin with the compare values
    `values[p]` in PWM period p (high_interval), the timer counting to
    `top` at clk/1 from its start at cycle `start`; those before cycle
    `end`."""
    intervals = []
    for p, v in enumerate(values):
        interval = high_interval(values[p - 1] if p else 0, v, top)
        if interval:
            centre = start + p * 2 * top + 1
            interval = [centre + interval[0], centre + interval[1]]
            if intervals and intervals[-1][1] == interval[0]:
                intervals[-1][1] = interval[1]
            else:
                intervals.append(interval)
    edges = []
    for rise, fall in intervals:
        edges += [(rise, 1), (fall, 0)]
    return [edge for edge in edges if edge[0] < end]


def count_at(start, cycle, top):
    """The count of a phase-correct timer counting to `top` at clk/1 in
    `cycle`, from BOTTOM at `start` up to TOP and down again."""
    phase = (cycle - start) % (2 * top)
    return phase if phase <= top else 2 * top - phase


def h_bridge_share(table, n, i):
    """The compare values of an H-bridge's two legs in period i of an
    output of 2 n from the table of n values `table(n, i)`: value i of leg
    A's half (the first n), then of leg B's (the next n), the other leg
    0."""
    i %= 2 * n
    return (table(n, i), 0) if i < n else (0, table(n, i - n))


def three_phase_lags(n):
    """Phase B's and phase C's lags behind phase A in PWM periods with a
    table of n values: a third and two thirds of the output's 2 n periods,
    each to the nearest whole period (never halfway)."""
    return tuple(round(Fraction(2 * n * k, 3)) for k in (1, 2))


def three_phase_share(table, n, i):
    """The compare values of phases A, B and C in period i of an output of
    2 n from the table of n values `table(n, i)`: each phase takes its own
    period of the output, A's i, B's and C's their lags (three_phase_lags)
    behind, and in period j of the output the value 250 + table(n, j) in
    the first half, 250 - table(n, j - n) in the second: a duty of 1/2
    plus or minus the table's value over 500."""
    def centred(j):
        j %= 2 * n
        return 250 + table(n, j) if j < n else 250 - table(n, j - n)

    lag_b, lag_c = three_phase_lags(n)
    return centred(i), centred(i - lag_b), centred(i - lag_c)


class Inverter:
    """An example inverter: its `chip`, its `timer` as the harness names
    it, running phase-correct PWM to `top` at the clock over `prescaler`,
    with its handler on interrupt `vector`; the harness's names of its
    `legs` in order; `default_size`, the table's N when the build names
    none; `lead`, the PWM periods from the timer's start before the one
    that shows the table's first value; `output_periods(n)`, the PWM
    periods of one output period; `share(table, n, i)`, the legs' compare
    values in table period i; and `start`, the legs' compare values that
    the set-up writes, which the timer takes at its first TOP (all 0 when
    none are given)."""

    def __init__(self, name, chip, timer, top, prescaler, vector, legs,
                 default_size, lead, output_periods, share, start=None):
        self.name = name
        self.chip = chip
        self.timer = timer
        self.top = top
        self.prescaler = prescaler
        self.vector = vector
        self.legs = legs
        self.default_size = default_size
        self.lead = lead
        self.output_periods = output_periods
        self.share = share
        self.start = tuple(start) if start else (0,) * len(legs)
        if len(self.start) != len(legs):
            raise ValueError("%d start values for %d legs"
                             % (len(self.start), len(legs)))
        # A PWM period in CPU cycles: up to TOP and down again.
        self.period = 2 * top * prescaler

    def output_hz(self, n):
        """The output frequency with a table of n values."""
        return self.chip.clock_hz / (self.output_periods(n) * self.period)

    def values(self, table, n, periods):
        """The legs' compare values in each of the first `periods` PWM
        periods from the timer's start, by the model: in period 0 the
        reset's 0, which the compare registers hold until the first TOP,
        then the set-up's `start` until period `lead`, then the table's by
        `share`."""
        reset = (0,) * len(self.legs)
        return [reset if p == 0 else self.start if p < self.lead
                else self.share(table, n, p - self.lead)
                for p in range(periods)]

    def high_times(self, table, n, periods):
        """Each leg's high time in clocks in each of the first `periods`
        PWM periods, by the model: a list a leg."""
        values = self.values(table, n, periods)
        return [high_times_of([v[column] for v in values], self.top)
                for column in range(len(self.legs))]


# The single-phase example (examples/inverter): an H-bridge on the
# ATmega328P at 16 MHz, Timer1 in mode 10 with TOP = ICR1 = 250 at clk/1
# (a PWM period of 500 clocks, 32 kHz), its handler on the input capture
# flag at TOP (vector 10); leg A on OC1A (PB1), leg B on OC1B (PB2); 320
# values a half period by default (50 Hz).  The handler at the first TOP
# writes table period 0's values, which the timer takes at the second:
# they show in PWM period 2, centred on the second BOTTOM after the start.
SINGLE_PHASE = Inverter("examples/inverter", ATMEGA328P, timer="Timer1",
                        top=250, prescaler=1, vector=10, legs=("B1", "B2"),
                        default_size=320, lead=2,
                        output_periods=lambda n: 2 * n,
                        share=h_bridge_share)

# The three-phase example (examples/three_phase): three legs on the
# ATmega2560 at 16 MHz, Timer3 in mode 10 with TOP = ICR3 = 500 at clk/1
# (a PWM period of 1000 clocks, 16 kHz), its handler on the input capture
# flag at TOP (vector 31); phase A on OC3A (PE3), B on OC3B (PE4), C on
# OC3C (PE5); 160 values a half period by default (50 Hz).  The set-up
# writes 250 to each leg, which the timer takes at the first TOP: 50 % in
# PWM period 1.  The handler at the first TOP writes table period 0's
# values, which the timer takes at the second: they show in PWM period 2.
THREE_PHASE = Inverter("examples/three_phase", ATMEGA2560, timer="Timer3",
                       top=500, prescaler=1, vector=31,
                       legs=("E3", "E4", "E5"), default_size=160, lead=2,
                       output_periods=lambda n: 2 * n,
                       share=three_phase_share, start=(250, 250, 250))

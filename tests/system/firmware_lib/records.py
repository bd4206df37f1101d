"""What the harness record_pins (tests/system/pins/record_pins.c) writes
for one run, read: a line a happening, "timerN CYCLE mode M clk/D count
C" (timer1 or timer3) where the timer starts or goes on in another mode
or at another divisor, "end CYCLE" at the run's end, and "CYCLE reset",
"CYCLE wdr", "CYCLE vector V" (an interrupt taken), "CYCLE PIN LEVEL" (a
leg's change) and "CYCLE NAME VALUE" (a write of the firmware); and each
leg's high time in a PWM period."""

import re

# The examples' mode: phase correct PWM with TOP = ICRn.
EXAMPLE_MODE = 10


class Record:
    """What record_pins wrote for one run of `inverter`'s timer
    (inverter.Inverter; its `timer`, "Timer1" or "Timer3", is the one
    the record's start lines must name, and its `legs` the pins): every
    start of the timer's clock and change of its mode or divisor as
    (cycle, mode, divisor, count) in `clocks`, and of these the cycles
    the timer was started at in the examples' mode at the inverter's
    prescaler (`start` the first); the resets, the firmware's wdr
    instructions, the interrupts taken as (cycle, vector), the cycle the
    run ended at, each leg's changes as (cycle, level) and the firmware's
    writes as (cycle, name, value)."""

    def __init__(self, text, inverter):
        # TOP's distance from BOTTOM, and a PWM period, in CPU cycles.
        self.half = inverter.period // 2
        self.period = inverter.period
        self.clocks = []
        self.resets = []
        self.vectors = []
        self.wdrs = []
        self.end = None
        self.edges = {leg: [] for leg in inverter.legs}
        self.writes = []
        timer = inverter.timer.lower()
        for line in text.splitlines():
            words = line.split()
            if re.fullmatch(r"timer\d", words[0]) and words[0] != timer:
                raise ValueError("a record of %s, not of %s's %s"
                                 % (words[0], inverter.name,
                                    inverter.timer))
            if words[0] == timer:
                self.clocks.append((int(words[1]), int(words[3]),
                                    int(words[4][len("clk/"):]),
                                    int(words[6])))
            elif words[0] == "end":
                self.end = int(words[1])
            elif words[1] == "reset":
                self.resets.append(int(words[0]))
            elif words[1] == "wdr":
                self.wdrs.append(int(words[0]))
            elif words[1] == "vector":
                self.vectors.append((int(words[0]), int(words[2])))
            elif words[1] in self.edges:
                self.edges[words[1]].append((int(words[0]), int(words[2])))
            else:
                self.writes.append((int(words[0]), words[1], int(words[2])))
        self.starts = [cycle for cycle, mode, divisor, _ in self.clocks
                       if (mode, divisor) == (EXAMPLE_MODE,
                                              inverter.prescaler)]
        self.start = self.starts[0] if self.starts else None

    def bottom(self, p):
        """The cycle in which the counter is at BOTTOM in PWM period `p`
        from the timer's start (period 0 holds the start)."""
        return self.start + p * self.period

    def window(self, p):
        """PWM period `p`: from the clock after TOP to the clock after the
        next TOP, centred on BOTTOM."""
        return self.bottom(p) - self.half + 1, self.bottom(p) + self.half + 1

    def high_in(self, leg, p):
        """How many cycles `leg` was high in PWM period `p`."""
        begin, end = self.window(p)
        level, since, cycles = 0, begin, 0
        for cycle, new in self.edges[leg]:
            if cycle <= begin:
                level = new
                continue
            if cycle >= end:
                break
            if level:
                cycles += cycle - since
            level, since = new, cycle
        if level:
            cycles += end - since
        return cycles

    def high_times(self, leg, periods):
        """How many cycles `leg` was high in each of the first `periods`
        PWM periods."""
        return [self.high_in(leg, p) for p in range(periods)]

    def after_tops(self, name, tops):
        """How many cycles after each of the first `tops` TOPs from the
        timer's start the firmware wrote `name`, for each write within the
        period that follows its TOP."""
        offsets = []
        for j in range(tops):
            top = self.bottom(j) + self.half
            offsets += [cycle - top for cycle, written, _ in self.writes
                        if written == name and 0 <= cycle - top < self.period]
        return offsets

    def edges_before(self, leg, end):
        """The changes of `leg` before cycle `end`."""
        return [edge for edge in self.edges[leg] if edge[0] < end]

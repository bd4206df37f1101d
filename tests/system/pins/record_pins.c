/* record_pins: runs an ATmega328P or ATmega2560 firmware at 16 MHz on
   libsimavr, with a 16-bit timer of its own written from the datasheet,
   Timer1 of the ATmega328P or Timer3 of the ATmega2560, and writes every
   change of the pins the timer's compare units drive with the CPU cycle
   it happened at: PB1 (OC1A) and PB2 (OC1B) on the ATmega328P, PE3
   (OC3A), PE4 (OC3B) and PE5 (OC3C) on the ATmega2560.

   record_pins [--chip CHIP] [--mask-timerN-interrupts-from CYCLE]
               CYCLES FIRMWARE.elf

   CHIP is atmega328p (the default) or atmega2560, and N its timer's
   number, 1 or 3.  Below, as in the datasheets, n stands for that
   number and x for a compare unit: A and B, and C on the ATmega2560.
   The output is text, one item a line:

     timerN START mode MODE clk/DIVISOR count COUNT
                       the timer's clock was started (again after a
                       reset), or goes on in another mode or at another
                       divisor: in cycle START the counter held COUNT
                       (that it stopped at or was written with; BOTTOM,
                       0, from reset), and from the next cycle on it
                       counts at each DIVISOR-th cycle of the prescaler,
                       in the waveform generation mode MODE
     CYCLE PIN LEVEL   PIN (B1 or B2; E3, E4 or E5) went to LEVEL (0 or
                       1) at the start of cycle CYCLE
     CYCLE NAME VALUE  the firmware wrote VALUE into NAME: OCRnx (in mode
                       10 into its buffer, which the timer takes at TOP),
                       or GPIOR0, a register with no function, which the
                       test firmwares write as a marker; CYCLE is the
                       start of the writing instruction
     CYCLE wdr         the firmware reset the watchdog: CYCLE is the start
                       of its wdr instruction
     CYCLE vector V    the chip took interrupt V: CYCLE is the start of
                       the instruction in V's slot of the vector table
     CYCLE reset       the watchdog reset the chip
     end CYCLE         the run stopped at cycle CYCLE, at least CYCLES

   Every pin reads low before its first change.  A pin that is not an
   output reads low: the boards hold the driver inputs low with
   pull-downs.  From cycle CYCLE of --mask-timerN-interrupts-from on,
   the timer sets its flags but calls no handler, as if the firmware had
   stopped taking its interrupts: the watchdog's case.

   What simavr 1.6 (Debian 12 and 13) does with these timers instead of
   what the datasheet says: its ATmega328P has no phase-correct mode.
   It files Timer1's modes 1, 2, 3, 10 and 11 as invalid, and in them
   calls no handler and moves no pin (the example firmware, run on it,
   shows neither an edge nor an interrupt).  It files the phase and
   frequency correct modes 8 and 9 and the fast PWM modes 14 and 15
   under its kind for phase-correct PWM.  And in the fast PWM modes it
   runs (5, 6, 7) it takes a compare value as it is written, where the
   chip waits for the update point: a value written in the middle of a
   period of mode 5 moves that period's edge.  Its ATmega2560's Timer3
   (its table read from libsimavr on Debian 12) files modes 1, 2, 3, 8,
   9, 10 and 11 as invalid, 14 as fast PWM and 15 under phase-correct
   PWM; in mode 10 it too calls no handler and moves no pin (a firmware
   with OC3A, OC3B and OC3C connected on PE3 to PE5 and the capture,
   compare and overflow interrupts enabled, run on it, shows neither),
   and in mode 5 a value of OCR3A written in the middle of a period moves
   that period's edge, as on Timer1.  In mode 10 both timers' TCNTn
   reads as a count up from the clock's start at clk/1 that runs past
   TOP to 0xffff and round again.  So the harness takes the timer over:
   every read and write of its registers comes here and never reaches
   simavr's timer, which thus never starts and never drives a pin, and
   the timer's interrupts are raised through simavr's own vectors.

   The timer here, by the datasheet (the ATmega328P's 16-bit
   Timer/Counter1 with PWM; the ATmega2560's 16-bit Timer/Counter, which
   is Timer/Counter1, 3, 4 and 5), for mode 10 (phase correct PWM, TOP =
   ICRn), what the examples run, and for what the Arduino core's init()
   does with Timer1 of the one and Timer3 of the other before a sketch's
   setup() (for analogWrite()): the normal mode (0) and mode 1 (phase
   correct 8-bit, TOP = 0x00ff), with every output disconnected; the
   harness stops with an error where the firmware starts the clock in
   another mode.  One model serves both chips: each is a description
   below (the registers' addresses, the pins, the vectors, the units and
   the interrupt response) that the model works on.
   - The clock is clk_IO over the clock select's divisor, 1, 8, 64, 256
     or 1024, from a prescaler that counts clk_IO from reset whatever the
     clock select says (the datasheets' prescaler of Timer/Counter0 and
     the 16-bit timers: "free running"): the counter counts at each
     cycle in which the prescaler's count is a multiple of the divisor,
     so that a clock started with a divisor counts first 1 to DIVISOR
     cycles later.
   - The counter counts from BOTTOM (0) up to TOP and back down, one
     count a clock, and holds TOP and BOTTOM for one clock each: a period
     of 2 * TOP clocks.  In normal mode it counts up alone, from MAX
     (0xffff) to BOTTOM.
   - OCRnx is double buffered in the PWM modes: a write goes to the
     buffer (which reads back), and the timer takes the buffers into the
     compare registers at the clock at which the counter reaches TOP.  In
     the normal and CTC modes a write goes straight to OCRnx.
   - A write of TCNTn, with the clock stopped, sets the count the clock
     starts from, and the datasheet has it block the compare match of the
     timer clock after it (the counter's text: "blocks (removes) the
     compare match on the following timer clock").  From BOTTOM the count
     goes up; the harness refuses a phase correct mode from another
     written count, where the datasheet does not say which way it goes.
   - A compare match, a clock in which the counter equals OCRnx, acts at
     the next clock, where the datasheet's timing diagram sets OCFnx:
     non-inverting (COMnx = 2) it clears the output OCnx while counting
     up and sets it while counting down; inverting (COMnx = 3) the other
     way round.  TOP counts as counting down and BOTTOM as counting up,
     so that OCRnx = TOP is continuously high and OCRnx = 0 continuously
     low (non-inverting), as the datasheet says.  So a value v gives
     2 v clocks high in each period from TOP to TOP, centred on BOTTOM,
     but for the step down from TOP below.
   - OCnx changes at a compare match alone.  The phase correct PWM
     section of the 16-bit timer's text has the waveform set and cleared
     at the compare matches, the extreme values OCRnx = BOTTOM and TOP
     as its special cases, and of the update: "Since the OCRnx update
     occurs at TOP, the PWM period starts and ends at TOP."  It names no
     transition without a match; the 8-bit timers' text does, where
     OCR0x steps down from MAX, and the harness does not take that over.
     So where OCRnx steps down from TOP to v at a TOP, the pin, high all
     the period before, stays high until the up-counting match at v:
     that period is high for TOP + v clocks, not 2 v, and for OCRnx = 0
     after TOP it falls at BOTTOM.
   - ICFn is set at the clock at which the counter reaches TOP, with the
     update (ICRn defines TOP: mode 10), TOVn at the clock at which it
     reaches BOTTOM, and OCFnx where a match acts.  A flag calls its
     handler when enabled in TIMSKn (at once, if it is already set when
     enabled); the call clears it, and so does writing 1 to it in TIFRn.
     The ATmega328P takes four cycles to call a handler, pushing its
     two-byte return address, and four more out of sleep; the ATmega2560
     five, pushing three bytes, and five more out of sleep (its
     interrupt chapter's figure; its sleep chapter says the MCU is
     halted for four).  simavr 1.6 jumps to the vector at once on both:
     its cycle count does not move where it takes the interrupt, awake
     or asleep, measured with a handler of TOVn in normal mode, which it
     runs.  The harness adds them.
   - A unit's pin (PB1 OC1A, PB2 OC1B; PE3 OC3A, PE4 OC3B, PE5 OC3C)
     shows OCnx where the port's DDR bit makes it an output and the COMnx
     bits connect it; otherwise its PORT bit.  COMnx = 1 (toggle on a
     match) connects OCnx in the normal and CTC modes alone, in which the
     clock is refused, so that no toggle comes; in mode 10 it leaves the
     pin to its port bit.
   - The timer counts from clk_IO, which runs while the CPU runs and in
     the idle sleep mode; in ADC noise reduction, power-down, power-save,
     standby and extended standby the datasheet's table of clock domains
     stops it (on both chips), and the timer holds its count and its
     outputs until a reset.  simavr 1.6 sleeps at every sleep
     instruction, whatever SE and SM2:0 say, and wakes at any interrupt
     (its ATmega2560 as its ATmega328P: with SE clear, and in power-down
     woken by Timer3's overflow); the harness reads SMCR at the sleep
     instruction.
   - ICRn is written in a mode that takes it for TOP alone (8, 10, 12,
     14), with the WGM bits set before it.  The datasheet's Input Capture
     Unit text: "The ICRn Register can only be written when using a
     Waveform Generation mode that utilizes the ICRn Register for
     defining the counter's TOP value.  In these cases the Waveform
     Generation mode (WGMn3:0) bits must be set before the TOP value can
     be written to the ICRn Register."  It says nothing of what such a
     write does in another mode, so the harness stops at one, at either
     byte (the high byte is the first of the write).
   - The 16-bit registers go through one TEMP byte: a write of the high
     byte goes to TEMP and one of the low byte writes both; a read of the
     low byte of TCNTn or ICRn puts the high byte into TEMP for the read
     of the high byte after.  OCRnx reads without TEMP.
   Not modelled, and an error where the firmware uses them: the other
   modes (between 0 and 1 a change takes effect at once), an output
   connected in mode 0 or 1, the external clock on Tn, a TOP below 3
   (the datasheet's least), writes of TCNTn while the clock runs, FOCnx,
   and the prescaler's stop and reset (TSM and PSRSYNC in GTCCR); a sleep
   instruction with SE clear or in a reserved mode; and a wake-up by an
   interrupt from a sleep mode that stops clk_IO (its start-up time), or
   such a sleep entered with an interrupt pending.  Not modelled either:
   the power reduction registers and input capture from the ICPn pin (no
   edge comes to it). */
#include <simavr/avr_timer.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_core.h>
#include <simavr/sim_elf.h>
#include <simavr/sim_interrupts.h>
#include <simavr/sim_io.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The clock of both chips: what the firmware is built for. */
static const uint32_t clock_hz = 16000000;

/* The most compare units a timer has: A, B and C. */
enum { max_units = 3 };

/* A chip and its timer as the harness runs them, by the chip's
   datasheet: its name (for --chip, and simavr's), the timer's number,
   its compare units, the data addresses of the registers of the timer
   (of a 16-bit one its low byte; the high byte is at the next address),
   of the other registers the harness watches and of the port of the
   units' pins, the port's letter and each unit's bit in it (which name
   the pins in the record), the timer's interrupt vectors, the size of a
   slot of the vector table (a jmp), and the cycles the chip takes to
   call a handler, and more when it wakes from sleep for it. */
struct chip {
    const char* name;
    char timer;
    int units;
    avr_io_addr_t tccra, tccrb, tccrc, tcnt, icr, ocr[max_units];
    avr_io_addr_t tifr, timsk;
    avr_io_addr_t gpior0, gtccr, smcr;
    avr_io_addr_t ddr, port;
    char port_name;
    int unit_bit[max_units];
    int vector_capt, vector_comp[max_units], vector_ovf;
    unsigned vector_bytes;
    unsigned response, wake_up;
};

/* The chips: Timer1 of the ATmega328P, Timer3 of the ATmega2560. */
static const struct chip chips[] = {
    {.name = "atmega328p",
     .timer = '1',
     .units = 2,
     .tccra = 0x80,
     .tccrb = 0x81,
     .tccrc = 0x82,
     .tcnt = 0x84,
     .icr = 0x86,
     .ocr = {0x88, 0x8a},
     .tifr = 0x36,
     .timsk = 0x6f,
     .gpior0 = 0x3e,
     .gtccr = 0x43,
     .smcr = 0x53,
     .ddr = 0x24,
     .port = 0x25,
     .port_name = 'B',
     .unit_bit = {1, 2},
     .vector_capt = 10,
     .vector_comp = {11, 12},
     .vector_ovf = 13,
     .vector_bytes = 4,
     .response = 4,
     .wake_up = 4},
    {.name = "atmega2560",
     .timer = '3',
     .units = 3,
     .tccra = 0x90,
     .tccrb = 0x91,
     .tccrc = 0x92,
     .tcnt = 0x94,
     .icr = 0x96,
     .ocr = {0x98, 0x9a, 0x9c},
     .tifr = 0x38,
     .timsk = 0x71,
     .gpior0 = 0x3e,
     .gtccr = 0x43,
     .smcr = 0x53,
     .ddr = 0x2d,
     .port = 0x2e,
     .port_name = 'E',
     .unit_bit = {3, 4, 5},
     .vector_capt = 31,
     .vector_comp = {32, 33, 34},
     .vector_ovf = 35,
     .vector_bytes = 4,
     .response = 5,
     .wake_up = 5},
};

/* The chip the firmware runs on. */
static const struct chip* chip = &chips[0];

/* The bits of TIFRn and TIMSKn, the same in both datasheets: TOVn/TOIEn,
   OCFnx/OCIEnx of unit x from bit 1 on, ICFn/ICIEn. */
enum { bit_tov = 0, bit_icf = 5 };

/* The flag bit of unit `u`'s compare match. */
static int bit_ocf(int u)
{
    return 1 + u;
}

/* The timer as the harness models it. */
struct timer {
    uint8_t tccra, tccrb, temp;
    uint16_t icr, tcnt;
    uint16_t prescale;          /* clk_IO cycles of the prescaler, from reset */
    int match_blocked;          /* TCNTn written: no match at the next clock */
    int count_written;          /* TCNTn written above BOTTOM, not yet run */
    unsigned shown_mode;        /* the mode and clock select of the last */
    unsigned shown_cs;          /* "timerN" line, while the clock runs */
    uint16_t ocr[max_units];    /* the compare registers */
    uint16_t buffer[max_units]; /* and their buffers */
    uint8_t oc[max_units];      /* the outputs OCnx */
    int down;                   /* counting down */
    int running;
    avr_cycle_count_t now; /* the cycle whose state this is */
};

static struct timer tm;

/* The simulated chip and simavr's timer of it, whose vectors the harness
   raises. */
static avr_t* avr;
static avr_timer_t* sim_timer;

/* The level each pin was last written with. */
static int pin_level[max_units];

/* The sleep mode, SM2:0 of SMCR, that the CPU last went to sleep in;
   idle (0) from reset. */
static unsigned sleep_mode;

/* The opcodes of the sleep and wdr instructions. */
enum { opcode_sleep = 0x9588, opcode_wdr = 0x95a8 };

/* The cycle from which the timer calls no handler; never by default. */
static avr_cycle_count_t mask_from = (avr_cycle_count_t)-1;

/* Stops with `message` on standard error and status 1. */
static void fail(const char* message)
{
    fprintf(stderr, "record_pins: %s\n", message);
    exit(1);
}

/* Stops with a message about the firmware's use of the timer at the
   cycle it happened: `format` and its arguments, as printf's. */
static void fail_at(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    fprintf(stderr,
            "record_pins: cycle %llu: ", (unsigned long long)avr->cycle);
    vfprintf(stderr, format, arguments);
    fprintf(stderr, ", which this harness does not model\n");
    va_end(arguments);
    exit(1);
}

/* The timer's waveform generation mode, WGMn3:0. */
static unsigned mode(void)
{
    return (tm.tccra & 3u) | ((tm.tccrb >> 1) & 0xcu);
}

/* The divisor of TCCRnB's clock select from the prescaler: 0 where the
   clock is stopped. */
static unsigned divisor(void)
{
    static const unsigned of_cs[] = {0, 1, 8, 64, 256, 1024, 0, 0};
    return of_cs[tm.tccrb & 7u];
}

/* TOP in the modes the harness runs: ICRn in mode 10, 0x00ff in mode 1
   (phase correct 8-bit), MAX in normal mode (0). */
static uint16_t top_of_mode(void)
{
    const unsigned m = mode();
    return m == 10 ? tm.icr : m == 1 ? 0x00ffu : 0xffffu;
}

/* Whether the compare registers are double buffered in the mode: in the
   PWM modes, all but normal (0) and CTC (4, 12). */
static int buffered(void)
{
    const unsigned m = mode();
    return m != 0 && m != 4 && m != 12;
}

/* The COMnx bits of unit `u`: bits 7:6 of TCCRnA for A, 5:4 for B, 3:2
   for C. */
static unsigned com(int u)
{
    return (unsigned)(tm.tccra >> (6 - 2 * u)) & 3u;
}

/* Whether any unit's output is connected by its COMnx bits. */
static int any_com(void)
{
    for (int u = 0; u < chip->units; ++u) {
        if (com(u) != 0)
            return 1;
    }
    return 0;
}

/* Whether unit `u`'s output OCnx drives its pin: COMnx = 2 or 3, or 1
   outside the PWM modes (toggle), by the datasheet's tables. */
static int connected(int u)
{
    const unsigned c = com(u);
    return c >= 2 || (c == 1 && !buffered());
}

/* Writes a change of the pins' levels at cycle `cycle`. */
static void update_pins(avr_cycle_count_t cycle)
{
    const uint8_t ddr = avr->data[chip->ddr], port = avr->data[chip->port];
    for (int u = 0; u < chip->units; ++u) {
        const int bit = chip->unit_bit[u];
        int level = 0;
        if (ddr & (1u << bit))
            level = connected(u) ? tm.oc[u] : (port >> bit) & 1;
        if (level != pin_level[u]) {
            pin_level[u] = level;
            printf("%llu %c%d %d\n", (unsigned long long)cycle, chip->port_name,
                   bit, level);
        }
    }
}

/* Whether `bit` of TIFRn is one of the timer's flags. */
static int is_flag(int bit)
{
    return bit == bit_tov || bit == bit_icf ||
           (bit >= bit_ocf(0) && bit < bit_ocf(chip->units));
}

/* simavr's vector for the timer's flag `bit` in TIFRn. */
static avr_int_vector_t* vector_of(int bit)
{
    if (bit == bit_tov)
        return &sim_timer->overflow;
    if (bit == bit_icf)
        return &sim_timer->icr;
    return &sim_timer->comp[bit - bit_ocf(0)].interrupt;
}

/* Sets the timer's flag `bit` in TIFRn, and calls for its handler where
   it is enabled. */
static void raise_flag(int bit)
{
    avr_int_vector_t* vector = vector_of(bit);
    if (tm.now >= mask_from) {
        avr->data[chip->tifr] |= (uint8_t)(1u << bit);
        return;
    }
    avr_raise_interrupt(avr, vector);
}

/* The output action of a compare match of unit `u`, counting down or
   up. */
static void compare_action(int u, int down)
{
    const unsigned c = com(u);
    if (c == 2)
        tm.oc[u] = down ? 1 : 0;
    else if (c == 3)
        tm.oc[u] = down ? 0 : 1;
}

/* One clock of the counter, into cycle tm.now: the compare matches of
   the clock that ended act, the counter counts, and TOP and BOTTOM take
   effect. */
static void clock_edge(void)
{
    const uint16_t was = tm.tcnt, top = top_of_mode();
    /* A write of TCNTn blocks the compare match of the clock after it. */
    if (!tm.match_blocked) {
        for (int u = 0; u < chip->units; ++u) {
            if (was == tm.ocr[u]) {
                compare_action(u, was == top || (was != 0 && tm.down));
                raise_flag(bit_ocf(u));
            }
        }
    }
    tm.match_blocked = 0;
    if (mode() == 0 || was == 0)
        tm.down = 0;
    else if (was == top)
        tm.down = 1;
    /* Above TOP (ICRn lowered under it) the counter runs on up to MAX
       and wraps to 0; in normal mode it counts up alone. */
    tm.tcnt =
        tm.down && was <= top ? (uint16_t)(was - 1u) : (uint16_t)(was + 1u);
    if (tm.tcnt == top && mode() != 0) {
        for (int u = 0; u < chip->units; ++u)
            tm.ocr[u] = tm.buffer[u];
        if (mode() == 10)
            raise_flag(bit_icf);
    }
    if (tm.tcnt == 0)
        raise_flag(bit_tov);
    update_pins(tm.now);
}

/* Whether clk_IO, the timer's clock, is stopped: the CPU sleeps in any
   mode but idle. */
static int clock_io_stopped(void)
{
    return avr->state == cpu_Sleeping && sleep_mode != 0;
}

/* Brings the timer to cycle `cycle`: the prescaler counts each cycle of
   clk_IO, and the counter each divisor-th of them while it runs. */
static void advance(avr_cycle_count_t cycle)
{
    while (tm.now < cycle) {
        ++tm.now;
        if (clock_io_stopped())
            continue;
        ++tm.prescale;
        if (tm.running && tm.prescale % divisor() == 0)
            clock_edge();
    }
}

/* The timer at reset: every register 0, the clock stopped. */
static void reset_timer(void)
{
    const avr_cycle_count_t now = tm.now;
    memset(&tm, 0, sizeof tm);
    tm.now = now;
}

/* Whether the mode takes ICRn for TOP, so that ICRn may be written: 8,
   10, 12 and 14. */
static int icr_defines_top(void)
{
    const unsigned m = mode();
    return m == 8 || m == 10 || m == 12 || m == 14;
}

/* Starts, stops or goes on with the clock as TCCRnA and TCCRnB now say,
   where the harness models that, and writes a "timerN" line where the
   clock starts or goes on in another mode or at another divisor. */
static void set_clock(void)
{
    const unsigned cs = tm.tccrb & 7u, m = mode();
    const char n = chip->timer;
    if (cs > 5)
        fail_at("Timer%c clock select %u", n, cs);
    if (cs == 0) {
        tm.running = 0;
        return;
    }
    /* Into or out of mode 10 a change of mode goes through a mode
       refused here: WGMn3 and WGMn1 are in two registers. */
    if (m != 0 && m != 1 && m != 10)
        fail_at("Timer%c runs in mode %u", n, m);
    if (m != 10 && any_com())
        fail_at("Timer%c drives an output in mode %u", n, m);
    /* The normal mode counts up alone. */
    if (m == 0) {
        tm.down = 0;
        tm.count_written = 0;
    }
    if (tm.count_written)
        fail_at("Timer%c counts both ways from the written count %u", n,
                (unsigned)tm.tcnt);
    if (m == 10 && tm.icr < 3)
        fail_at("Timer%c runs with TOP = ICR%c = %u", n, n, (unsigned)tm.icr);
    if (!tm.running || m != tm.shown_mode || cs != tm.shown_cs)
        printf("timer%c %llu mode %u clk/%u count %u\n", n,
               (unsigned long long)tm.now, m, divisor(), (unsigned)tm.tcnt);
    tm.shown_mode = m;
    tm.shown_cs = cs;
    tm.running = 1;
}

/* A 16-bit register's value from TEMP and the low byte `low`. */
static uint16_t with_temp(uint8_t low)
{
    return (uint16_t)(tm.temp << 8 | low);
}

/* What a register the harness takes is to the timer. */
enum role {
    role_tccra,
    role_tccrb,
    role_tccrc,
    role_tcnt_low,
    role_tcnt_high,
    role_icr_low,
    role_icr_high,
    role_ocr_low,
    role_ocr_high,
    role_timsk,
    role_tifr,
    role_gtccr,
    role_gpior0,
    role_none
};

/* The role of the register at `addr`, and for OCRnx its unit in `unit`. */
static enum role role_of(avr_io_addr_t addr, int* unit)
{
    for (int u = 0; u < chip->units; ++u) {
        if (addr == chip->ocr[u] || addr == chip->ocr[u] + 1) {
            *unit = u;
            return addr == chip->ocr[u] ? role_ocr_low : role_ocr_high;
        }
    }
    return addr == chip->tccra      ? role_tccra
           : addr == chip->tccrb    ? role_tccrb
           : addr == chip->tccrc    ? role_tccrc
           : addr == chip->tcnt     ? role_tcnt_low
           : addr == chip->tcnt + 1 ? role_tcnt_high
           : addr == chip->icr      ? role_icr_low
           : addr == chip->icr + 1  ? role_icr_high
           : addr == chip->timsk    ? role_timsk
           : addr == chip->tifr     ? role_tifr
           : addr == chip->gtccr    ? role_gtccr
           : addr == chip->gpior0   ? role_gpior0
                                    : role_none;
}

/* The FOCnx bits of TCCRnC: bit 7 for A, 6 for B, 5 for C. */
static uint8_t foc_bits(void)
{
    uint8_t bits = 0;
    for (int u = 0; u < chip->units; ++u)
        bits |= (uint8_t)(0x80u >> u);
    return bits;
}

/* Writes of the timer's registers and of GPIOR0: the timer is brought to
   the cycle of the write first. */
static void register_written(avr_t* a, avr_io_addr_t addr, uint8_t v,
                             void* param)
{
    (void)param;
    advance(a->cycle);
    const char n = chip->timer;
    int u = 0;
    switch (role_of(addr, &u)) {
    case role_tccra:
        tm.tccra = v;
        set_clock();
        break;
    case role_tccrb:
        tm.tccrb = v;
        set_clock();
        break;
    case role_tccrc:
        if (v & foc_bits())
            fail_at("TCCR%cC written with FOC%cx bits %u", n, n, (unsigned)v);
        break;
    case role_tcnt_low:
        /* With the clock stopped: the count it starts from. */
        if (tm.running)
            fail_at("TCNT%c written while Timer%c runs, with %u", n, n,
                    (unsigned)with_temp(v));
        tm.tcnt = with_temp(v);
        tm.match_blocked = 1;
        /* From BOTTOM the count goes up; from another count the datasheet
           does not say which way in the phase correct modes. */
        tm.count_written = tm.tcnt != 0;
        if (tm.tcnt == 0)
            tm.down = 0;
        break;
    case role_icr_low:
        if (!icr_defines_top())
            fail_at("ICR%c written in mode %u", n, mode());
        tm.icr = with_temp(v);
        set_clock();
        break;
    case role_ocr_low: {
        const uint16_t value = with_temp(v);
        tm.buffer[u] = value;
        if (!buffered())
            tm.ocr[u] = value;
        printf("%llu OCR%c%c %u\n", (unsigned long long)a->cycle, n, 'A' + u,
               (unsigned)value);
        break;
    }
    case role_icr_high:
        if (!icr_defines_top())
            fail_at("ICR%c written in mode %u", n, mode());
        tm.temp = v;
        break;
    case role_tcnt_high:
    case role_ocr_high:
        tm.temp = v;
        break;
    case role_timsk: {
        const uint8_t was = a->data[addr];
        a->data[addr] = v;
        /* A flag already set calls its handler once enabled. */
        for (int bit = 0; bit < 8; ++bit) {
            const uint8_t mask = (uint8_t)(1u << bit);
            if ((v & mask) && !(was & mask) && (a->data[chip->tifr] & mask) &&
                is_flag(bit))
                raise_flag(bit);
        }
        break;
    }
    case role_tifr:
        for (int bit = 0; bit < 8; ++bit) {
            if ((v & (1u << bit)) && is_flag(bit))
                avr_clear_interrupt_if(a, vector_of(bit), 0);
        }
        break;
    case role_gtccr:
        /* TSM and PSRSYNC stop and reset the prescaler. */
        if (v & 0x81u)
            fail_at("GTCCR written with %u", (unsigned)v);
        a->data[addr] = v;
        break;
    case role_gpior0:
        a->data[addr] = v;
        printf("%llu GPIOR0 %u\n", (unsigned long long)a->cycle, (unsigned)v);
        break;
    case role_none:
        break;
    }
    update_pins(a->cycle);
}

/* Reads of the timer's registers. */
static uint8_t register_read(avr_t* a, avr_io_addr_t addr, void* param)
{
    (void)param;
    advance(a->cycle);
    int u = 0;
    switch (role_of(addr, &u)) {
    case role_tccra:
        return tm.tccra;
    case role_tccrb:
        return tm.tccrb;
    case role_tcnt_low:
        tm.temp = (uint8_t)(tm.tcnt >> 8);
        return (uint8_t)tm.tcnt;
    case role_icr_low:
        tm.temp = (uint8_t)(tm.icr >> 8);
        return (uint8_t)tm.icr;
    case role_tcnt_high:
    case role_icr_high:
        return tm.temp;
    case role_ocr_low:
        return (uint8_t)tm.buffer[u];
    case role_ocr_high:
        return (uint8_t)(tm.buffer[u] >> 8);
    default:
        return a->data[addr];
    }
}

/* Takes the register at `addr` from simavr: its reads and writes come to
   the harness, and to no module of simavr's. */
static void take_register(avr_io_addr_t addr)
{
    const avr_io_addr_t io = AVR_DATA_TO_IO(addr);
    avr->io[io].w.c = register_written;
    avr->io[io].w.param = NULL;
    avr->io[io].r.c = register_read;
    avr->io[io].r.param = NULL;
}

/* A reset of the chip, as an I/O module of simavr's sees it. */
static void chip_reset(avr_io_t* io)
{
    (void)io;
    reset_timer();
    sleep_mode = 0;
}

/* The harness's I/O module, for the chip's resets. */
static avr_io_t harness_io = {.kind = "record_pins", .reset = chip_reset};

/* Writes simavr's errors and warnings to standard error and drops the
   rest, so that standard output holds the record alone. */
static void logger(avr_t* from, const int level, const char* format,
                   va_list arguments)
{
    (void)from;
    if (level <= LOG_WARNING)
        vfprintf(stderr, format, arguments);
}

/* simavr's timer of the chip with the chip's timer number, or NULL. */
static avr_timer_t* find_timer(void)
{
    for (avr_io_t* io = avr->io_port; io; io = io->next) {
        if (strcmp(io->kind, "timer") == 0 &&
            ((avr_timer_t*)io)->name == chip->timer)
            return (avr_timer_t*)io;
    }
    return NULL;
}

/* Whether simavr's vector `v` is number `number`, flagged by `bit` of
   TIFRn and enabled by the same bit of TIMSKn. */
static int vector_is(const avr_int_vector_t* v, int number, int bit)
{
    return v->vector == number && v->raised.reg == chip->tifr &&
           v->raised.bit == bit && v->enable.reg == chip->timsk &&
           v->enable.bit == bit;
}

/* Whether simavr's vectors of the timer are the datasheet's. */
static int vectors_agree(void)
{
    if (!vector_is(&sim_timer->icr, chip->vector_capt, bit_icf) ||
        !vector_is(&sim_timer->overflow, chip->vector_ovf, bit_tov))
        return 0;
    for (int u = 0; u < chip->units; ++u) {
        if (!vector_is(&sim_timer->comp[u].interrupt, chip->vector_comp[u],
                       bit_ocf(u)))
            return 0;
    }
    return 1;
}

/* Runs the cycle timers that are due, each at the cycle it is due: simavr
   runs them after the instruction (or the sleep) they fall in, and whatever
   they do would show the cycle the instruction ended at. */
static void run_due_timers(void)
{
    const avr_cycle_count_t now = avr->cycle;
    while (avr->cycle_timers.timer && avr->cycle_timers.timer->when <= now) {
        avr->cycle = avr->cycle_timers.timer->when;
        avr_cycle_timer_process(avr);
    }
    avr->cycle = now;
}

/* The opcode at byte address `pc` of the flash. */
static unsigned opcode_at(avr_flashaddr_t pc)
{
    return (unsigned)(avr->flash[pc] | avr->flash[pc + 1] << 8);
}

/* After a sleep instruction: its mode from SMCR, which simavr does not
   read.  With an interrupt pending simavr stays awake and takes it; in a
   mode that stops clk_IO the harness does not model that. */
static void entered_sleep(void)
{
    const uint8_t smcr = avr->data[chip->smcr];
    const unsigned mode = (smcr >> 1) & 7u;
    if (!(smcr & 1u))
        fail_at("sleep instruction with SE clear, SMCR = %u", (unsigned)smcr);
    if (mode == 4 || mode == 5)
        fail_at("sleep in the reserved mode SM2:0 = %u", mode);
    if (mode != 0 && avr->state != cpu_Sleeping)
        fail_at("sleep with an interrupt pending in mode SM2:0 = %u", mode);
    sleep_mode = mode;
}

/* One step of the chip, as simavr's own: an instruction, or a cycle of
   sleep, then the interrupts; with the timer brought to each cycle, the
   cycle timers run each at its own cycle, and a sleep that does not wait
   for the wall clock.  simavr's watchdog resets the chip by replacing
   the chip's run function, which this loop does not call but calls then
   once.  simavr 1.6 jumps to an interrupt's vector at once, where the
   chip takes its response cycles to push the return address, and its
   wake-up cycles more to wake from sleep: the harness adds them. */
static int step(void (*run)(avr_t*))
{
    const avr_cycle_count_t start = avr->cycle;
    const int slept = avr->state == cpu_Sleeping;
    advance(start);
    avr_flashaddr_t pc = avr->pc;
    const int running = avr->state == cpu_Running;
    const unsigned opcode = running ? opcode_at(pc) : 0;
    if (opcode == opcode_wdr)
        printf("%llu wdr\n", (unsigned long long)start);
    if (running)
        pc = avr_run_one(avr);
    else if (avr->state == cpu_Sleeping)
        avr->cycle += 1;
    if (opcode == opcode_sleep)
        entered_sleep();
    /* The ports as the instruction left them. */
    update_pins(start);
    run_due_timers();
    avr_cycle_timer_process(avr);
    avr->pc = pc;
    if (avr->run != run) {
        printf("%llu reset\n", (unsigned long long)avr->cycle);
        avr->run(avr);
        update_pins(avr->cycle);
    }
    advance(avr->cycle);
    if (avr->state == cpu_Sleeping && !avr->sreg[S_I])
        return cpu_Done;
    if ((avr->state == cpu_Running || avr->state == cpu_Sleeping) &&
        avr->interrupt_state) {
        const avr_flashaddr_t before = avr->pc;
        avr_service_interrupts(avr);
        if (avr->pc != before) {
            avr->cycle += chip->response + (slept ? chip->wake_up : 0);
            printf("%llu vector %u\n", (unsigned long long)avr->cycle,
                   (unsigned)(avr->pc / chip->vector_bytes));
        }
    }
    /* Awake without a reset: the chip's start-up time is not modelled. */
    if (slept && sleep_mode != 0 && avr->state == cpu_Running)
        fail_at("wake-up by an interrupt from the sleep mode SM2:0 = %u",
                sleep_mode);
    return avr->state;
}

/* Frees what elf_read_firmware allocated for `firmware`. */
static void free_firmware(elf_firmware_t* firmware)
{
    free(firmware->flash);
    free(firmware->eeprom);
    free(firmware->fuse);
    free(firmware->lockbits);
    for (uint32_t i = 0; i < firmware->symbolcount; ++i)
        free(firmware->symbol[i]);
    free(firmware->symbol);
}

/* The number in `text`, or a stop with `message`. */
static unsigned long long number(const char* text, const char* message)
{
    char* rest = NULL;
    const unsigned long long n = strtoull(text, &rest, 10);
    if (rest == text || *rest != '\0')
        fail(message);
    return n;
}

/* The chip named `name`, or a stop. */
static const struct chip* chip_named(const char* name)
{
    for (size_t i = 0; i < sizeof chips / sizeof chips[0]; ++i) {
        if (strcmp(chips[i].name, name) == 0)
            return &chips[i];
    }
    fail("CHIP is atmega328p or atmega2560");
    return NULL;
}

/* Takes the timer's registers, GPIOR0 and GTCCR from simavr. */
static void take_registers(void)
{
    const avr_io_addr_t taken[] = {chip->tifr,     chip->timsk, chip->tccra,
                                   chip->tccrb,    chip->tccrc, chip->tcnt,
                                   chip->tcnt + 1, chip->icr,   chip->icr + 1,
                                   chip->gpior0,   chip->gtccr};
    for (size_t i = 0; i < sizeof taken / sizeof taken[0]; ++i)
        take_register(taken[i]);
    for (int u = 0; u < chip->units; ++u) {
        take_register(chip->ocr[u]);
        take_register(chip->ocr[u] + 1);
    }
}

/* Runs the firmware for the cycles asked for and writes its record. */
int main(int argc, char** argv)
{
    static const char usage[] =
        "usage: record_pins [--chip CHIP] [--mask-timerN-interrupts-from "
        "CYCLE] CYCLES FIRMWARE.elf";
    const char* mask_option = NULL;
    const char* mask_cycle = NULL;
    while (argc > 3 && strncmp(argv[1], "--", 2) == 0) {
        if (strcmp(argv[1], "--chip") == 0)
            chip = chip_named(argv[2]);
        else if (strncmp(argv[1], "--mask-timer", 12) == 0) {
            mask_option = argv[1];
            mask_cycle = argv[2];
        } else
            fail(usage);
        argv += 2;
        argc -= 2;
    }
    if (argc != 3)
        fail(usage);
    if (mask_option) {
        char expected[40];
        snprintf(expected, sizeof expected, "--mask-timer%c-interrupts-from",
                 chip->timer);
        if (strcmp(mask_option, expected) != 0)
            fail(usage);
        mask_from = number(mask_cycle, "the masking cycle is not a number");
    }
    const unsigned long long cycles = number(argv[1], "CYCLES is not a number");

    avr_global_logger_set(logger);
    elf_firmware_t firmware;
    memset(&firmware, 0, sizeof firmware);
    if (elf_read_firmware(argv[2], &firmware) != 0)
        fail("cannot read the firmware");
    avr = avr_make_mcu_by_name(chip->name);
    if (!avr)
        fail("simavr has no such chip");
    avr_init(avr);
    avr_load_firmware(avr, &firmware);
    avr->frequency = clock_hz;

    sim_timer = find_timer();
    if (!sim_timer)
        fail("no such timer in simavr's chip");
    if (!vectors_agree())
        fail("simavr's vectors of the timer are not the datasheet's");
    take_registers();
    avr_register_io(avr, &harness_io);

    void (*const run)(avr_t*) = avr->run;
    while (avr->cycle < cycles) {
        const int state = step(run);
        if (state == cpu_Done || state == cpu_Crashed)
            fail("the firmware stopped");
    }
    printf("end %llu\n", (unsigned long long)avr->cycle);
    avr_terminate(avr);
    free_firmware(&firmware);
    return fflush(stdout) == 0 ? 0 : 1;
}

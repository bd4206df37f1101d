/* record_pins: runs an ATmega328P firmware at 16 MHz on libsimavr, with a
   Timer1 of its own written from the datasheet, and writes every change
   of the pins PB1 (OC1A) and PB2 (OC1B) with the CPU cycle it happened
   at.

   record_pins [--mask-timer1-interrupts-from CYCLE] CYCLES FIRMWARE.elf

   The output is text, one item a line:

     timer1 START mode MODE clk/DIVISOR count COUNT
                       Timer1's clock was started (again after a reset),
                       or goes on in another mode or at another divisor:
                       in cycle START the counter held COUNT (that it
                       stopped at or was written with; BOTTOM, 0, from
                       reset), and from the next cycle on it counts at
                       each DIVISOR-th cycle of the prescaler, in the
                       waveform generation mode MODE
     CYCLE PIN LEVEL   PIN (B1 or B2) went to LEVEL (0 or 1) at the start
                       of cycle CYCLE
     CYCLE NAME VALUE  the firmware wrote VALUE into NAME: OCR1A or OCR1B
                       (in mode 10 into its buffer, which the timer takes
                       at TOP), or GPIOR0, a register with no function,
                       which the test firmwares write as a marker; CYCLE is
                       the start of the writing instruction
     CYCLE wdr         the firmware reset the watchdog: CYCLE is the start
                       of its wdr instruction
     CYCLE vector V    the chip took interrupt V: CYCLE is the start of
                       the instruction in V's slot of the vector table
     CYCLE reset       the watchdog reset the chip
     end CYCLE         the run stopped at cycle CYCLE, at least CYCLES

   Both pins read low before their first change.  A pin that is not an
   output reads low: the boards hold the driver inputs low with
   pull-downs.  From cycle CYCLE of --mask-timer1-interrupts-from on,
   Timer1 sets its flags but calls no handler, as if the firmware had
   stopped taking its interrupts: the watchdog's case.

   What simavr 1.6 (Debian 12 and 13) does with Timer1 instead of what
   the datasheet says: its ATmega328P has no phase-correct mode.  It
   files modes 1, 2, 3, 10 and 11 as invalid, and in them counts
   nothing, calls no handler and moves no pin (the example firmware, run
   on it, shows neither an edge nor an interrupt).  It files the phase
   and frequency correct modes 8 and 9 and the fast PWM modes 14 and 15
   under its kind for phase-correct PWM.  And in the fast PWM modes it
   runs (5, 6, 7) it takes a compare value as it is written, where the
   chip waits for the update point: a value written in the middle of a
   period of mode 5 moves that period's edge.  So the harness takes
   Timer1 over: every read and write of its registers comes here and
   never reaches simavr's timer, which thus never starts and never
   drives a pin, and Timer1's interrupts are raised through simavr's own
   vectors.

   Timer1 here, by the ATmega328P datasheet (16-bit Timer/Counter1 with
   PWM), for mode 10 (phase correct PWM, TOP = ICR1), what the examples
   run, and for what the Arduino core's init() does with the timer before
   a sketch's setup() (for analogWrite()): the normal mode (0) and mode 1
   (phase correct 8-bit, TOP = 0x00ff), with both outputs disconnected;
   the harness stops with an error where the firmware starts the clock in
   another mode.
   - The clock is clk_IO over the clock select's divisor, 1, 8, 64, 256
     or 1024, from a prescaler that counts clk_IO from reset whatever the
     clock select says (the datasheet's Timer/Counter0 and Timer/Counter1
     prescalers: "free running"): the counter counts at each cycle in
     which the prescaler's count is a multiple of the divisor, so that a
     clock started with a divisor counts first 1 to DIVISOR cycles later.
   - The counter counts from BOTTOM (0) up to TOP and back down, one
     count a clock, and holds TOP and BOTTOM for one clock each: a period
     of 2 * TOP clocks.  In normal mode it counts up alone, from MAX
     (0xffff) to BOTTOM.
   - OCR1A and OCR1B are double buffered in the PWM modes: a write goes
     to the buffer (which reads back), and the timer takes the buffers
     into the compare registers at the clock at which the counter reaches
     TOP.  In the normal and CTC modes a write goes straight to OCR1x.
   - A write of TCNT1, with the clock stopped, sets the count the clock
     starts from, and the datasheet has it block the compare match of the
     timer clock after it (the counter's text: "blocks (removes) the
     compare match on the following timer clock").  From BOTTOM the count
     goes up; the harness refuses a phase correct mode from another
     written count, where the datasheet does not say which way it goes.
   - A compare match, a clock in which the counter equals OCR1x, acts at
     the next clock, where the datasheet's timing diagram sets OCF1x:
     non-inverting (COM1x = 2) it clears the output OC1x while counting
     up and sets it while counting down; inverting (COM1x = 3) the other
     way round.  TOP counts as counting down and BOTTOM as counting up,
     so that OCR1x = TOP is continuously high and OCR1x = 0 continuously
     low (non-inverting), as the datasheet says.  So a value v gives
     2 v clocks high in each period from TOP to TOP, centred on BOTTOM,
     but for the step down from TOP below.
   - OC1x changes at a compare match alone.  The phase correct PWM
     section of the datasheet's Timer1 (16-bit Timer/Counter1) text has
     the waveform set and cleared at the compare matches, the extreme
     values OCR1x = BOTTOM and TOP as its special cases, and of the
     update: "Since the OCR1x update occurs at TOP, the PWM period starts
     and ends at TOP."  It names no transition without a match; the
     8-bit timers' text does, where OCR0x steps down from MAX, and the
     harness does not take that over.  So where OCR1x steps down from TOP
     to v at a TOP, the pin, high all the period before, stays high until
     the up-counting match at v: that period is high for TOP + v clocks,
     not 2 v, and for OCR1x = 0 after TOP it falls at BOTTOM.
   - ICF1 is set at the clock at which the counter reaches TOP, with the
     update (ICR1 defines TOP: mode 10), TOV1 at the clock at which it
     reaches BOTTOM, and OCF1x where a match acts.  A flag calls its
     handler when enabled in TIMSK1 (at once, if it is already set when
     enabled); the call clears it, and so does writing 1 to it in TIFR1.
     The chip takes four cycles to call a handler, pushing the return
     address, and four more out of sleep; simavr 1.6 jumps to the vector
     at once, and the harness adds them.
   - PB1 shows OC1A and PB2 OC1B where DDRB makes them outputs and the
     COM1x bits connect them; otherwise their PORTB bits.  COM1x = 1
     (toggle on a match) connects OC1x in the normal and CTC modes alone,
     in which the clock is refused, so that no toggle comes; in mode 10
     it leaves the pin to its port bit.
   - Timer1 counts from clk_IO, which runs while the CPU runs and in the
     idle sleep mode; in ADC noise reduction, power-down, power-save,
     standby and extended standby the datasheet's table of clock domains
     stops it, and the timer holds its count and its outputs until a
     reset.  simavr 1.6 sleeps at every sleep instruction, whatever SE
     and SM2:0 say, and wakes at any interrupt; the harness reads SMCR at
     the sleep instruction.
   - ICR1 is written in a mode that takes it for TOP alone (8, 10, 12,
     14), with the WGM bits set before it.  The datasheet's Input Capture
     Unit text: "The ICR1 Register can only be written when using a
     Waveform Generation mode that utilizes the ICR1 Register for
     defining the counter's TOP value.  In these cases the Waveform
     Generation mode (WGM13:0) bits must be set before the TOP value can
     be written to the ICR1 Register."  It says nothing of what such a
     write does in another mode, so the harness stops at one, at either
     byte (the high byte is the first of the write).
   - The 16-bit registers go through one TEMP byte: a write of the high
     byte goes to TEMP and one of the low byte writes both; a read of the
     low byte of TCNT1 or ICR1 puts the high byte into TEMP for the read
     of the high byte after.  OCR1x reads without TEMP.
   Not modelled, and an error where the firmware uses them: the other
   modes (between 0 and 1 a change takes effect at once), an output
   connected in mode 0 or 1, the external clock on T1, a TOP below 3 (the
   datasheet's least), writes of TCNT1 while the clock runs, FOC1x, and the
   prescaler's stop and reset (TSM and PSRSYNC in GTCCR); a sleep
   instruction with SE clear or in a reserved mode; and a wake-up by an
   interrupt from a sleep mode that stops clk_IO (its start-up time), or
   such a sleep entered with an interrupt pending.  Not modelled either:
   PRR and input capture from the ICP1 pin (no edge comes to it). */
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

/* The chip and its clock: what the firmware is built for. */
static const char chip[] = "atmega328p";
static const uint32_t clock_hz = 16000000;

/* The registers the harness watches, by their data addresses in the
   datasheet's register summary. */
enum {
    reg_pinb = 0x23,
    reg_ddrb = 0x24,
    reg_portb = 0x25,
    reg_tifr1 = 0x36,
    reg_gpior0 = 0x3e,
    reg_gtccr = 0x43,
    reg_smcr = 0x53,
    reg_timsk1 = 0x6f,
    reg_tccr1a = 0x80,
    reg_tccr1b = 0x81,
    reg_tccr1c = 0x82,
    reg_tcnt1l = 0x84,
    reg_tcnt1h = 0x85,
    reg_icr1l = 0x86,
    reg_icr1h = 0x87,
    reg_ocr1al = 0x88,
    reg_ocr1ah = 0x89,
    reg_ocr1bl = 0x8a,
    reg_ocr1bh = 0x8b
};

/* Bits of TIFR1 and TIMSK1: TOV1/TOIE1, OCF1A/OCIE1A, OCF1B/OCIE1B,
   ICF1/ICIE1; and Timer1's interrupt vectors. */
enum { bit_tov1 = 0, bit_ocf1a = 1, bit_ocf1b = 2, bit_icf1 = 5 };
enum {
    vector_capt = 10,
    vector_compa = 11,
    vector_compb = 12,
    vector_ovf = 13
};

/* The two compare units, A and B, and the pins they drive. */
enum { units = 2 };
static const int unit_pin[units] = {1, 2};

/* Timer1 as the harness models it. */
struct timer1 {
    uint8_t tccr1a, tccr1b, temp;
    uint16_t icr1, tcnt;
    uint16_t prescale;      /* clk_IO cycles of the prescaler, from reset */
    int match_blocked;      /* TCNT1 written: no match at the next clock */
    int count_written;      /* TCNT1 written above BOTTOM, not yet run */
    unsigned shown_mode;    /* the mode and clock select of the last */
    unsigned shown_cs;      /* "timer1" line, while the clock runs */
    uint16_t ocr[units];    /* the compare registers */
    uint16_t buffer[units]; /* and their buffers */
    uint8_t oc[units];      /* the outputs OC1A and OC1B */
    int down;               /* counting down */
    int running;
    avr_cycle_count_t now; /* the cycle whose state this is */
};

static struct timer1 t1;

/* The simulated chip and simavr's Timer1, whose vectors the harness
   raises. */
static avr_t* avr;
static avr_timer_t* timer;

/* The level each pin was last written with. */
static int pin_level[units];

/* The sleep mode, SM2:0 of SMCR, that the CPU last went to sleep in;
   idle (0) from reset. */
static unsigned sleep_mode;

/* The size of a slot of the vector table, in bytes: a jmp. */
enum { vector_bytes = 4 };

/* The opcodes of the sleep and wdr instructions. */
enum { opcode_sleep = 0x9588, opcode_wdr = 0x95a8 };

/* The cycle from which Timer1 calls no handler; never by default. */
static avr_cycle_count_t mask_from = (avr_cycle_count_t)-1;

/* Stops with `message` on standard error and status 1. */
static void fail(const char* message)
{
    fprintf(stderr, "record_pins: %s\n", message);
    exit(1);
}

/* Stops with a message about the firmware's use of Timer1 at the cycle
   it happened. */
static void fail_at(const char* what, unsigned value)
{
    fprintf(stderr,
            "record_pins: cycle %llu: %s %u, which this harness "
            "does not model\n",
            (unsigned long long)avr->cycle, what, value);
    exit(1);
}

/* Timer1's waveform generation mode, WGM13:0. */
static unsigned mode(void)
{
    return (t1.tccr1a & 3u) | ((t1.tccr1b >> 1) & 0xcu);
}

/* The divisor of TCCR1B's clock select from the prescaler: 0 where
   the clock is stopped. */
static unsigned divisor(void)
{
    static const unsigned of_cs[] = {0, 1, 8, 64, 256, 1024, 0, 0};
    return of_cs[t1.tccr1b & 7u];
}

/* TOP in the modes the harness runs: ICR1 in mode 10, 0x00ff in mode 1
   (phase correct 8-bit), MAX in normal mode (0). */
static uint16_t top_of_mode(void)
{
    const unsigned m = mode();
    return m == 10 ? t1.icr1 : m == 1 ? 0x00ffu : 0xffffu;
}

/* Whether the compare registers are double buffered in the mode: in the
   PWM modes, all but normal (0) and CTC (4, 12). */
static int buffered(void)
{
    const unsigned m = mode();
    return m != 0 && m != 4 && m != 12;
}

/* The COM1x bits of unit `u`. */
static unsigned com(int u)
{
    return (unsigned)(t1.tccr1a >> (u == 0 ? 6 : 4)) & 3u;
}

/* Whether unit `u`'s output OC1x drives its pin: COM1x = 2 or 3, or 1
   outside the PWM modes (toggle), by the datasheet's tables. */
static int connected(int u)
{
    const unsigned c = com(u);
    return c >= 2 || (c == 1 && !buffered());
}

/* Writes a change of the pins' levels at cycle `cycle`. */
static void update_pins(avr_cycle_count_t cycle)
{
    const uint8_t ddr = avr->data[reg_ddrb], port = avr->data[reg_portb];
    for (int u = 0; u < units; ++u) {
        const int bit = unit_pin[u];
        int level = 0;
        if (ddr & (1u << bit))
            level = connected(u) ? t1.oc[u] : (port >> bit) & 1;
        if (level != pin_level[u]) {
            pin_level[u] = level;
            printf("%llu B%d %d\n", (unsigned long long)cycle, bit, level);
        }
    }
}

/* simavr's vector for Timer1's flag `bit` in TIFR1. */
static avr_int_vector_t* vector_of(int bit)
{
    switch (bit) {
    case bit_tov1:
        return &timer->overflow;
    case bit_ocf1a:
        return &timer->comp[AVR_TIMER_COMPA].interrupt;
    case bit_ocf1b:
        return &timer->comp[AVR_TIMER_COMPB].interrupt;
    default:
        return &timer->icr;
    }
}

/* Sets Timer1's flag `bit` in TIFR1, and calls for its handler where it
   is enabled. */
static void raise_flag(int bit)
{
    avr_int_vector_t* vector = vector_of(bit);
    if (t1.now >= mask_from) {
        avr->data[reg_tifr1] |= (uint8_t)(1u << bit);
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
        t1.oc[u] = down ? 1 : 0;
    else if (c == 3)
        t1.oc[u] = down ? 0 : 1;
}

/* One clock of the counter, into cycle t1.now: the compare matches of
   the clock that ended act, the counter counts, and TOP and BOTTOM take
   effect. */
static void clock_edge(void)
{
    const uint16_t was = t1.tcnt, top = top_of_mode();
    /* A write of TCNT1 blocks the compare match of the clock after it. */
    if (!t1.match_blocked) {
        for (int u = 0; u < units; ++u) {
            if (was == t1.ocr[u]) {
                compare_action(u, was == top || (was != 0 && t1.down));
                raise_flag(u == 0 ? bit_ocf1a : bit_ocf1b);
            }
        }
    }
    t1.match_blocked = 0;
    if (mode() == 0 || was == 0)
        t1.down = 0;
    else if (was == top)
        t1.down = 1;
    /* Above TOP (ICR1 lowered under it) the counter runs on up to MAX
       and wraps to 0; in normal mode it counts up alone. */
    t1.tcnt =
        t1.down && was <= top ? (uint16_t)(was - 1u) : (uint16_t)(was + 1u);
    if (t1.tcnt == top && mode() != 0) {
        t1.ocr[0] = t1.buffer[0];
        t1.ocr[1] = t1.buffer[1];
        if (mode() == 10)
            raise_flag(bit_icf1);
    }
    if (t1.tcnt == 0)
        raise_flag(bit_tov1);
    update_pins(t1.now);
}

/* Whether clk_IO, Timer1's clock, is stopped: the CPU sleeps in any mode
   but idle. */
static int clock_io_stopped(void)
{
    return avr->state == cpu_Sleeping && sleep_mode != 0;
}

/* Brings Timer1 to cycle `cycle`: the prescaler counts each cycle of
   clk_IO, and the counter each divisor-th of them while it runs. */
static void advance(avr_cycle_count_t cycle)
{
    while (t1.now < cycle) {
        ++t1.now;
        if (clock_io_stopped())
            continue;
        ++t1.prescale;
        if (t1.running && t1.prescale % divisor() == 0)
            clock_edge();
    }
}

/* Timer1 at reset: every register 0, the clock stopped. */
static void reset_timer(void)
{
    const avr_cycle_count_t now = t1.now;
    memset(&t1, 0, sizeof t1);
    t1.now = now;
}

/* Whether the mode takes ICR1 for TOP, so that ICR1 may be written: 8,
   10, 12 and 14. */
static int icr1_defines_top(void)
{
    const unsigned m = mode();
    return m == 8 || m == 10 || m == 12 || m == 14;
}

/* Starts, stops or goes on with the clock as TCCR1A and TCCR1B now say,
   where the harness models that, and writes a "timer1" line where the
   clock starts or goes on in another mode or at another divisor. */
static void set_clock(void)
{
    const unsigned cs = t1.tccr1b & 7u, m = mode();
    if (cs > 5)
        fail_at("Timer1 clock select", cs);
    if (cs == 0) {
        t1.running = 0;
        return;
    }
    /* Into or out of mode 10 a change of mode goes through a mode
       refused here: WGM13 and WGM11 are in two registers. */
    if (m != 0 && m != 1 && m != 10)
        fail_at("Timer1 runs in mode", m);
    if (m != 10 && (com(0) != 0 || com(1) != 0))
        fail_at("Timer1 drives an output in mode", m);
    /* The normal mode counts up alone. */
    if (m == 0) {
        t1.down = 0;
        t1.count_written = 0;
    }
    if (t1.count_written)
        fail_at("Timer1 counts both ways from the written count", t1.tcnt);
    if (m == 10 && t1.icr1 < 3)
        fail_at("Timer1 runs with TOP = ICR1 =", t1.icr1);
    if (!t1.running || m != t1.shown_mode || cs != t1.shown_cs)
        printf("timer1 %llu mode %u clk/%u count %u\n",
               (unsigned long long)t1.now, m, divisor(), (unsigned)t1.tcnt);
    t1.shown_mode = m;
    t1.shown_cs = cs;
    t1.running = 1;
}

/* A 16-bit register's value from TEMP and the low byte `low`. */
static uint16_t with_temp(uint8_t low)
{
    return (uint16_t)(t1.temp << 8 | low);
}

/* Writes of Timer1's registers and of GPIOR0: the timer is brought to
   the cycle of the write first. */
static void register_written(avr_t* a, avr_io_addr_t addr, uint8_t v,
                             void* param)
{
    (void)param;
    advance(a->cycle);
    switch (addr) {
    case reg_tccr1a:
        t1.tccr1a = v;
        set_clock();
        break;
    case reg_tccr1b:
        t1.tccr1b = v;
        set_clock();
        break;
    case reg_tccr1c:
        if (v & 0xc0u)
            fail_at("TCCR1C written with FOC1x bits", v);
        break;
    case reg_tcnt1l:
        /* With the clock stopped: the count it starts from. */
        if (t1.running)
            fail_at("TCNT1 written while Timer1 runs, with", with_temp(v));
        t1.tcnt = with_temp(v);
        t1.match_blocked = 1;
        /* From BOTTOM the count goes up; from another count the datasheet
           does not say which way in the phase correct modes. */
        t1.count_written = t1.tcnt != 0;
        if (t1.tcnt == 0)
            t1.down = 0;
        break;
    case reg_icr1l:
        if (!icr1_defines_top())
            fail_at("ICR1 written in mode", mode());
        t1.icr1 = with_temp(v);
        set_clock();
        break;
    case reg_ocr1al:
    case reg_ocr1bl: {
        const int u = addr == reg_ocr1al ? 0 : 1;
        const uint16_t value = with_temp(v);
        t1.buffer[u] = value;
        if (!buffered())
            t1.ocr[u] = value;
        printf("%llu OCR1%c %u\n", (unsigned long long)a->cycle, 'A' + u,
               (unsigned)value);
        break;
    }
    case reg_icr1h:
        if (!icr1_defines_top())
            fail_at("ICR1 written in mode", mode());
        t1.temp = v;
        break;
    case reg_tcnt1h:
    case reg_ocr1ah:
    case reg_ocr1bh:
        t1.temp = v;
        break;
    case reg_timsk1: {
        const uint8_t was = a->data[reg_timsk1];
        a->data[reg_timsk1] = v;
        /* A flag already set calls its handler once enabled. */
        for (int bit = 0; bit < 8; ++bit) {
            const uint8_t mask = (uint8_t)(1u << bit);
            if ((v & mask) && !(was & mask) && (a->data[reg_tifr1] & mask) &&
                (bit == bit_tov1 || bit == bit_ocf1a || bit == bit_ocf1b ||
                 bit == bit_icf1))
                raise_flag(bit);
        }
        break;
    }
    case reg_tifr1:
        for (int bit = 0; bit < 8; ++bit) {
            if ((v & (1u << bit)) && (bit == bit_tov1 || bit == bit_ocf1a ||
                                      bit == bit_ocf1b || bit == bit_icf1))
                avr_clear_interrupt_if(a, vector_of(bit), 0);
        }
        break;
    case reg_gtccr:
        /* TSM and PSRSYNC stop and reset the prescaler. */
        if (v & 0x81u)
            fail_at("GTCCR written with", v);
        a->data[addr] = v;
        break;
    case reg_gpior0:
        a->data[addr] = v;
        printf("%llu GPIOR0 %u\n", (unsigned long long)a->cycle, (unsigned)v);
        break;
    default:
        break;
    }
    update_pins(a->cycle);
}

/* Reads of Timer1's registers. */
static uint8_t register_read(avr_t* a, avr_io_addr_t addr, void* param)
{
    (void)param;
    advance(a->cycle);
    switch (addr) {
    case reg_tccr1a:
        return t1.tccr1a;
    case reg_tccr1b:
        return t1.tccr1b;
    case reg_tcnt1l:
        t1.temp = (uint8_t)(t1.tcnt >> 8);
        return (uint8_t)t1.tcnt;
    case reg_icr1l:
        t1.temp = (uint8_t)(t1.icr1 >> 8);
        return (uint8_t)t1.icr1;
    case reg_tcnt1h:
    case reg_icr1h:
        return t1.temp;
    case reg_ocr1al:
        return (uint8_t)t1.buffer[0];
    case reg_ocr1ah:
        return (uint8_t)(t1.buffer[0] >> 8);
    case reg_ocr1bl:
        return (uint8_t)t1.buffer[1];
    case reg_ocr1bh:
        return (uint8_t)(t1.buffer[1] >> 8);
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

/* simavr's Timer1 of the chip, or NULL. */
static avr_timer_t* timer1(void)
{
    for (avr_io_t* io = avr->io_port; io; io = io->next) {
        if (strcmp(io->kind, "timer") == 0 && ((avr_timer_t*)io)->name == '1')
            return (avr_timer_t*)io;
    }
    return NULL;
}

/* Whether simavr's vector `v` is number `number`, flagged by `bit` of
   TIFR1 and enabled by the same bit of TIMSK1. */
static int vector_is(const avr_int_vector_t* v, int number, int bit)
{
    return v->vector == number && v->raised.reg == reg_tifr1 &&
           v->raised.bit == bit && v->enable.reg == reg_timsk1 &&
           v->enable.bit == bit;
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
    const uint8_t smcr = avr->data[reg_smcr];
    const unsigned mode = (smcr >> 1) & 7u;
    if (!(smcr & 1u))
        fail_at("sleep instruction with SE clear, SMCR =", smcr);
    if (mode == 4 || mode == 5)
        fail_at("sleep in the reserved mode SM2:0 =", mode);
    if (mode != 0 && avr->state != cpu_Sleeping)
        fail_at("sleep with an interrupt pending in mode SM2:0 =", mode);
    sleep_mode = mode;
}

/* One step of the chip, as simavr's own: an instruction, or a cycle of
   sleep, then the interrupts; with Timer1 brought to each cycle, the
   cycle timers run each at its own cycle, and a sleep that does not wait
   for the wall clock.  simavr's watchdog resets the chip by replacing
   the chip's run function, which this loop does not call but calls then
   once.  simavr 1.6 jumps to an interrupt's vector at once, where the
   chip takes four cycles to push the return address, and four more to
   wake from sleep: the harness adds them. */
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
            avr->cycle += slept ? 8 : 4;
            printf("%llu vector %u\n", (unsigned long long)avr->cycle,
                   (unsigned)(avr->pc / vector_bytes));
        }
    }
    /* Awake without a reset: the chip's start-up time is not modelled. */
    if (slept && sleep_mode != 0 && avr->state == cpu_Running)
        fail_at("wake-up by an interrupt from the sleep mode SM2:0 =",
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

/* Runs the firmware for the cycles asked for and writes its record. */
int main(int argc, char** argv)
{
    if (argc == 5 && strcmp(argv[1], "--mask-timer1-interrupts-from") == 0) {
        mask_from = number(argv[2], "the masking cycle is not a number");
        argv += 2;
        argc -= 2;
    }
    if (argc != 3)
        fail("usage: record_pins [--mask-timer1-interrupts-from CYCLE] "
             "CYCLES FIRMWARE.elf");
    const unsigned long long cycles = number(argv[1], "CYCLES is not a number");

    avr_global_logger_set(logger);
    elf_firmware_t firmware;
    memset(&firmware, 0, sizeof firmware);
    if (elf_read_firmware(argv[2], &firmware) != 0)
        fail("cannot read the firmware");
    avr = avr_make_mcu_by_name(chip);
    if (!avr)
        fail("simavr has no atmega328p");
    avr_init(avr);
    avr_load_firmware(avr, &firmware);
    avr->frequency = clock_hz;

    timer = timer1();
    if (!timer)
        fail("no Timer1 in simavr's atmega328p");
    if (!vector_is(&timer->icr, vector_capt, bit_icf1) ||
        !vector_is(&timer->comp[AVR_TIMER_COMPA].interrupt, vector_compa,
                   bit_ocf1a) ||
        !vector_is(&timer->comp[AVR_TIMER_COMPB].interrupt, vector_compb,
                   bit_ocf1b) ||
        !vector_is(&timer->overflow, vector_ovf, bit_tov1))
        fail("simavr's Timer1 vectors are not the datasheet's");
    static const avr_io_addr_t timer_registers[] = {
        reg_tifr1,  reg_timsk1, reg_tccr1a, reg_tccr1b, reg_tccr1c,
        reg_tcnt1l, reg_tcnt1h, reg_icr1l,  reg_icr1h,  reg_ocr1al,
        reg_ocr1ah, reg_ocr1bl, reg_ocr1bh};
    for (size_t i = 0; i < sizeof timer_registers / sizeof timer_registers[0];
         ++i)
        take_register(timer_registers[i]);
    take_register(reg_gpior0);
    take_register(reg_gtccr);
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

/* three_phase.c: a three-phase SPWM inverter on an ATmega2560 (the
   Arduino Mega) at 16 MHz.

   Each phase's leg has a half-bridge driver that takes one input and adds
   its own dead time: phase A's on OC3A (PE3, Mega pin 5), phase B's on
   OC3B (PE4, pin 2), phase C's on OC3C (PE5, pin 3).  A leg's input high
   turns its high side on, low its low side: a leg is never off, and its
   duty sets its output's mean voltage.  Phase B lags phase A by a third of
   the output period, phase C by two thirds.

   Timer3 runs phase-correct PWM with TOP = ICR3 = 500 (mode 10) at
   clk/1: it counts 0, 1, ... 500, 499, ... 1, 0, 1, ..., a period of
   2 * 500 = 1000 clocks, 16 kHz.  Non-inverting, a pin is cleared where
   the count passes OCR3x on the way up and set there on the way down, so
   it is high for 2 * OCR3x clocks of the 1000, centred on BOTTOM: duty =
   OCR3x / 500, with 0 continuously low and 500 continuously high.  The
   pin changes at a match alone: in the period after a 500 it stays high
   until the count passes the new value on the way up.

   A table of N values (THREE_PHASE_SAMPLES, from the build), half a sine
   from 0 to 250, makes half an output period; the output period is 2 N
   PWM periods, 16 MHz / (2 * N * 1000) = 8000 / N Hz: N = 160, the
   default, gives 50 Hz exactly.  In period i of the output a phase's
   compare value is 250 + table[i] for the first N and 250 - table[i - N]
   for the next N: duty = 1/2 +- value / 500, about the middle of the bus.
   The lags are whole PWM periods, the nearest to 2 N / 3 and 4 N / 3
   (107 and 213 for N = 160, 0.375 degrees off 120 and 240); they are
   exact where N is a multiple of 3.

   OCR3A, OCR3B and OCR3C are double buffered: a value written waits in a
   buffer until the timer takes it at TOP, and the input capture flag
   ICF3 rises at that same clock (ICR3 defines TOP).  So the one
   interrupt handler, on ICF3, writes the values for the period that
   starts at the next TOP, just after the timer has taken the present
   ones: it has a whole period, 1000 clocks, and needs fewer than 250.
   The handler alone writes the 16-bit registers once the set-up has
   enabled interrupts, so their shared TEMP byte needs no guard.

   Failing safe:
   - The legs are driven by the timer alone.  No port bit is ever set:
     PORTE stays 0 from reset, and DDRE only hands the three pins to the
     timer.
   - Until the handler's first values show, the three legs run at 50 %
     (OCR3x = 250, the middle of every phase's swing), all in step: every
     line-to-line voltage is 0, and each output's mean is where the table
     centres it, so the first values move a phase's mean by at most half
     the bus (for N = 160, 0 for A and 43.2 % for B and C), where a start
     at 0, all three low sides on, would move B's and C's by 6.8 % and
     93.2 %.
   - Should the handler stop coming (a crash, interrupts left off), the
     timer would go on repeating the last values, a leg perhaps at 100 %.
     The handler resets the watchdog in every period; when it stops, the
     watchdog resets the chip after its shortest period, about 16 ms.
   - A reset is safe: it makes every pin an input and stops the timer,
     so the driver inputs float until the set-up drives them low, and
     the boards need pull-downs on them.  After a watchdog reset the
     watchdog stays on at its shortest period; the set-up, which
     enables it first, gets to its first reset within microseconds. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <avr/wdt.h>
#include <stdint.h>

#include THREE_PHASE_TABLE_HEADER

#if !defined(__AVR_ATmega2560__)
#error "three_phase.c drives Timer3 of the ATmega2560 on PE3 to PE5"
#endif

/* SPWM_<N>_LENGTH and SPWM_<N>_AT(i) of the table's header. */
#define paste_(a, b, c) a##b##c
#define paste(a, b, c) paste_(a, b, c)
#define table_length paste(SPWM_, THREE_PHASE_SAMPLES, _LENGTH)
#define table_at(i) paste(SPWM_, THREE_PHASE_SAMPLES, _AT)(i)

/* TOP: a period of 2 * TOP clocks. */
#define top 500u
/* The middle of a phase's swing, 50 %: the table's largest value. */
#define middle 250u
/* The PWM periods of one output period. */
#define output_periods (2u * table_length)
/* Phase B's and phase C's lags in PWM periods, the nearest whole numbers
   to a third and two thirds of the output period: (x + 1) / 3 is x / 3
   rounded, as x / 3 is never halfway between two, and two thirds
   rounded is the whole less a third rounded (which keeps the sums within
   16 bits for every N up to 32767). */
#define lag_b ((output_periods + 1u) / 3u)
#define lag_c (output_periods - lag_b)

/* The period of the output, 0 to 2 N - 1, whose values each phase takes
   next: phase A from period 0, phases B and C their lags behind it. */
static uint16_t index_a = 0;
static uint16_t index_b = output_periods - lag_b;
static uint16_t index_c = output_periods - lag_c;

/* The compare value of output period i: above the middle for the first
   half, below it for the second.  Always inlined, as after() is: -Os
   would call it from the handler, which would then also save every
   register the callee may change. */
static inline __attribute__((always_inline)) uint16_t compare_at(uint16_t i)
{
    return i < table_length ? middle + table_at(i)
                            : middle - table_at(i - table_length);
}

/* The output period after i, 0 after the last. */
static inline __attribute__((always_inline)) uint16_t after(uint16_t i)
{
    return i + 1u < output_periods ? i + 1u : 0;
}

/* TOP: the timer has just taken the values in the buffers; the next
   period's go in now. */
ISR(TIMER3_CAPT_vect)
{
    wdt_reset();
    const uint16_t a = index_a;
    const uint16_t b = index_b;
    const uint16_t c = index_c;
    OCR3A = compare_at(a);
    OCR3B = compare_at(b);
    OCR3C = compare_at(c);
    index_a = after(a);
    index_b = after(b);
    index_c = after(c);
}

/* Sets up the watchdog, then Timer3 with the three legs at 50 %, and
   hands it the pins. */
static void set_up(void)
{
    wdt_enable(WDTO_15MS);
    /* Mode 10, the three outputs non-inverting, the clock still stopped
       (CS3 bits 0, as from reset): the datasheet lets ICR3 be written only
       once the WGM bits select a mode that takes it for TOP, and nothing
       counts while the rest is set. */
    TCCR3A = _BV(COM3A1) | _BV(COM3B1) | _BV(COM3C1) | _BV(WGM31);
    TCCR3B = _BV(WGM33);
    ICR3 = top;
    /* The three legs at 50 % until the handler's first values: the
       buffers take 250, and the compare registers, 0 from reset, take the
       buffers at the first TOP. */
    OCR3A = middle;
    OCR3B = middle;
    OCR3C = middle;
    /* ICF3 cleared (a 1 written to it) before its interrupt is enabled,
       so that the first call is the first TOP's. */
    TIFR3 = _BV(ICF3);
    TIMSK3 = _BV(ICIE3);
    /* The clock last, clk/1: the first period starts from a timer fully
       set. */
    TCCR3B = _BV(WGM33) | _BV(CS30);
    /* The pins show OC3A, OC3B and OC3C from here, low until the first
       TOP. */
    DDRE = _BV(DDE3) | _BV(DDE4) | _BV(DDE5);
}

/* Sets up, then sleeps between the interrupts: the handler does the
   rest. */
int main(void)
{
    set_up();
    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
    for (;;)
        sleep_mode();
}

/* inverter.c: a single-phase SPWM inverter on an ATmega328P at 16 MHz.

   Each leg of the H-bridge has a half-bridge driver that takes one input
   and adds its own dead time: leg A's on OC1A (PB1), leg B's on OC1B
   (PB2).  For the first half of the output leg A takes the sine table
   with leg B low; for the second half leg B takes it with leg A low; and
   so on.

   Timer1 runs phase-correct PWM with TOP = ICR1 = 250 (mode 10) at
   clk/1: it counts 0, 1, ... 250, 249, ... 1, 0, 1, ..., a period of
   2 * 250 = 500 clocks, 32 kHz.  Non-inverting, a pin is cleared where
   the count passes OCR1x on the way up and set there on the way down,
   so it is high for 2 * OCR1x clocks of the 500, centred on BOTTOM:
   OCR1x = value gives duty = value / 250, with 0 continuously low and
   250 continuously high.  The pin changes at a match alone: in the
   period after a 250 it stays high until the count passes the new value
   v on the way up, 250 + v clocks.

   A table of N values (INVERTER_SAMPLES, from the build) gives an
   output of 16 MHz / (2 * N * 500) = 16000 / N Hz: N = 320, the default,
   gives 50 Hz exactly; N = 267 gives 59.925 Hz (N = 266 would give
   60.150 Hz, further off).

   OCR1A and OCR1B are double buffered: a value written waits in a
   buffer until the timer takes it at TOP, and the input capture flag
   ICF1 rises at that same clock (ICR1 defines TOP).  So the one
   interrupt handler, on ICF1, writes the values for the period that
   starts at the next TOP, just after the timer has taken the present
   ones: it has a whole period, 500 clocks, and needs fewer than 100.

   Failing safe:
   - The legs are driven by the timer alone.  No port bit is ever set:
     PORTB stays 0 from reset, and DDRB only hands the two pins to the
     timer.  A leg that is off has OCR1x = 0, continuously low.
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

#include INVERTER_TABLE_HEADER

/* SPWM_<N>_LENGTH and SPWM_<N>_AT(i) of the table's header. */
#define paste_(a, b, c) a##b##c
#define paste(a, b, c) paste_(a, b, c)
#define table_length paste(SPWM_, INVERTER_SAMPLES, _LENGTH)
#define table_at(i) paste(SPWM_, INVERTER_SAMPLES, _AT)(i)

/* TOP, the table's largest value: a period of 2 * TOP clocks. */
#define top 250u

/* The period whose values the handler writes next, 0 to 2 N - 1: leg
   A's half of the output, then leg B's. */
static uint16_t period;

/* TOP: the timer has just taken the values in the buffers; the next
   period's go in now. */
ISR(TIMER1_CAPT_vect)
{
    wdt_reset();
    const uint16_t p = period;
    if (p < table_length) {
        OCR1A = table_at(p);
        OCR1B = 0;
    } else {
        OCR1A = 0;
        OCR1B = table_at(p - table_length);
    }
    period = p + 1u < 2u * table_length ? p + 1u : 0;
}

/* Sets up the watchdog, then Timer1 with both legs low, and hands it the
   pins. */
static void set_up(void)
{
    wdt_enable(WDTO_15MS);
    /* Mode 10, both legs non-inverting, the clock still stopped (CS1 bits
       0, as from reset): the datasheet lets ICR1 be written only once the
       WGM bits select a mode that takes it for TOP, and nothing counts
       while the rest is set. */
    TCCR1A = _BV(COM1A1) | _BV(COM1B1) | _BV(WGM11);
    TCCR1B = _BV(WGM13);
    ICR1 = top;
    /* Both legs off: the buffers take 0, and the compare registers, 0
       from reset, take the buffers at the first TOP. */
    OCR1A = 0;
    OCR1B = 0;
    /* ICF1 cleared (a 1 written to it) before its interrupt is enabled,
       so that the first call is the first TOP's. */
    TIFR1 = _BV(ICF1);
    TIMSK1 = _BV(ICIE1);
    /* The clock last, clk/1: the first period starts from a timer fully
       set. */
    TCCR1B = _BV(WGM13) | _BV(CS10);
    /* The pins show OC1A and OC1B from here, both low. */
    DDRB = _BV(DDB1) | _BV(DDB2);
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

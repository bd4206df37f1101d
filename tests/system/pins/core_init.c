/* core_init.c: Timer1 as the Arduino core's init() leaves it for
   analogWrite(), then taken over as a sketch's setup() takes it.  The
   core's steps: TCCR1B = 0, then CS11 (clk/8), CS10 (clk/64), then WGM10
   in TCCR1A (mode 1, phase correct 8-bit, TOP = 0x00ff), both outputs
   disconnected.  The firmware marks the first two TOV1s at BOTTOM
   (GPIOR0 = 1, polled, cleared by writing 1).  Then, the clock stopped,
   it makes OC1A's compare register 5 in normal mode, where a write goes
   straight to it, and runs the normal mode at clk/1 from two written
   counts, each time marking (GPIOR0 = 0x10 | TIFR1's OCF1A bit) once the
   count passes 100: from 5 the write blocks the match at 5 of the first
   clock, and OCF1A is still clear; from 3 the match at 5 sets it.  Last
   it sets mode 10 with TOP = ICR1 = 250 and the count 0, as the sketch
   does, and starts the clock at clk/1. */
#include <avr/io.h>
#include <stdint.h>

/* Waits for TOV1 and clears it. */
static void wait_for_bottom(void)
{
    while (!(TIFR1 & _BV(TOV1))) {
    }
    TIFR1 = _BV(TOV1);
}

/* Marks OCF1A once the count passes 100. */
static void mark_after_100(void)
{
    while (TCNT1 < 100) {
    }
    GPIOR0 = 0x10 | (TIFR1 & _BV(OCF1A));
}

/* Runs the core's steps, then the taking over. */
int main(void)
{
    TCCR1B = 0;
    TCCR1B |= _BV(CS11);
    TCCR1B |= _BV(CS10);
    TCCR1A |= _BV(WGM10);
    wait_for_bottom();
    GPIOR0 = 1;
    wait_for_bottom();
    GPIOR0 = 1;

    TCCR1B = 0;
    TCCR1A = 0;
    OCR1A = 5;
    TCNT1 = 5;
    TIFR1 = _BV(OCF1A);
    TCCR1B = _BV(CS10);
    mark_after_100();
    TCCR1B = 0;
    TCNT1 = 3;
    TCCR1B = _BV(CS10);
    mark_after_100();

    TCCR1B = 0;
    TCCR1A = _BV(WGM11);
    TCCR1B = _BV(WGM13);
    ICR1 = 250;
    TCNT1 = 0;
    TCCR1B = _BV(WGM13) | _BV(CS10);
    for (;;) {
    }
}

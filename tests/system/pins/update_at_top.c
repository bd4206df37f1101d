/* update_at_top.c: a compare value written in the middle of a period
   takes effect only at the next TOP, where the timer takes it from the
   buffer.  The timer in mode 10, TOP = ICRx = 250, clk/1, OCxA (PB1;
   PE3) non-inverting, starts with OCRxA = 100 (written in normal mode, so
   straight into the register): pulses of 200 clocks.  The overflow
   handler, at BOTTOM, the middle of the period from TOP to TOP, writes
   OCRxA = 60 at the third BOTTOM, then marks GPIOR0 with what OCRxA reads
   back (the buffer, 60).  The period of that BOTTOM keeps its 200
   clocks; the next ones have 120.  A timer that took the value at once
   would clear the pin at 60 on the way up, in the same period. */
#include "timer.h"
#include <avr/interrupt.h>
#include <avr/sleep.h>
#include <stdint.h>

/* The BOTTOMs so far. */
static uint8_t bottoms;

/* BOTTOM: the third one writes the new compare value mid-period. */
ISR(TIMERx_OVF_vect)
{
    if (++bottoms == 3) {
        OCRxA = 60;
        GPIOR0 = OCRxAL;
    }
}

/* Sets the timer up and sleeps between the interrupts. */
int main(void)
{
    OCRxA = 100;
    TCCRxA = _BV(COMxA1) | _BV(WGMx1);
    TCCRxB = _BV(WGMx3); /* mode 10, the clock stopped */
    ICRx = 250;
    TIMSKx = _BV(TOIEx);
    TCCRxB = _BV(WGMx3) | _BV(CSx0);
    OCx_DDR = _BV(DD_OCxA);
    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
    for (;;)
        sleep_mode();
}

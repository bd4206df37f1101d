/* extremes.c: OCRxy = 0 gives a continuously low output and OCRxy = TOP
   a continuously high one (non-inverting; the opposite inverting), and
   where the value steps down from TOP to v the output changes at the
   up-counting match alone: high from the period before for TOP + v
   clocks, without a notch at TOP.  The timer in mode 10, TOP = ICRx =
   250, clk/1; OCxA (PB1; PE3) non-inverting and OCxB (PB2; PE4)
   inverting, both given the same values; on the ATmega2560 OCxC (PE5)
   non-inverting, given each value a period before OCxA.  The input
   capture handler, at each TOP, writes the values for the period after
   the next TOP from the list, and again from its start. */
#include "timer.h"
#include <avr/interrupt.h>
#include <avr/sleep.h>
#include <stdint.h>

/* The compare values, one a period: runs of 0 and of TOP, and the
   values next to them. */
static const uint8_t values[] = {250, 250, 100, 250, 0,   0,   250, 1,
                                 249, 250, 250, 0,   125, 250, 249, 0};

/* The next value's index. */
static uint8_t next;

/* TOP: the values for the period after the next TOP. */
ISR(TIMERx_CAPT_vect)
{
    const uint8_t v = values[next];
    OCRxA = v;
    OCRxB = v;
    next = next + 1u < sizeof values ? next + 1u : 0;
#ifdef OCRxC
    OCRxC = values[next];
#endif
}

/* Sets the timer up and sleeps between the interrupts. */
int main(void)
{
#ifdef OCRxC
    TCCRxA = _BV(COMxA1) | _BV(COMxB1) | _BV(COMxB0) | _BV(COMxC1) | _BV(WGMx1);
#else
    TCCRxA = _BV(COMxA1) | _BV(COMxB1) | _BV(COMxB0) | _BV(WGMx1);
#endif
    TCCRxB = _BV(WGMx3); /* mode 10, the clock stopped */
    ICRx = 250;
    TIMSKx = _BV(ICIEx);
    TCCRxB = _BV(WGMx3) | _BV(CSx0);
#ifdef OCRxC
    OCx_DDR = _BV(DD_OCxA) | _BV(DD_OCxB) | _BV(DD_OCxC);
#else
    OCx_DDR = _BV(DD_OCxA) | _BV(DD_OCxB);
#endif
    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
    for (;;)
        sleep_mode();
}

/* ddr_late.c: a pin shows nothing of its output compare until its DDR
   bit makes it an output.  The timer in mode 10, TOP = ICRx = 250,
   clk/1, OCxA (PB1; PE3) non-inverting with OCRxA = 100 and OCxB (PB2;
   PE4) non-inverting with OCRxB = 250, continuously high, and on the
   ATmega2560 OCxC (PE5) as OCxA (all written in normal mode, straight
   into the registers).  The input capture handler makes OCxA's pin (and
   OCxC's) an output at the third TOP and marks GPIOR0 with 1; OCxB's pin
   stays an input throughout. */
#include "timer.h"
#include <avr/interrupt.h>
#include <avr/sleep.h>
#include <stdint.h>

/* The TOPs so far. */
static uint8_t tops;

/* TOP: the third one hands OCxA's pin (and OCxC's) to the timer. */
ISR(TIMERx_CAPT_vect)
{
    if (++tops == 3) {
#ifdef OCRxC
        OCx_DDR = _BV(DD_OCxA) | _BV(DD_OCxC);
#else
        OCx_DDR = _BV(DD_OCxA);
#endif
        GPIOR0 = 1;
    }
}

/* Sets the timer up and sleeps between the interrupts. */
int main(void)
{
    OCRxA = 100;
    OCRxB = 250;
#ifdef OCRxC
    OCRxC = 100;
    TCCRxA = _BV(COMxA1) | _BV(COMxB1) | _BV(COMxC1) | _BV(WGMx1);
#else
    TCCRxA = _BV(COMxA1) | _BV(COMxB1) | _BV(WGMx1);
#endif
    TCCRxB = _BV(WGMx3); /* mode 10, the clock stopped */
    ICRx = 250;
    TIMSKx = _BV(ICIEx);
    TCCRxB = _BV(WGMx3) | _BV(CSx0);
    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
    for (;;)
        sleep_mode();
}

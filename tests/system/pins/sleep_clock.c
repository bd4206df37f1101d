/* sleep_clock.c: the timer counts in the idle sleep mode and stops in
   the others (-DSLEEP=SM2:0 of SMCR: 0 idle, 1 ADC noise reduction, 2
   power-down, 3 power-save, 6 standby, 7 extended standby).  The timer
   in mode 10, TOP = ICRx = 250, clk/1, OCxA (PB1; PE3) non-inverting
   with OCRxA = 100, OCxB (PB2; PE4) non-inverting with OCRxB = 250,
   continuously high, and on the ATmega2560 OCxC (PE5) inverting with
   OCRxC = 100.  The watchdog resets the chip 16 ms after its last reset, which
   the input capture handler does at each TOP.  The firmware sleeps in
   idle until the fourth TOP, marks GPIOR0 with 1 and sleeps in the mode
   of the build from then on. */
#include "timer.h"
#include <avr/interrupt.h>
#include <avr/sleep.h>
#include <avr/wdt.h>
#include <stdint.h>

/* The TOPs so far. */
static volatile uint8_t tops;

/* TOP: the watchdog is reset. */
ISR(TIMERx_CAPT_vect)
{
    wdt_reset();
    if (tops < 255u)
        ++tops;
}

/* Sets the watchdog and the timer up, sleeps in idle until the fourth TOP,
   then in the build's mode. */
int main(void)
{
    wdt_enable(WDTO_15MS);
    OCRxA = 100;
    OCRxB = 250;
#ifdef OCRxC
    OCRxC = 100;
    TCCRxA = _BV(COMxA1) | _BV(COMxB1) | _BV(COMxC1) | _BV(COMxC0) | _BV(WGMx1);
#else
    TCCRxA = _BV(COMxA1) | _BV(COMxB1) | _BV(WGMx1);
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
    while (tops < 4u)
        sleep_mode();
    GPIOR0 = 1;
    SMCR = (uint8_t)(SLEEP << 1);
    for (;;)
        sleep_mode();
}

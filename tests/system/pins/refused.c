/* refused.c: what the harness does not model, one case a build
   (-DREFUSED=case), each of which the harness must stop at with its
   message.  The timer is set up for mode 10, TOP = ICRx = 250, clk/1,
   OCxA non-inverting, but for what the case changes:
    1 the clock started in another mode, 8 (phase and frequency correct)
    2 the clock started from the Tx pin (clock select 6)
    3 the clock started with TOP = ICRx = 2, below the datasheet's least
    4 ICRx lowered to 2 while the clock runs
    5 the mode changed to 11 by TCCRxA while the clock runs
    6 the mode changed to 14 by TCCRxB while the clock runs
    7 TCNTx written while the clock runs
    8 FOCxA strobed
    9 a sleep instruction with SE clear
   10 a sleep in the reserved mode SM2:0 = 4
   11 a wake-up from power-down by the watchdog's interrupt
   12 power-down entered with the timer's interrupt pending
   13 ICRx written before the WGM bits, in normal mode (0)
   14 ICRx written between TCCRxA and TCCRxB, in mode 2
   15 the clock started in mode 1 with OCxA connected (no ICRx)
   16 the prescaler reset by PSRSYNC in GTCCR
   17 the clock started in mode 10 from a written count, 5
   and on the ATmega2560, of unit C:
   18 FOCxC strobed
   19 the clock started in mode 1 with OCxC alone connected (no ICRx)
   The running cases wait for the first TOP (ICFx) first. */
#include "timer.h"
#include <avr/interrupt.h>
#include <avr/sleep.h>
#include <avr/wdt.h>
#include <stdint.h>

/* The watchdog's interrupt, for case 11. */
ISR(WDT_vect) {}

/* The timer's interrupt at TOP, for case 12. */
ISR(TIMERx_CAPT_vect) {}

/* Waits for ICFx, the first TOP, and clears it. */
static void wait_for_top(void)
{
    while (!(TIFRx & _BV(ICFx))) {
    }
    TIFRx = _BV(ICFx);
}

/* Sets the timer up as the case says, then does what it refuses. */
int main(void)
{
    uint8_t wgm_a = _BV(WGMx1), wgm_b = _BV(WGMx3), clock = _BV(CSx0);
    uint8_t com = _BV(COMxA1);
    if (REFUSED == 1)
        wgm_a = 0;
    if (REFUSED == 15 || REFUSED == 19) {
        wgm_a = _BV(WGMx0);
        wgm_b = 0;
    }
#ifdef OCRxC
    if (REFUSED == 19)
        com = _BV(COMxC1);
#endif
    OCRxA = 100;
    if (REFUSED == 13)
        ICRx = 250;
    TCCRxA = com | wgm_a;
    if (REFUSED == 14)
        ICRx = 250;
    TCCRxB = wgm_b;
    if (REFUSED != 15 && REFUSED != 19)
        ICRx = REFUSED == 3 ? 2 : 250;
    if (REFUSED == 2)
        clock = _BV(CSx2) | _BV(CSx1);
    if (REFUSED == 16)
        GTCCR = _BV(PSRSYNC);
    if (REFUSED == 17)
        TCNTx = 5;
    if (REFUSED == 8)
        TCCRxC = _BV(FOCxA);
#ifdef OCRxC
    if (REFUSED == 18)
        TCCRxC = _BV(FOCxC);
#endif
    TCCRxB = wgm_b | clock;
    OCx_DDR = _BV(DD_OCxA);
    wait_for_top();
    if (REFUSED == 4)
        ICRx = 2;
    if (REFUSED == 7)
        TCNTx = 5;
    if (REFUSED == 5)
        TCCRxA = _BV(COMxA1) | _BV(WGMx1) | _BV(WGMx0);
    if (REFUSED == 6)
        TCCRxB = _BV(WGMx3) | _BV(WGMx2) | _BV(CSx0);
    if (REFUSED == 9) {
        sei();
        sleep_cpu();
    }
    if (REFUSED == 10) {
        SMCR = _BV(SM2) | _BV(SE);
        sei();
        sleep_cpu();
    }
    if (REFUSED == 11) {
        wdt_reset();
        WDTCSR = _BV(WDCE) | _BV(WDE);
        WDTCSR = _BV(WDIE);
        set_sleep_mode(SLEEP_MODE_PWR_DOWN);
        sei();
        sleep_mode();
    }
    if (REFUSED == 12) {
        TIMSKx = _BV(ICIEx);
        while (!(TIFRx & _BV(ICFx))) {
        }
        set_sleep_mode(SLEEP_MODE_PWR_DOWN);
        sleep_enable();
        __asm__ volatile("sei\n\tsleep");
    }
    for (;;) {
    }
}

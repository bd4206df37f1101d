/* response.c: how many cycles the chip takes from the timer's flag to
   the first instruction of its handler.  The timer in mode 10, TOP =
   ICRx = 250, clk/1, no output connected; ICFx calls the handler at each TOP,
   whose first instruction writes GPIOR0 (with 0).  The main loop sleeps in idle
   (-DAWAKE=0) or spins awake on a jump to itself (-DAWAKE=1). */
#include "timer.h"
#include <avr/interrupt.h>
#include <avr/sleep.h>

/* TOP: the mark first, then back. */
ISR(TIMERx_CAPT_vect, ISR_NAKED)
{
    __asm__ volatile("out %0, __zero_reg__\n\treti"
                     :
                     : "I"(_SFR_IO_ADDR(GPIOR0)));
}

/* Sets the timer up, then sleeps or spins between the interrupts. */
int main(void)
{
    TCCRxA = _BV(WGMx1);
    TCCRxB = _BV(WGMx3); /* mode 10, the clock stopped */
    ICRx = 250;
    TIMSKx = _BV(ICIEx);
    TCCRxB = _BV(WGMx3) | _BV(CSx0);
    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
    for (;;) {
        if (!AWAKE)
            sleep_mode();
    }
}

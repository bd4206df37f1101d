/* response.c: how many cycles the chip takes from Timer1's flag to the
   first instruction of its handler.  Timer1 in mode 10, TOP = ICR1 = 250,
   clk/1, no output connected; ICF1 calls the handler at each TOP, whose
   first instruction writes GPIOR0 (with 0).  The main loop sleeps in idle
   (-DAWAKE=0) or spins awake on a jump to itself (-DAWAKE=1). */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>

/* TOP: the mark first, then back. */
ISR(TIMER1_CAPT_vect, ISR_NAKED)
{
    __asm__ volatile("out %0, __zero_reg__\n\treti"
                     :
                     : "I"(_SFR_IO_ADDR(GPIOR0)));
}

/* Sets Timer1 up, then sleeps or spins between the interrupts. */
int main(void)
{
    TCCR1A = _BV(WGM11);
    TCCR1B = _BV(WGM13); /* mode 10, the clock stopped */
    ICR1 = 250;
    TIMSK1 = _BV(ICIE1);
    TCCR1B = _BV(WGM13) | _BV(CS10);
    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
    for (;;) {
        if (!AWAKE)
            sleep_mode();
    }
}

/* refused.c: what the harness does not model, one case a build
   (-DREFUSED=case), each of which the harness must stop at with its
   message.  Timer1 is set up for mode 10, TOP = ICR1 = 250, clk/1, OC1A
   non-inverting, but for what the case changes:
    1 the clock started in another mode, 8 (phase and frequency correct)
    2 the clock started from the T1 pin (clock select 6)
    3 the clock started with TOP = ICR1 = 2, below the datasheet's least
    4 ICR1 lowered to 2 while the clock runs
    5 the mode changed to 11 by TCCR1A while the clock runs
    6 the mode changed to 14 by TCCR1B while the clock runs
    7 TCNT1 written while the clock runs
    8 FOC1A strobed
    9 a sleep instruction with SE clear
   10 a sleep in the reserved mode SM2:0 = 4
   11 a wake-up from power-down by the watchdog's interrupt
   12 power-down entered with Timer1's interrupt pending
   13 ICR1 written before the WGM bits, in normal mode (0)
   14 ICR1 written between TCCR1A and TCCR1B, in mode 2
   15 the clock started in mode 1 with OC1A connected (no ICR1)
   16 the prescaler reset by PSRSYNC in GTCCR
   17 the clock started in mode 10 from a written count, 5
   The running cases wait for the first TOP (ICF1) first. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <avr/wdt.h>
#include <stdint.h>

/* The watchdog's interrupt, for case 11. */
ISR(WDT_vect) {}

/* Timer1's interrupt at TOP, for case 12. */
ISR(TIMER1_CAPT_vect) {}

/* Waits for ICF1, the first TOP, and clears it. */
static void wait_for_top(void)
{
    while (!(TIFR1 & _BV(ICF1))) {
    }
    TIFR1 = _BV(ICF1);
}

/* Sets Timer1 up as the case says, then does what it refuses. */
int main(void)
{
    uint8_t wgm_a = _BV(WGM11), wgm_b = _BV(WGM13), clock = _BV(CS10);
    if (REFUSED == 1)
        wgm_a = 0;
    if (REFUSED == 15) {
        wgm_a = _BV(WGM10);
        wgm_b = 0;
    }
    OCR1A = 100;
    if (REFUSED == 13)
        ICR1 = 250;
    TCCR1A = _BV(COM1A1) | wgm_a;
    if (REFUSED == 14)
        ICR1 = 250;
    TCCR1B = wgm_b;
    if (REFUSED != 15)
        ICR1 = REFUSED == 3 ? 2 : 250;
    if (REFUSED == 2)
        clock = _BV(CS12) | _BV(CS11);
    if (REFUSED == 16)
        GTCCR = _BV(PSRSYNC);
    if (REFUSED == 17)
        TCNT1 = 5;
    if (REFUSED == 8)
        TCCR1C = _BV(FOC1A);
    TCCR1B = wgm_b | clock;
    DDRB = _BV(DDB1);
    wait_for_top();
    if (REFUSED == 4)
        ICR1 = 2;
    if (REFUSED == 7)
        TCNT1 = 5;
    if (REFUSED == 5)
        TCCR1A = _BV(COM1A1) | _BV(WGM11) | _BV(WGM10);
    if (REFUSED == 6)
        TCCR1B = _BV(WGM13) | _BV(WGM12) | _BV(CS10);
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
        TIMSK1 = _BV(ICIE1);
        while (!(TIFR1 & _BV(ICF1))) {
        }
        set_sleep_mode(SLEEP_MODE_PWR_DOWN);
        sleep_enable();
        __asm__ volatile("sei\n\tsleep");
    }
    for (;;) {
    }
}

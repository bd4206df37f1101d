/* sleep_clock.c: Timer1 counts in the idle sleep mode and stops in the
   others (-DSLEEP=SM2:0 of SMCR: 0 idle, 1 ADC noise reduction, 2
   power-down, 3 power-save, 6 standby, 7 extended standby).  Timer1 in
   mode 10, TOP = ICR1 = 250, clk/1, OC1A (PB1) non-inverting with
   OCR1A = 100, OC1B (PB2) non-inverting with OCR1B = 250, continuously
   high.  The watchdog resets the chip 16 ms after its last reset, which
   the input capture handler does at each TOP.  The firmware sleeps in
   idle until the fourth TOP, marks GPIOR0 with 1 and sleeps in the mode
   of the build from then on. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <avr/wdt.h>
#include <stdint.h>

/* The TOPs so far. */
static volatile uint8_t tops;

/* TOP: the watchdog is reset. */
ISR(TIMER1_CAPT_vect)
{
    wdt_reset();
    if (tops < 255u)
        ++tops;
}

/* Sets the watchdog and Timer1 up, sleeps in idle until the fourth TOP,
   then in the build's mode. */
int main(void)
{
    wdt_enable(WDTO_15MS);
    OCR1A = 100;
    OCR1B = 250;
    TCCR1A = _BV(COM1A1) | _BV(COM1B1) | _BV(WGM11);
    TCCR1B = _BV(WGM13); /* mode 10, the clock stopped */
    ICR1 = 250;
    TIMSK1 = _BV(ICIE1);
    TCCR1B = _BV(WGM13) | _BV(CS10);
    DDRB = _BV(DDB1) | _BV(DDB2);
    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
    while (tops < 4u)
        sleep_mode();
    GPIOR0 = 1;
    SMCR = (uint8_t)(SLEEP << 1);
    for (;;)
        sleep_mode();
}

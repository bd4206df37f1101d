/* ddr_late.c: a pin shows nothing of its output compare until its DDRB
   bit makes it an output.  Timer1 in mode 10, TOP = ICR1 = 250, clk/1,
   OC1A (PB1) non-inverting with OCR1A = 100 and OC1B (PB2)
   non-inverting with OCR1B = 250, continuously high (both written in
   normal mode, straight into the registers).  The input capture handler
   makes PB1 an output at the third TOP and marks GPIOR0 with 1; PB2 stays
   an input throughout. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <stdint.h>

/* The TOPs so far. */
static uint8_t tops;

/* TOP: the third one hands PB1 to the timer. */
ISR(TIMER1_CAPT_vect)
{
    if (++tops == 3) {
        DDRB = _BV(DDB1);
        GPIOR0 = 1;
    }
}

/* Sets Timer1 up and sleeps between the interrupts. */
int main(void)
{
    OCR1A = 100;
    OCR1B = 250;
    TCCR1A = _BV(COM1A1) | _BV(COM1B1) | _BV(WGM11);
    TCCR1B = _BV(WGM13); /* mode 10, the clock stopped */
    ICR1 = 250;
    TIMSK1 = _BV(ICIE1);
    TCCR1B = _BV(WGM13) | _BV(CS10);
    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
    for (;;)
        sleep_mode();
}

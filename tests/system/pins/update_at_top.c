/* update_at_top.c: a compare value written in the middle of a period
   takes effect only at the next TOP, where the timer takes it from the
   buffer.  Timer1 in mode 10, TOP = ICR1 = 250, clk/1, OC1A (PB1)
   non-inverting, starts with OCR1A = 100 (written in normal mode, so
   straight into the register): pulses of 200 clocks.  The overflow
   handler, at BOTTOM, the middle of the period from TOP to TOP, writes
   OCR1A = 60 at the third BOTTOM, then marks GPIOR0 with what OCR1A reads
   back (the buffer, 60).  The period of that BOTTOM keeps its 200
   clocks; the next ones have 120.  A timer that took the value at once
   would clear the pin at 60 on the way up, in the same period. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <stdint.h>

/* The BOTTOMs so far. */
static uint8_t bottoms;

/* BOTTOM: the third one writes the new compare value mid-period. */
ISR(TIMER1_OVF_vect)
{
    if (++bottoms == 3) {
        OCR1A = 60;
        GPIOR0 = OCR1AL;
    }
}

/* Sets Timer1 up and sleeps between the interrupts. */
int main(void)
{
    OCR1A = 100;
    TCCR1A = _BV(COM1A1) | _BV(WGM11);
    TCCR1B = _BV(WGM13); /* mode 10, the clock stopped */
    ICR1 = 250;
    TIMSK1 = _BV(TOIE1);
    TCCR1B = _BV(WGM13) | _BV(CS10);
    DDRB = _BV(DDB1);
    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
    for (;;)
        sleep_mode();
}

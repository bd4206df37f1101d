/* extremes.c: OCR1x = 0 gives a continuously low output and OCR1x = TOP
   a continuously high one (non-inverting; the opposite inverting), and
   where the value steps down from TOP to v the output changes at the
   up-counting match alone: high from the period before for TOP + v
   clocks, without a notch at TOP.  Timer1 in mode 10, TOP = ICR1 = 250,
   clk/1; OC1A (PB1) non-inverting and OC1B (PB2) inverting, both given
   the same values.  The input capture handler, at each TOP, writes the
   values for the period after the next TOP from the list, and again
   from its start. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <stdint.h>

/* The compare values, one a period: runs of 0 and of TOP, and the
   values next to them. */
static const uint8_t values[] = {250, 250, 100, 250, 0,   0,   250, 1,
                                 249, 250, 250, 0,   125, 250, 249, 0};

/* The next value's index. */
static uint8_t next;

/* TOP: the values for the period after the next TOP. */
ISR(TIMER1_CAPT_vect)
{
    const uint8_t v = values[next];
    OCR1A = v;
    OCR1B = v;
    next = next + 1u < sizeof values ? next + 1u : 0;
}

/* Sets Timer1 up and sleeps between the interrupts. */
int main(void)
{
    TCCR1A = _BV(COM1A1) | _BV(COM1B1) | _BV(COM1B0) | _BV(WGM11);
    TCCR1B = _BV(WGM13); /* mode 10, the clock stopped */
    ICR1 = 250;
    TIMSK1 = _BV(ICIE1);
    TCCR1B = _BV(WGM13) | _BV(CS10);
    DDRB = _BV(DDB1) | _BV(DDB2);
    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
    for (;;)
        sleep_mode();
}

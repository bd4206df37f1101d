/* flags.c: Timer1's flags, their interrupts, and the count.  Mode 10,
   TOP = ICR1 = 250, clk/1, OCR1A = 100 and OCR1B = 200 (in normal mode,
   straight into the registers), no output connected.  Each handler, and
   the main loop, writes its mark into GPIOR0 and then the count TCNT1L
   it reads right before: ICF1 (at TOP, its handler) marks 252, OCF1A
   (at each match, up and down) 253, OCF1B 254.  TOV1 (at BOTTOM) calls
   no handler: the main loop polls it, marks 251 and clears it by
   writing 1.  ICF1's interrupt is enabled only once its flag is set,
   after the first TOP: its handler is called at once.  Before all that
   the set-up marks what the 16-bit registers read back: ICR1 = 0x1ff
   through TEMP (0xff, then 0x01), OCR1A = 0x1f4 without (0xf4, 0x01);
   and it drives PB1 high from its port bit, with no output compare
   connected. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <stdint.h>

/* Writes `mark` into GPIOR0, then the count read right before. */
static inline void mark(uint8_t mark)
{
    uint8_t count;
    GPIOR0 = mark;
    __asm__ volatile("lds %0, %1\n\tout %2, %0"
                     : "=&r"(count)
                     : "i"(_SFR_MEM_ADDR(TCNT1L)), "I"(_SFR_IO_ADDR(GPIOR0)));
}

/* TOP. */
ISR(TIMER1_CAPT_vect)
{
    mark(252);
}

/* OCR1A's matches. */
ISR(TIMER1_COMPA_vect)
{
    mark(253);
}

/* OCR1B's matches. */
ISR(TIMER1_COMPB_vect)
{
    mark(254);
}

/* Marks the 16-bit reads, sets Timer1 up, enables ICF1's interrupt once
   its flag is set, and polls TOV1. */
int main(void)
{
    /* Mode 10, the clock stopped, for ICR1; the OCR1A read is of its
       buffer. */
    TCCR1A = _BV(WGM11);
    TCCR1B = _BV(WGM13);
    ICR1 = 0x1ff;
    GPIOR0 = ICR1L;
    GPIOR0 = ICR1H;
    OCR1A = 0x1f4;
    GPIOR0 = OCR1AL;
    GPIOR0 = OCR1AH;
    PORTB = _BV(PORTB1);
    DDRB = _BV(DDB1);
    /* Normal mode again, for the compare values. */
    TCCR1A = 0;
    TCCR1B = 0;
    OCR1A = 100;
    OCR1B = 200;
    TCCR1A = _BV(WGM11);
    TCCR1B = _BV(WGM13); /* mode 10, the clock stopped */
    ICR1 = 250;
    TIMSK1 = _BV(OCIE1A) | _BV(OCIE1B);
    TCCR1B = _BV(WGM13) | _BV(CS10);
    while (!(TIFR1 & _BV(ICF1))) {
    }
    sei();
    TIMSK1 = _BV(ICIE1) | _BV(OCIE1A) | _BV(OCIE1B);
    for (;;) {
        if (TIFR1 & _BV(TOV1)) {
            TIFR1 = _BV(TOV1);
            mark(251);
        }
    }
}

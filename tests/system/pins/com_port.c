/* com_port.c: COM1x = 1 connects OC1x to its pin in the normal mode
   (toggle on a match) and not in mode 10, where the pin shows its port
   bit.  PB1 and PB2 have their PORTB bits high.  In normal mode, the
   clock stopped, COM1A and COM1B = 1 with the pins made outputs: the pins
   show OC1A and OC1B, low from reset.  Then mode 10 (TOP = ICR1 = 250,
   clk/1, OCR1A = 100 and OCR1B = 200 written before), COM1x still 1: the
   pins show their port bits, high, and the timer moves neither.  GPIOR0
   is marked 1 once the pins are outputs in normal mode. */
#include <avr/io.h>

/* Sets the pins and Timer1 up in the two modes, then waits. */
int main(void)
{
    PORTB = _BV(PORTB1) | _BV(PORTB2);
    OCR1A = 100;
    OCR1B = 200;
    TCCR1A = _BV(COM1A0) | _BV(COM1B0);
    DDRB = _BV(DDB1) | _BV(DDB2);
    GPIOR0 = 1;
    TCCR1A = _BV(COM1A0) | _BV(COM1B0) | _BV(WGM11);
    TCCR1B = _BV(WGM13); /* mode 10, the clock stopped */
    ICR1 = 250;
    TCCR1B = _BV(WGM13) | _BV(CS10);
    for (;;) {
    }
}

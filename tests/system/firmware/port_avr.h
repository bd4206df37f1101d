/* ATmega328P or ATmega2560 under simavr: USART0, whose registers the two
   share, at its reset speed, which simavr takes as it comes; sleeping with
   interrupts off ends the simulation. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>

static void port_start(void)
{
    UCSR0B = _BV(TXEN0);
    UCSR0C = _BV(UCSZ01) | _BV(UCSZ00);
}

static void port_put(char c)
{
    while (!(UCSR0A & _BV(UDRE0))) {
    }
    UDR0 = (uint8_t)c;
}

static void port_halt(void)
{
    while (!(UCSR0A & _BV(UDRE0))) {
    }
    cli();
    sleep_cpu();
}

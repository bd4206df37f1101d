/* inverter_sketch.ino: a single-phase SPWM inverter on an Arduino Uno or
   Nano (ATmega328P at 16 MHz), the sketch of examples/inverter/.

   Each leg of the H-bridge has a half-bridge driver that takes one input
   and adds its own dead time: leg A's on pin 9 (OC1A, PB1), leg B's on
   pin 10 (OC1B, PB2).  For the first half of the output leg A takes the
   sine table with leg B low; for the second half leg B takes it with leg
   A low; and so on.

   Timer1 runs phase-correct PWM with TOP = ICR1 = 250 (mode 10) at
   clk/1: a period of 2 * 250 = 500 clocks, 32 kHz, and OCR1x = value
   gives duty = value / 250.  The table spwm_320.h in this folder holds
   N = 320 values, for an output of 16 MHz / (2 * 320 * 500) = 50 Hz.

   OCR1A and OCR1B are double buffered: the timer takes them at TOP, and
   the input capture flag ICF1 rises at that same clock.  So the one
   interrupt handler, on ICF1, writes the values for the period that
   starts at the next TOP: it has a whole period, 500 clocks.  The core's
   Timer0 handler (millis()) and, once begun, Serial's may delay it by
   their own length.

   The core's init() runs before setup() and sets Timer1 to 8-bit
   phase-correct PWM at clk/64, for analogWrite() on pins 9 and 10.
   setup() takes the timer over by writing its registers whole;
   analogWrite() on pins 9 and 10, and libraries that use Timer1 (Servo),
   no longer work with this sketch.  millis(), delay() and Serial stay.

   Failing safe:
   - The legs are driven by the timer alone.  No port bit is ever set:
     PORTB's bits 1 and 2 stay 0 from reset, and pinMode() only hands the
     two pins to the timer.  A leg that is off has OCR1x = 0,
     continuously low.
   - Should the handler stop coming (a crash, interrupts left off), the
     timer would go on repeating the last values, a leg perhaps at 100 %.
     The handler resets the watchdog in every period; when it stops, the
     watchdog resets the chip after its shortest period, about 16 ms.
   - A reset is safe: it makes every pin an input and stops the timer,
     so the driver inputs float until setup() drives them low, and the
     boards need pull-downs on them. */
#include <avr/sleep.h>
#include <avr/wdt.h>

/* The table, N = 320 values (for 267, 59.925 Hz: make spwm_267.h in
   this folder and write 267 for 320 in these three lines). */
#include "spwm_320.h"
#define table_length SPWM_320_LENGTH
#define table_at(i) SPWM_320_AT(i)

/* TOP, the table's largest value: a period of 2 * TOP clocks. */
#define top 250u

/* The legs: OC1A and OC1B. */
const uint8_t leg_a_pin = 9;
const uint8_t leg_b_pin = 10;

/* The period whose values the handler writes next, 0 to 2 N - 1: leg
   A's half of the output, then leg B's. */
static uint16_t period;

/* TOP: the timer has just taken the values in the buffers; the next
   period's go in now. */
ISR(TIMER1_CAPT_vect)
{
    wdt_reset();
    const uint16_t p = period;
    if (p < table_length) {
        OCR1A = table_at(p);
        OCR1B = 0;
    } else {
        OCR1A = 0;
        OCR1B = table_at(p - table_length);
    }
    period = p + 1u < 2u * table_length ? p + 1u : 0;
}

/* Sets up the watchdog, then Timer1 with both legs low, and hands it the
   pins; the clock starts last. */
void setup()
{
    wdt_enable(WDTO_15MS);
    /* The core's clock off, then mode 10 with both legs non-inverting,
       the clock still stopped. */
    TCCR1B = 0;
    TCCR1A = _BV(COM1A1) | _BV(COM1B1) | _BV(WGM11);
    TCCR1B = _BV(WGM13);
    /* TOP, both legs off (in mode 10 the compare values go to the
       buffers, which the timer takes at its first TOP; the registers
       hold 0 from reset until then), and the count from BOTTOM: the
       core's timer left it anywhere up to 255, above this TOP. */
    ICR1 = top;
    OCR1A = 0;
    OCR1B = 0;
    TCNT1 = 0;
    /* No stale capture flag, then its interrupt. */
    TIFR1 = _BV(ICF1);
    TIMSK1 = _BV(ICIE1);
    /* The pins show OC1A and OC1B from here, both low. */
    pinMode(leg_a_pin, OUTPUT);
    pinMode(leg_b_pin, OUTPUT);
    /* The clock, clk/1. */
    TCCR1B = _BV(WGM13) | _BV(CS10);
    set_sleep_mode(SLEEP_MODE_IDLE);
}

/* Sleeps between the interrupts: idle keeps Timer0, and with it
   millis(), running, and the handler does the rest. */
void loop()
{
    sleep_mode();
}

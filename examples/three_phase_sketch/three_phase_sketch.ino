/* three_phase_sketch.ino: a three-phase SPWM inverter on an Arduino Mega
   (ATmega2560 at 16 MHz), the sketch of examples/three_phase/.

   Each phase's leg has a half-bridge driver that takes one input and adds
   its own dead time: phase A's on pin 5 (OC3A, PE3), phase B's on pin 2
   (OC3B, PE4), phase C's on pin 3 (OC3C, PE5).  A leg's input high turns
   its high side on, low its low side.  Phase B lags phase A by a third of
   the output period, phase C by two thirds.

   Timer3 runs phase-correct PWM with TOP = ICR3 = 500 (mode 10) at
   clk/1: a period of 2 * 500 = 1000 clocks, 16 kHz, and OCR3x = value
   gives duty = value / 500.  The table spwm_160.h in this folder holds
   N = 160 values of half a sine, 0 to 250; in period i of the output a
   phase's compare value is 250 + table[i] for the first N and
   250 - table[i - N] for the next N: duty = 1/2 +- value / 500.  The
   output is 16 MHz / (2 * 160 * 1000) = 50 Hz.  The lags are whole PWM
   periods, the nearest to 2 N / 3 and 4 N / 3: 107 and 213, 0.375
   degrees off 120 and 240.

   OCR3A, OCR3B and OCR3C are double buffered: the timer takes them at
   TOP, and the input capture flag ICF3 rises at that same clock.  So the
   one interrupt handler, on ICF3, writes the values for the period that
   starts at the next TOP: it has a whole period, 1000 clocks.  The
   core's Timer0 handler (millis()) and, once begun, Serial's may delay
   it by their own length.

   The core's init() runs before setup() and sets Timer3 to 8-bit
   phase-correct PWM at clk/64, for analogWrite() on pins 5, 2 and 3.
   setup() takes the timer over by writing its registers whole;
   analogWrite() on pins 5, 2 and 3, and libraries that use Timer3, no
   longer work with this sketch.  millis(), delay() and Serial stay.

   Failing safe:
   - The legs are driven by the timer alone.  No port bit is ever set:
     PORTE's bits 3 to 5 stay 0 from reset, and pinMode() only hands the
     three pins to the timer.
   - Until the handler's first values show, the three legs run at 50 %,
     in step: every line-to-line voltage is 0.
   - Should the handler stop coming (a crash, interrupts left off), the
     timer would go on repeating the last values, a leg perhaps at 100 %.
     The handler resets the watchdog in every period; when it stops, the
     watchdog resets the chip after its shortest period, about 16 ms.
   - A reset is safe: it makes every pin an input and stops the timer,
     so the driver inputs float until setup() drives them, and the
     boards need pull-downs on them. */
#include <avr/sleep.h>
#include <avr/wdt.h>

/* The table, N = 160 values (for 133, 60.150 Hz: make spwm_133.h in
   this folder and write 133 for 160 in these three lines). */
#include "spwm_160.h"
#define table_length SPWM_160_LENGTH
#define table_at(i) SPWM_160_AT(i)

/* TOP: a period of 2 * TOP clocks. */
#define top 500u
/* The middle of a phase's swing, 50 %: the table's largest value. */
#define middle 250u
/* The PWM periods of one output period. */
#define output_periods (2u * table_length)
/* Phase B's and phase C's lags in PWM periods: a third of the output
   period rounded ((x + 1) / 3 is x / 3 rounded, never halfway), and the
   whole less that, two thirds rounded. */
#define lag_b ((output_periods + 1u) / 3u)
#define lag_c (output_periods - lag_b)

/* The legs: OC3A, OC3B and OC3C. */
const uint8_t phase_a_pin = 5;
const uint8_t phase_b_pin = 2;
const uint8_t phase_c_pin = 3;

/* The period of the output, 0 to 2 N - 1, whose values each phase takes
   next: phase A from period 0, phases B and C their lags behind it. */
static uint16_t index_a = 0;
static uint16_t index_b = output_periods - lag_b;
static uint16_t index_c = output_periods - lag_c;

/* The compare value of output period i: above the middle for the first
   half, below it for the second.  Always inlined, as after() is, so that
   the handler calls nothing. */
static inline __attribute__((always_inline)) uint16_t compare_at(uint16_t i)
{
    return i < table_length ? middle + table_at(i)
                            : middle - table_at(i - table_length);
}

/* The output period after i, 0 after the last. */
static inline __attribute__((always_inline)) uint16_t after(uint16_t i)
{
    return i + 1u < output_periods ? i + 1u : 0;
}

/* TOP: the timer has just taken the values in the buffers; the next
   period's go in now. */
ISR(TIMER3_CAPT_vect)
{
    wdt_reset();
    const uint16_t a = index_a;
    const uint16_t b = index_b;
    const uint16_t c = index_c;
    OCR3A = compare_at(a);
    OCR3B = compare_at(b);
    OCR3C = compare_at(c);
    index_a = after(a);
    index_b = after(b);
    index_c = after(c);
}

/* Sets up the watchdog, then Timer3 with the three legs at 50 %, and
   hands it the pins; the clock starts last. */
void setup()
{
    wdt_enable(WDTO_15MS);
    /* The core's clock off, then mode 10 with the three outputs
       non-inverting, the clock still stopped. */
    TCCR3B = 0;
    TCCR3A = _BV(COM3A1) | _BV(COM3B1) | _BV(COM3C1) | _BV(WGM31);
    TCCR3B = _BV(WGM33);
    /* TOP, the three legs at 50 % (in mode 10 the compare values go to
       the buffers, which the timer takes at its first TOP; the registers
       hold 0 from reset until then), and the count from BOTTOM: the
       core's timer left it anywhere up to 255. */
    ICR3 = top;
    OCR3A = middle;
    OCR3B = middle;
    OCR3C = middle;
    TCNT3 = 0;
    /* No stale capture flag, then its interrupt. */
    TIFR3 = _BV(ICF3);
    TIMSK3 = _BV(ICIE3);
    /* The pins show OC3A, OC3B and OC3C from here, low until the first
       TOP. */
    pinMode(phase_a_pin, OUTPUT);
    pinMode(phase_b_pin, OUTPUT);
    pinMode(phase_c_pin, OUTPUT);
    /* The clock, clk/1. */
    TCCR3B = _BV(WGM33) | _BV(CS30);
    set_sleep_mode(SLEEP_MODE_IDLE);
}

/* Sleeps between the interrupts: idle keeps Timer0, and with it
   millis(), running, and the handler does the rest. */
void loop()
{
    sleep_mode();
}

/* inverter.c: a two-leg SPWM inverter on an ATmega328P at 16 MHz.

   Timer1 makes a PWM period of 250 counts of 4 us (clk/64), 1 kHz.  Each
   period takes one value of a table from spwm_table, 0 to 250: for the
   first half of the output, table values 0 to N-1 give leg A (OC1A, PB1)
   that many counts high while leg B (OC1B, PB2) stays low; for the second
   half leg B takes them and leg A stays low; and again.  A table of N
   values thus gives an output of 1000 / (2 N) Hz.

   The build names the table: INVERTER_SAMPLES is N, INVERTER_TABLE_HEADER
   the header that defines SPWM_<N>_LENGTH and SPWM_<N>_AT(i).

   Fast PWM, mode 14 (TOP = ICR1 = 249, 250 counts a period): a pin is set
   at BOTTOM and cleared when the counter passes OCR1x, so OCR1x = v - 1
   gives v counts high for v = 1 ... 250 (250 with OCR1x = TOP, which the
   datasheet makes constant high).  No compare value gives 0: OCR1x = 0
   still gives one count.  So a value of 0 disconnects the leg from the
   timer (COM1x = 0) with its port bit low; and 250 is made the same way
   with the port bit high, for the simulator the tests run this on
   (simavr 1.6), which shows OCR1x = TOP as 0 % where the chip gives
   100 %.

   On the chip new compare values wait in a buffer until BOTTOM, but the
   simulator takes them at once; changes of the COM1x bits and the port
   act at once on both.  So every change for the next period is written
   in the period's last count (TCNT1 = 249), when both legs are past
   their compare points and a value written takes effect at BOTTOM on
   both.  The interrupt of that count comes from the idle leg's
   compare unit, whose OCR1x is 248 and whose pin is disconnected.  A
   leg that goes to 250 (or from 250 to 0) must change at BOTTOM itself:
   it is left connected so that the timer sets (or, inverting, clears) it
   there, and the overflow interrupt then hands it to its port bit, long
   before its compare point at 248 could act.

   A disconnected pin shows the port bit, and the timer leaves its own
   output (the OC1x register) as it was: with COM1x = 0 the waveform
   generator performs no action on OC1x.  A leg is reconnected only where
   that register holds the level its pin shows, so no change shows a
   glitch.  The simulator drives a pin from the port on every write to
   PORTB, so PORTB is written only with the levels the pins already
   have. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <stdint.h>

#include INVERTER_TABLE_HEADER

/* SPWM_<N>_LENGTH and SPWM_<N>_AT(i) of the table's header. */
#define paste_(a, b, c) a##b##c
#define paste(a, b, c) paste_(a, b, c)
#define table_length paste(SPWM_, INVERTER_SAMPLES, _LENGTH)
#define table_at(i) paste(SPWM_, INVERTER_SAMPLES, _AT)(i)

/* TOP: a period of TOP + 1 = 250 counts. */
#define top 249u
/* The compare value of a leg that is not driven by its compare point:
   past every compare point that clears a pin, and the idle leg's
   interrupt in the last count of the period. */
#define idle_ocr 248u
/* The table's largest value, a leg high for the whole period. */
#define full 250u

/* What a leg does in a period: low, high, or high for part of it. */
enum kind { low, high, part };

/* The COM1x bits of a leg: disconnected, non-inverting, inverting. */
enum output { disconnected = 0, non_inverting = 2, inverting = 3 };

/* Register values for the next interrupt of the period's last count. */
static uint8_t tick_ocr1a, tick_ocr1b, tick_tccr1a, tick_portb, tick_tifr1,
    tick_timsk1;
/* Register values for the overflow interrupt after the next BOTTOM, and
   whether it writes them. */
static uint8_t fix_tccr1a, fix_portb, fix_due;
/* The period now running, 0 to 2 N - 1: leg A's half, then leg B's. */
static uint16_t period;

/* The value of leg `b` (0 for A, 1 for B) in period `p`. */
static uint8_t value_of(uint16_t p, uint8_t b)
{
    if (b == 0)
        return p < table_length ? table_at(p) : 0;
    return p < table_length ? 0 : table_at(p - table_length);
}

/* The kind of period a value gives a leg. */
static enum kind kind_of(uint8_t v)
{
    return v == 0 ? low : v == full ? high : part;
}

/* Plans the change from period `period` to the next, for the interrupt
   of this period's last count and for the overflow interrupt after. */
static void plan(void)
{
    const uint16_t next = period + 1u == 2u * table_length ? 0 : period + 1u;
    uint8_t ocr[2], tccr1a = _BV(WGM11), portb = 0, fix = _BV(WGM11),
                    fix_port = 0, due = 0;
    for (uint8_t b = 0; b < 2; ++b) {
        const uint8_t v = value_of(next, b);
        const enum kind now = kind_of(value_of(period, b)), then = kind_of(v);
        enum output at_bottom = non_inverting, after = disconnected;
        if (then == part) {
            after = non_inverting;
        } else if (now == high) {
            /* From 250: 250 again stays with the port bit; 0 is the
               inverting clear at BOTTOM. */
            at_bottom = then == high ? disconnected : inverting;
            due |= then == low;
        } else if (then == high) {
            /* To 250 from below: the timer sets it at BOTTOM. */
            due = 1;
        } else {
            at_bottom = disconnected;
        }
        ocr[b] = then == part ? (uint8_t)(v - 1u) : (uint8_t)idle_ocr;
        /* COM1A is bits 7:6, COM1B bits 5:4. */
        const uint8_t shift = b == 0 ? COM1A0 : COM1B0;
        tccr1a |= (uint8_t)(at_bottom << shift);
        fix |= (uint8_t)(after << shift);
        /* The pins' levels in the last count: only a leg at 250 is high
           there; and after BOTTOM, of a leg not at part, its next kind.
           In a period that needs the overflow interrupt the other leg is
           idle, so its level is known too. */
        const uint8_t pin = b == 0 ? PORTB1 : PORTB2;
        if (now == high)
            portb |= _BV(pin);
        if (then == high)
            fix_port |= _BV(pin);
    }
    tick_ocr1a = ocr[0];
    tick_ocr1b = ocr[1];
    tick_tccr1a = tccr1a;
    tick_portb = portb;
    /* The next period's idle leg gives its last-count interrupt: leg B's
       unit in leg A's half, and leg A's in leg B's.  Its flag, set by a
       compare point of its leg before, is cleared first. */
    const uint8_t leg_b_half = next >= table_length;
    tick_tifr1 = leg_b_half ? _BV(OCF1A) : _BV(OCF1B);
    tick_timsk1 = _BV(TOIE1) | (leg_b_half ? _BV(OCIE1A) : _BV(OCIE1B));
    fix_tccr1a = fix;
    fix_portb = fix_port;
    fix_due = due;
}

/* The period's last count: writes what plan() made for the next period,
   which the timer takes at BOTTOM.  The flag rises as the counter passes
   248; the last write ends 51 cycles later, of the 64 the count has: 8
   to enter the interrupt from sleep, 3 for the vector's jump, then the
   instructions' own cycles by the datasheet.  Determined with:
   avr-objdump -d inverter.elf (avr-gcc 5.4.0 -Os), counting from
   __vector_11 to the store to TIMSK1. */
ISR(TIMER1_COMPA_vect, ISR_ALIASOF(TIMER1_COMPB_vect));
ISR(TIMER1_COMPB_vect)
{
    OCR1A = tick_ocr1a;
    OCR1B = tick_ocr1b;
    TCCR1A = tick_tccr1a;
    PORTB = tick_portb;
    TIFR1 = tick_tifr1;
    TIMSK1 = tick_timsk1;
}

/* BOTTOM: a leg that went to 250, or from 250 to 0, goes to its port
   bit; then the next change is planned. */
ISR(TIMER1_OVF_vect)
{
    if (fix_due) {
        PORTB = fix_portb;
        TCCR1A = fix_tccr1a;
    }
    period = period + 1u == 2u * table_length ? 0 : period + 1u;
    plan();
}

/* Sets up Timer1 and both legs low, starts them, and sleeps between the
   interrupts. */
int main(void)
{
    PORTB = 0;
    DDRB = _BV(DDB1) | _BV(DDB2);
    /* Period 0: both legs low (every table starts with 0), disconnected,
       with the idle compare value.  The compare values are written while
       the timer is still in normal mode, which takes them at once; in a
       PWM mode they would wait for the counter. */
    ICR1 = top;
    OCR1A = idle_ocr;
    OCR1B = idle_ocr;
    TCCR1A = _BV(WGM11);
    period = 0;
    plan();
    TIMSK1 = _BV(TOIE1) | _BV(OCIE1B);
    /* Mode 14 at clk/64, from a reset prescaler. */
    GTCCR = _BV(TSM) | _BV(PSRSYNC);
    TCCR1B = _BV(WGM13) | _BV(WGM12) | _BV(CS11) | _BV(CS10);
    GTCCR = 0;
    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
    for (;;)
        sleep_mode();
}

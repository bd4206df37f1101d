/* core_init.c: the timer (Timer1 of the ATmega328P, Timer3 of the
   ATmega2560) as the Arduino core's init() leaves it for analogWrite(),
   then taken over as a sketch's setup() takes it.  The core's steps:
   TCCRxB = 0 (for Timer1 alone; from reset it changes nothing), then
   CSx1 (clk/8), CSx0 (clk/64), then WGMx0 in TCCRxA (mode 1, phase
   correct 8-bit, TOP = 0x00ff), every output disconnected.  The firmware
   marks the first two TOVxs at BOTTOM (GPIOR0 = 1, polled, cleared by
   writing 1).  Then, the clock stopped, it makes OCxA's compare register
   5 in normal mode, where a write goes
   straight to it, and runs the normal mode at clk/1 from two written
   counts, each time marking (GPIOR0 = 0x10 | TIFRx's OCFxA bit) once the
   count passes 100: from 5 the write blocks the match at 5 of the first
   clock, and OCFxA is still clear; from 3 the match at 5 sets it.  Last
   it sets mode 10 with TOP = ICRx = 250 and the count 0, as the sketch
   does, and starts the clock at clk/1. */
#include "timer.h"
#include <stdint.h>

/* Waits for TOVx and clears it. */
static void wait_for_bottom(void)
{
    while (!(TIFRx & _BV(TOVx))) {
    }
    TIFRx = _BV(TOVx);
}

/* Marks OCFxA once the count passes 100. */
static void mark_after_100(void)
{
    while (TCNTx < 100) {
    }
    GPIOR0 = 0x10 | (TIFRx & _BV(OCFxA));
}

/* Runs the core's steps, then the taking over. */
int main(void)
{
    TCCRxB = 0;
    TCCRxB |= _BV(CSx1);
    TCCRxB |= _BV(CSx0);
    TCCRxA |= _BV(WGMx0);
    wait_for_bottom();
    GPIOR0 = 1;
    wait_for_bottom();
    GPIOR0 = 1;

    TCCRxB = 0;
    TCCRxA = 0;
    OCRxA = 5;
    TCNTx = 5;
    TIFRx = _BV(OCFxA);
    TCCRxB = _BV(CSx0);
    mark_after_100();
    TCCRxB = 0;
    TCNTx = 3;
    TCCRxB = _BV(CSx0);
    mark_after_100();

    TCCRxB = 0;
    TCCRxA = _BV(WGMx1);
    TCCRxB = _BV(WGMx3);
    ICRx = 250;
    TCNTx = 0;
    TCCRxB = _BV(WGMx3) | _BV(CSx0);
    for (;;) {
    }
}

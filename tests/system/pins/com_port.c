/* com_port.c: COMxy = 1 connects OCxy to its pin in the normal mode
   (toggle on a match) and not in mode 10, where the pin shows its port
   bit.  The units' pins (PB1 and PB2; PE3, PE4 and PE5) have their port
   bits high.  In normal mode, the clock stopped, every unit's COMxy = 1
   with the pins made outputs: the pins show OCxy, low from reset.  Then
   mode 10 (TOP = ICRx = 250, clk/1, OCRxA = 100, OCRxB = 200 and OCRxC =
   150 written before), COMxy still 1: the pins show their port bits,
   high, and the timer moves none of them.  GPIOR0 is marked 1 once the
   pins are outputs in normal mode. */
#include "timer.h"
#include <stdint.h>

/* Sets the pins and the timer up in the two modes, then waits. */
int main(void)
{
#ifdef OCRxC
    const uint8_t pins = _BV(PORT_OCxA) | _BV(PORT_OCxB) | _BV(PORT_OCxC);
    const uint8_t toggle = _BV(COMxA0) | _BV(COMxB0) | _BV(COMxC0);
    const uint8_t outputs = _BV(DD_OCxA) | _BV(DD_OCxB) | _BV(DD_OCxC);
    OCRxC = 150;
#else
    const uint8_t pins = _BV(PORT_OCxA) | _BV(PORT_OCxB);
    const uint8_t toggle = _BV(COMxA0) | _BV(COMxB0);
    const uint8_t outputs = _BV(DD_OCxA) | _BV(DD_OCxB);
#endif
    OCx_PORT = pins;
    OCRxA = 100;
    OCRxB = 200;
    TCCRxA = toggle;
    OCx_DDR = outputs;
    GPIOR0 = 1;
    TCCRxA = toggle | _BV(WGMx1);
    TCCRxB = _BV(WGMx3); /* mode 10, the clock stopped */
    ICRx = 250;
    TCCRxB = _BV(WGMx3) | _BV(CSx0);
    for (;;) {
    }
}

/* flags.c: the timer's flags, their interrupts, and the count.  Mode 10,
   TOP = ICRx = 250, clk/1, OCRxA = 100 and OCRxB = 200, and on the
   ATmega2560 OCRxC = 150 (in normal mode, straight into the registers),
   no output connected.  Each handler, and the main loop, writes its mark
   into GPIOR0 and then the count TCNTxL it reads right before: ICFx (at
   TOP, its handler) marks 252, OCFxA (at each match, up and down) 253,
   OCFxB 254, OCFxC 255.  TOVx (at BOTTOM) calls no handler: the main
   loop polls it, marks 251 and clears it by writing 1.  ICFx's interrupt
   is enabled only once its flag is set, after the first TOP: its handler
   is called at once.  Before all that the set-up marks what the 16-bit
   registers read back: ICRx = 0x1ff through TEMP (0xff, then 0x01),
   OCRxA = 0x1f4 without (0xf4, 0x01); and it drives OCxA's pin (PB1;
   PE3) high from its port bit, with no output compare connected. */
#include "timer.h"
#include <avr/interrupt.h>
#include <stdint.h>

/* Writes `mark` into GPIOR0, then the count read right before. */
static inline void mark(uint8_t mark)
{
    uint8_t count;
    GPIOR0 = mark;
    __asm__ volatile("lds %0, %1\n\tout %2, %0"
                     : "=&r"(count)
                     : "i"(_SFR_MEM_ADDR(TCNTxL)), "I"(_SFR_IO_ADDR(GPIOR0)));
}

/* TOP. */
ISR(TIMERx_CAPT_vect)
{
    mark(252);
}

/* OCRxA's matches. */
ISR(TIMERx_COMPA_vect)
{
    mark(253);
}

/* OCRxB's matches. */
ISR(TIMERx_COMPB_vect)
{
    mark(254);
}

#ifdef OCRxC
/* OCRxC's matches. */
ISR(TIMERx_COMPC_vect)
{
    mark(255);
}

/* The compare interrupts, of every unit. */
static const uint8_t compare_interrupts =
    _BV(OCIExA) | _BV(OCIExB) | _BV(OCIExC);
#else
static const uint8_t compare_interrupts = _BV(OCIExA) | _BV(OCIExB);
#endif

/* Marks the 16-bit reads, sets the timer up, enables ICFx's interrupt
   once its flag is set, and polls TOVx. */
int main(void)
{
    /* Mode 10, the clock stopped, for ICRx; the OCRxA read is of its
       buffer. */
    TCCRxA = _BV(WGMx1);
    TCCRxB = _BV(WGMx3);
    ICRx = 0x1ff;
    GPIOR0 = ICRxL;
    GPIOR0 = ICRxH;
    OCRxA = 0x1f4;
    GPIOR0 = OCRxAL;
    GPIOR0 = OCRxAH;
    OCx_PORT = _BV(PORT_OCxA);
    OCx_DDR = _BV(DD_OCxA);
    /* Normal mode again, for the compare values. */
    TCCRxA = 0;
    TCCRxB = 0;
    OCRxA = 100;
    OCRxB = 200;
#ifdef OCRxC
    OCRxC = 150;
#endif
    TCCRxA = _BV(WGMx1);
    TCCRxB = _BV(WGMx3); /* mode 10, the clock stopped */
    ICRx = 250;
    TIMSKx = compare_interrupts;
    TCCRxB = _BV(WGMx3) | _BV(CSx0);
    while (!(TIFRx & _BV(ICFx))) {
    }
    sei();
    TIMSKx = _BV(ICIEx) | compare_interrupts;
    for (;;) {
        if (TIFRx & _BV(TOVx)) {
            TIFRx = _BV(TOVx);
            mark(251);
        }
    }
}

/* timer.h: the 16-bit timer that the harness record_pins models on the
   chip the test firmware is built for, under one set of names, so that
   each test firmware builds for both chips from one source: Timer1 of
   the ATmega328P, its units A and B on PB1 and PB2, or Timer3 of the
   ATmega2560, its units A, B and C on PE3, PE4 and PE5 (the Arduino
   Mega's pins 5, 2 and 3).  The names are avr-libc's with x for the
   timer's number; the port of the units' pins is OCx_DDR and OCx_PORT,
   and unit y's bits in them DD_OCxy and PORT_OCxy.  OCRxC and its bits
   exist on the ATmega2560 alone. */
#ifndef PINS_TIMER_H
#define PINS_TIMER_H

#include <avr/io.h>

#if defined(__AVR_ATmega328P__)

#define TCCRxA TCCR1A
#define TCCRxB TCCR1B
#define TCCRxC TCCR1C
#define TCNTx TCNT1
#define TCNTxL TCNT1L
#define ICRx ICR1
#define ICRxL ICR1L
#define ICRxH ICR1H
#define OCRxA OCR1A
#define OCRxAL OCR1AL
#define OCRxAH OCR1AH
#define OCRxB OCR1B
#define TIFRx TIFR1
#define TIMSKx TIMSK1

#define COMxA1 COM1A1
#define COMxA0 COM1A0
#define COMxB1 COM1B1
#define COMxB0 COM1B0
#define WGMx3 WGM13
#define WGMx2 WGM12
#define WGMx1 WGM11
#define WGMx0 WGM10
#define CSx2 CS12
#define CSx1 CS11
#define CSx0 CS10
#define FOCxA FOC1A
#define ICFx ICF1
#define OCFxB OCF1B
#define OCFxA OCF1A
#define TOVx TOV1
#define ICIEx ICIE1
#define OCIExB OCIE1B
#define OCIExA OCIE1A
#define TOIEx TOIE1

#define TIMERx_CAPT_vect TIMER1_CAPT_vect
#define TIMERx_COMPA_vect TIMER1_COMPA_vect
#define TIMERx_COMPB_vect TIMER1_COMPB_vect
#define TIMERx_OVF_vect TIMER1_OVF_vect

#define OCx_DDR DDRB
#define OCx_PORT PORTB
#define DD_OCxA DDB1
#define DD_OCxB DDB2
#define PORT_OCxA PORTB1
#define PORT_OCxB PORTB2

#elif defined(__AVR_ATmega2560__)

#define TCCRxA TCCR3A
#define TCCRxB TCCR3B
#define TCCRxC TCCR3C
#define TCNTx TCNT3
#define TCNTxL TCNT3L
#define ICRx ICR3
#define ICRxL ICR3L
#define ICRxH ICR3H
#define OCRxA OCR3A
#define OCRxAL OCR3AL
#define OCRxAH OCR3AH
#define OCRxB OCR3B
#define OCRxC OCR3C
#define TIFRx TIFR3
#define TIMSKx TIMSK3

#define COMxA1 COM3A1
#define COMxA0 COM3A0
#define COMxB1 COM3B1
#define COMxB0 COM3B0
#define COMxC1 COM3C1
#define COMxC0 COM3C0
#define WGMx3 WGM33
#define WGMx2 WGM32
#define WGMx1 WGM31
#define WGMx0 WGM30
#define CSx2 CS32
#define CSx1 CS31
#define CSx0 CS30
#define FOCxA FOC3A
#define FOCxC FOC3C
#define ICFx ICF3
#define OCFxC OCF3C
#define OCFxB OCF3B
#define OCFxA OCF3A
#define TOVx TOV3
#define ICIEx ICIE3
#define OCIExC OCIE3C
#define OCIExB OCIE3B
#define OCIExA OCIE3A
#define TOIEx TOIE3

#define TIMERx_CAPT_vect TIMER3_CAPT_vect
#define TIMERx_COMPA_vect TIMER3_COMPA_vect
#define TIMERx_COMPB_vect TIMER3_COMPB_vect
#define TIMERx_COMPC_vect TIMER3_COMPC_vect
#define TIMERx_OVF_vect TIMER3_OVF_vect

#define OCx_DDR DDRE
#define OCx_PORT PORTE
#define DD_OCxA DDE3
#define DD_OCxB DDE4
#define DD_OCxC DDE5
#define PORT_OCxA PORTE3
#define PORT_OCxB PORTE4
#define PORT_OCxC PORTE5

#else
#error                                                                         \
    "the harness models Timer1 of the ATmega328P and Timer3 of the ATmega2560 alone"
#endif

#endif

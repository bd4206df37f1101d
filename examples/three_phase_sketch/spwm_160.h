/* spwm_160.h: SPWM table of 160 values from 0 to 250, from spwm_table.
   Include it in every file that reads the table.  One of them defines
   the table; each other file does #define SPWM_160_EXTERN before the
   #include, and gets only its declaration.  Read value i with
   SPWM_160_AT(i). */
#ifndef SPWM_TABLE_GUARD_spwm_160
#define SPWM_TABLE_GUARD_spwm_160

#define SPWM_160_LENGTH 160

#ifdef __C51__
/* Keil C51 keeps const data in the data memory of its memory model;
   the code memory type puts the table in program memory. */
#define SPWM_160_AT(I) (spwm_160[(I)])
extern const unsigned char code spwm_160[SPWM_160_LENGTH];
#else
#include <stdint.h>
#ifdef __AVR__
/* AVR keeps const data in RAM unless it is PROGMEM; PROGMEM data must
   be read with pgm_read_byte, not by indexing, and on a chip with more
   than 64 KiB of flash with the far read, which reaches past it. */
#include <avr/pgmspace.h>
#ifdef __AVR_HAVE_ELPM__
#define SPWM_160_AT(I) \
    pgm_read_byte_far(__extension__ pgm_get_far_address(spwm_160) + (I))
#else
#define SPWM_160_AT(I) pgm_read_byte(&spwm_160[(I)])
#endif
#else
#define SPWM_160_AT(I) (spwm_160[(I)])
#endif
extern const uint8_t spwm_160[SPWM_160_LENGTH];
#endif

#ifndef SPWM_160_EXTERN
/* The table, in the one file without SPWM_160_EXTERN; the extern line
   above gives it external linkage in C++ too. */
#if defined(__C51__)
const unsigned char code spwm_160[SPWM_160_LENGTH] = {
#elif defined(__AVR__)
const uint8_t spwm_160[SPWM_160_LENGTH] PROGMEM = {
#else
const uint8_t spwm_160[SPWM_160_LENGTH] = {
#endif
0,5,10,15,20,24,29,34,39,44,49,54,58,63,68,73,77,82,86,91,96,
100,105,109,113,118,122,126,131,135,139,143,147,151,155,159,162,166,170,173,177,
180,184,187,190,193,196,199,202,205,208,210,213,216,218,220,223,225,227,229,231,
233,234,236,238,239,241,242,243,244,245,246,247,248,248,249,249,250,250,250,250,
250,250,250,249,249,248,248,247,246,245,244,243,242,241,239,238,236,235,233,231,
229,227,225,223,221,218,216,213,211,208,205,202,199,197,193,190,187,184,180,177,
173,170,166,163,159,155,151,147,143,139,135,131,127,122,118,114,109,105,101,96,
91,87,82,78,73,68,63,59,54,49,44,39,35,30,25,20,15,10,5,
};
#endif

#endif

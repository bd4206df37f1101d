/* spwm_320.h: SPWM table of 320 values from 0 to 250, from spwm_table.
   Include it in every file that reads the table.  One of them defines
   the table; each other file does #define SPWM_320_EXTERN before the
   #include, and gets only its declaration.  Read value i with
   SPWM_320_AT(i). */
#ifndef SPWM_TABLE_GUARD_spwm_320
#define SPWM_TABLE_GUARD_spwm_320

#define SPWM_320_LENGTH 320

#ifdef __C51__
/* Keil C51 keeps const data in the data memory of its memory model;
   the code memory type puts the table in program memory. */
#define SPWM_320_AT(I) (spwm_320[(I)])
extern const unsigned char code spwm_320[SPWM_320_LENGTH];
#else
#include <stdint.h>
#ifdef __AVR__
/* AVR keeps const data in RAM unless it is PROGMEM; PROGMEM data must
   be read with pgm_read_byte, not by indexing, and on a chip with more
   than 64 KiB of flash with the far read, which reaches past it. */
#include <avr/pgmspace.h>
#ifdef __AVR_HAVE_ELPM__
#define SPWM_320_AT(I) \
    pgm_read_byte_far(__extension__ pgm_get_far_address(spwm_320) + (I))
#else
#define SPWM_320_AT(I) pgm_read_byte(&spwm_320[(I)])
#endif
#else
#define SPWM_320_AT(I) (spwm_320[(I)])
#endif
extern const uint8_t spwm_320[SPWM_320_LENGTH];
#endif

#ifndef SPWM_320_EXTERN
/* The table, in the one file without SPWM_320_EXTERN; the extern line
   above gives it external linkage in C++ too. */
#if defined(__C51__)
const unsigned char code spwm_320[SPWM_320_LENGTH] = {
#elif defined(__AVR__)
const uint8_t spwm_320[SPWM_320_LENGTH] PROGMEM = {
#else
const uint8_t spwm_320[SPWM_320_LENGTH] = {
#endif
0,2,5,7,10,12,15,17,20,22,24,27,29,32,34,37,39,42,44,46,49,
51,54,56,58,61,63,65,68,70,73,75,77,80,82,84,86,89,91,93,96,
98,100,102,105,107,109,111,113,116,118,120,122,124,126,128,131,133,135,137,139,
141,143,145,147,149,151,153,155,157,159,160,162,164,166,168,170,171,173,175,177,
178,180,182,184,185,187,188,190,192,193,195,196,198,199,201,202,204,205,206,208,
209,210,212,213,214,216,217,218,219,220,222,223,224,225,226,227,228,229,230,231,
232,233,234,234,235,236,237,238,238,239,240,241,241,242,242,243,244,244,245,245,
246,246,246,247,247,248,248,248,249,249,249,249,249,250,250,250,250,250,250,250,
250,250,250,250,250,250,249,249,249,249,249,248,248,248,247,247,247,246,246,245,
245,244,244,243,243,242,241,241,240,239,239,238,237,236,235,235,234,233,232,231,
230,229,228,227,226,225,224,223,222,221,219,218,217,216,215,213,212,211,209,208,
207,205,204,202,201,199,198,197,195,193,192,190,189,187,185,184,182,180,179,177,
175,173,172,170,168,166,164,163,161,159,157,155,153,151,149,147,145,143,141,139,
137,135,133,131,129,127,125,122,120,118,116,114,112,109,107,105,103,101,98,96,
94,91,89,87,85,82,80,78,75,73,71,68,66,63,61,59,56,54,52,49,
47,44,42,39,37,35,32,30,27,25,22,20,18,15,13,10,8,5,3,
};
#endif

#endif

/* The far-flash firmware's tables, which readback.c includes as table.h:
   three headers of 30000 values each, all of them defined here.  Some
   90 KB of tables fill an ATmega2560's flash past its first 64 KiB, so
   that the linker puts one of them across 0x10000; readback.c reads the
   one that TABLE_AT and TABLE_LENGTH name, and the others stay in flash
   beside it (avr-gcc links without --gc-sections and keeps them). */
#include "spwm_first.h"
#include "spwm_second.h"
#include "spwm_third.h"

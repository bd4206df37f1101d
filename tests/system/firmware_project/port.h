/* The target's part of readback.c: the ATmega328P's, as simavr runs it. */
#include "port_avr.h"

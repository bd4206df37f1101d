/* Firmware of the firmware test: reads every value of a table through its
   header's reader and sends them out in decimal, one a line, between a
   line "B" and a line "E"; then halts the simulator it runs in.  The test
   writes the header as table.h and names its reader and length with
   -DTABLE_AT=... -DTABLE_LENGTH=...; port.h is the target's own part:
   port_start(), port_put(c) and port_halt(). */
#include "table.h"

#include "port.h"

/* The index: 16 bits, which the 8-bit targets count in cheaply, for every
   table they can hold; 32 bits for the larger tables of 32-bit targets. */
#if TABLE_LENGTH > 65535
typedef uint32_t table_index;
#else
typedef uint16_t table_index;
#endif

/* Sends the decimal digits of `value` and a line feed. */
static void put_value(uint8_t value)
{
    if (value >= 100)
        port_put((char)('0' + value / 100));
    if (value >= 10)
        port_put((char)('0' + value / 10 % 10));
    port_put((char)('0' + value % 10));
    port_put('\n');
}

/* Sends "B", every value of the table, "E", and halts. */
int main(void)
{
    table_index i;
    port_start();
    port_put('B');
    port_put('\n');
    for (i = 0; i < TABLE_LENGTH; ++i)
        put_value(TABLE_AT(i));
    port_put('E');
    port_put('\n');
    port_halt();
    for (;;) {
    }
}

/* Firmware of the firmware test: reads every value of a table through its
   header's reader and sends them out in decimal, one a line, between a
   line "B" and a line "E"; then halts the simulator it runs in.  The test
   writes the header as table.h and names its reader and length with
   -DTABLE_AT=... -DTABLE_LENGTH=...; port.h is the target's own part:
   port_start(), port_put(c) and port_halt(). */
#include "table.h"

#include "port.h"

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

int main(void)
{
    uint16_t i;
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

/* 8052 under s51 at 11.0592 MHz: the UART in mode 1 at 57600 baud (timer
   1 in mode 2, reload 0xFF, SMOD set); writing 's' to the simulator
   interface, which the test puts at xram 0xFFFF, stops the simulation. */
#include <8052.h>

static void port_start(void)
{
    SCON = 0x40;
    PCON |= 0x80;
    TMOD = 0x20;
    TH1 = 0xFF;
    TL1 = 0xFF;
    TR1 = 1;
}

static void port_put(char c)
{
    SBUF = c;
    while (!TI) {
    }
    TI = 0;
}

static void port_halt(void)
{
    *(volatile __xdata unsigned char*)0xFFFF = 's';
}

/* RV32IMAC on QEMU's virt board (qemu-system-riscv32 -M virt -bios none,
   the firmware in the first flash bank): picolibc's crt0 sets up the stack
   and the global pointer, copies .data and clears .bss, then calls main.
   Bytes go out through the board's ns16550 UART at 0x10000000; the board's
   test device at 0x100000 ends the run, since picolibc's exit would only
   spin there.

   Where QEMU's model differs from a chip, and it matters here:
   - QEMU's 16550 sends each byte the moment it is written and never
     clears THRE or TEMT for long, whatever the divisor; a chip sends at
     the baud rate, so port_put waits for THRE and port_halt for TEMT, or
     bytes are lost.  The divisor is the one for the board's 3.6864 MHz
     UART clock at 115200 baud; a chip's UART clock is its own.
   - The test device exists only on QEMU's boards.  On a chip, port_halt's
     write goes to whatever lies at 0x100000 (nothing, a fault, or another
     peripheral): drop it there and keep the wait for interrupt.
   - QEMU starts the hart in its reset ROM, which jumps to the flash bank;
     a chip starts at its own reset address, where the linker script must
     put crt0's _start.
   - QEMU runs one hart unless told otherwise (-smp); on a chip with more
     harts, crt0 runs on each, so the others must be parked first. */
#include <stdint.h>

#define UART_BASE 0x10000000u
#define UART_THR (*(volatile uint8_t*)(UART_BASE + 0))  // DLAB = 0, write
#define UART_DLL (*(volatile uint8_t*)(UART_BASE + 0))  // DLAB = 1
#define UART_IER (*(volatile uint8_t*)(UART_BASE + 1))  // DLAB = 0
#define UART_DLM (*(volatile uint8_t*)(UART_BASE + 1))  // DLAB = 1
#define UART_FCR (*(volatile uint8_t*)(UART_BASE + 2))  // write
#define UART_LCR (*(volatile uint8_t*)(UART_BASE + 3))
#define UART_LSR (*(volatile uint8_t*)(UART_BASE + 5))
#define UART_LCR_DLAB 0x80u
#define UART_LCR_8N1 0x03u
#define UART_FCR_ENABLE_CLEAR 0x07u  // FIFO on, both FIFOs cleared
#define UART_LSR_THRE 0x20u          // room in the transmit FIFO
#define UART_LSR_TEMT 0x40u          // FIFO and shift register empty
/* 3686400 Hz / (16 * 115200 baud). */
#define UART_DIVISOR 2u

#define TEST_DEVICE (*(volatile uint32_t*)0x100000u)
#define TEST_PASS 0x5555u
/* The failure code: QEMU exits with the status in the upper half. */
#define TEST_FAIL_STATUS_1 0x13333u

/* Parks the hart for good: interrupts are off since reset (mstatus.MIE
   is 0), so wfi returns only to wait again. */
static void park(void)
{
    for (;;) {
        __asm__ volatile("wfi");
    }
}

/* Any trap (an access fault, an illegal instruction) lands here: on the
   board the test device ends the run with status 1 at once, rather than
   a trap at address 0 and another after it until the test gives up. */
__attribute__((interrupt("machine"), aligned(4))) static void port_trap(void)
{
    TEST_DEVICE = TEST_FAIL_STATUS_1;
    park();
}

/* Points mtvec at port_trap (direct mode: its low two bits 0, hence the
   alignment), and sets the UART to 115200 baud, 8N1, FIFOs on, no
   interrupts.  csrw belongs to Zicsr, which rv32imac leaves out since the
   2019 ISA manual; the directive allows it in this one place. */
static void port_start(void)
{
    __asm__ volatile(".option push\n"
                     ".option arch, +zicsr\n"
                     "csrw mtvec, %0\n"
                     ".option pop"
                     :
                     : "r"(port_trap));
    UART_IER = 0;
    UART_LCR = UART_LCR_DLAB;
    UART_DLL = UART_DIVISOR & 0xFFu;
    UART_DLM = UART_DIVISOR >> 8;
    UART_LCR = UART_LCR_8N1;
    UART_FCR = UART_FCR_ENABLE_CLEAR;
}

/* Sends one byte once the transmit FIFO has room for it. */
static void port_put(char c)
{
    while (!(UART_LSR & UART_LSR_THRE)) {
    }
    UART_THR = (uint8_t)c;
}

/* Waits until the last byte has left the UART, orders every device access
   before the test device's, ends the run, and parks the hart where the
   run goes on (on a chip). */
static void port_halt(void)
{
    while (!(UART_LSR & UART_LSR_TEMT)) {
    }
    __asm__ volatile("fence iorw, iorw" ::: "memory");
    TEST_DEVICE = TEST_PASS;
    park();
}

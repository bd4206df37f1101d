/* Cortex-M3 (lm3s6965evb) under qemu-system-arm: semihosting writes each
   byte (SYS_WRITEC) and ends the run (SYS_EXIT, ApplicationExit).  The
   vector table holds the stack top and the reset handler, which runs main;
   nothing needs initialising, since the firmware has no data in RAM. */
static int semihost(int operation, const void* argument)
{
    register int r0 __asm__("r0") = operation;
    register const void* r1 __asm__("r1") = argument;
    __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

static void port_start(void) {}

static void port_put(char c)
{
    semihost(0x03, &c);
}

static void port_halt(void)
{
    semihost(0x18, (const void*)0x20026);
}

int main(void);

void reset(void)
{
    main();
}

extern char stack_top[];
__attribute__((section(".vectors"),
               used)) static const void* const vectors[2] = {
    stack_top, (const void*)reset};

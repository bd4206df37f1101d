/* STM8S208 under sstm8: UART1, which this simulator starts sending only
   once BRR2 and then BRR1 are written (and then sends one stray byte);
   writing 's' to the simulator interface, which the test puts at 0x1700,
   stops the simulation. */
#define UART1_SR (*(volatile uint8_t*)0x5230)
#define UART1_DR (*(volatile uint8_t*)0x5231)
#define UART1_BRR1 (*(volatile uint8_t*)0x5232)
#define UART1_BRR2 (*(volatile uint8_t*)0x5233)
#define UART1_CR2 (*(volatile uint8_t*)0x5235)
#define UART1_SR_TXE 0x80
#define UART1_SR_TC 0x40
#define UART1_CR2_TEN 0x08
#define SIMULATOR_INTERFACE (*(volatile uint8_t*)0x1700)

static void port_start(void)
{
    UART1_BRR2 = 0;
    UART1_BRR1 = 0;
    UART1_CR2 = UART1_CR2_TEN;
}

static void port_put(char c)
{
    while (!(UART1_SR & UART1_SR_TXE)) {
    }
    UART1_DR = (uint8_t)c;
}

static void port_halt(void)
{
    while (!(UART1_SR & UART1_SR_TC)) {
    }
    SIMULATOR_INTERFACE = 's';
}

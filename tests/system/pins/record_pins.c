/* record_pins: runs an ATmega328P firmware at 16 MHz on libsimavr and
   writes every change of the pins PB1 (OC1A) and PB2 (OC1B), and of
   Timer1's compare registers, with the CPU cycle it happened at.

   record_pins [--keep-mode-14] CYCLES FIRMWARE.elf

   The output is text, one item a line:

     timer1 START      Timer1 was started; its first period began at cycle
                       START (the counter's BOTTOM, the origin of its clock)
     CYCLE PIN LEVEL   PIN (B1 or B2) went to LEVEL (0 or 1)
     CYCLE NAME VALUE  the firmware wrote VALUE into NAME (OCR1A or OCR1B),
                       which held another value; CYCLE is the start of the
                       writing instruction
     end CYCLE         the run stopped at cycle CYCLE, at least CYCLES

   Both pins read low, and both registers 0, before their first change.

   simavr runs a timer's events after the instruction or the sleep they
   fall in, so that a pin the timer moves would show the cycle that
   instruction ended at; the harness runs each event at its own cycle.
   simavr 1.6 files Timer1's mode 14 (fast PWM, TOP = ICR1) under its kind
   for phase-correct PWM, and then takes no compare value written while the
   timer runs; later versions file it as fast PWM.  The harness files it as
   fast PWM where it is not (and says so on standard error), unless
   --keep-mode-14 is given. */
#include <simavr/avr_ioport.h>
#include <simavr/avr_timer.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_core.h>
#include <simavr/sim_elf.h>
#include <simavr/sim_interrupts.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The chip and its clock: what the firmware is built for. */
static const char chip[] = "atmega328p";
static const uint32_t clock_hz = 16000000;

/* Timer1's waveform generation mode with TOP = ICR1 in fast PWM. */
enum { fast_pwm_icr_mode = 14 };

/* A watched pin: its bit in port B and the level it was last seen at. */
struct pin {
    int bit;
    uint32_t level;
};

/* PB1 and PB2, low until they change. */
static struct pin pins[] = {{1, 0}, {2, 0}};

/* A watched compare register of Timer1: its name, its unit and the value
   it was last seen at. */
struct compare {
    const char* name;
    int unit;
    unsigned value;
};

/* OCR1A and OCR1B, 0 at reset. */
static struct compare compares[] = {{"OCR1A", AVR_TIMER_COMPA, 0},
                                    {"OCR1B", AVR_TIMER_COMPB, 0}};

/* The simulated chip and its Timer1, for the callbacks. */
static avr_t* avr;
static avr_timer_t* timer;

/* Writes simavr's errors and warnings to standard error and drops the
   rest, so that standard output holds the record alone. */
static void logger(avr_t* from, const int level, const char* format,
                   va_list arguments)
{
    (void)from;
    if (level <= LOG_WARNING)
        vfprintf(stderr, format, arguments);
}

/* Writes a change of the pin in `param`.  simavr also raises a pin with
   the level it already has, which is no change. */
static void pin_changed(avr_irq_t* irq, uint32_t value, void* param)
{
    struct pin* pin = param;
    (void)irq;
    value &= 1u;
    if (value == pin->level)
        return;
    pin->level = value;
    printf("%llu B%d %u\n", (unsigned long long)avr->cycle, pin->bit,
           (unsigned)value);
}

/* Writes a new value of the compare register in `param`, which the
   firmware has just written: its low byte, with which the chip takes the
   high byte written before. */
static void compare_written(avr_irq_t* irq, uint32_t value, void* param)
{
    struct compare* compare = param;
    const avr_timer_comp_t* unit = &timer->comp[compare->unit];
    (void)irq;
    value = (value & 0xffu) | (uint32_t)avr->data[unit->r_ocrh] << 8;
    if (value == compare->value)
        return;
    compare->value = value;
    printf("%llu %s %u\n", (unsigned long long)avr->cycle, compare->name,
           (unsigned)value);
}

/* Timer1 of the simulated chip, or NULL. */
static avr_timer_t* timer1(void)
{
    for (avr_io_t* io = avr->io_port; io; io = io->next) {
        if (strcmp(io->kind, "timer") == 0 && ((avr_timer_t*)io)->name == '1')
            return (avr_timer_t*)io;
    }
    return NULL;
}

/* Runs the cycle timers that are due, each at the cycle it is due: simavr
   runs them after the instruction (or the sleep) they fall in, and whatever
   they do would show the cycle the instruction ended at. */
static void run_due_timers(void)
{
    const avr_cycle_count_t now = avr->cycle;
    while (avr->cycle_timers.timer && avr->cycle_timers.timer->when <= now) {
        avr->cycle = avr->cycle_timers.timer->when;
        avr_cycle_timer_process(avr);
    }
    avr->cycle = now;
}

/* One step of the chip, as simavr's own: an instruction, or a sleep until
   the next timer, then the interrupts; but with the timers run each at
   its own cycle, and a sleep that does not wait for the wall clock. */
static int step(void)
{
    avr_flashaddr_t pc = avr->pc;
    if (avr->state == cpu_Running)
        pc = avr_run_one(avr);
    run_due_timers();
    const avr_cycle_count_t sleep = avr_cycle_timer_process(avr);
    avr->pc = pc;
    if (avr->state == cpu_Sleeping) {
        if (!avr->sreg[S_I])
            return cpu_Done;
        avr->cycle += 1 + sleep;
    }
    if ((avr->state == cpu_Running || avr->state == cpu_Sleeping) &&
        avr->interrupt_state)
        avr_service_interrupts(avr);
    return avr->state;
}

/* Frees what elf_read_firmware allocated for `firmware`. */
static void free_firmware(elf_firmware_t* firmware)
{
    free(firmware->flash);
    free(firmware->eeprom);
    free(firmware->fuse);
    free(firmware->lockbits);
    for (uint32_t i = 0; i < firmware->symbolcount; ++i)
        free(firmware->symbol[i]);
    free(firmware->symbol);
}

/* Stops with `message` on standard error and status 1. */
static void fail(const char* message)
{
    fprintf(stderr, "record_pins: %s\n", message);
    exit(1);
}

/* Runs the firmware for the cycles asked for and writes its record. */
int main(int argc, char** argv)
{
    int keep = 0;
    if (argc == 4 && strcmp(argv[1], "--keep-mode-14") == 0) {
        keep = 1;
        ++argv;
        --argc;
    }
    if (argc != 3)
        fail("usage: record_pins [--keep-mode-14] CYCLES FIRMWARE.elf");
    char* rest = NULL;
    const unsigned long long cycles = strtoull(argv[1], &rest, 10);
    if (rest == argv[1] || *rest != '\0')
        fail("CYCLES is not a number");

    avr_global_logger_set(logger);
    elf_firmware_t firmware;
    memset(&firmware, 0, sizeof firmware);
    if (elf_read_firmware(argv[2], &firmware) != 0)
        fail("cannot read the firmware");
    avr = avr_make_mcu_by_name(chip);
    if (!avr)
        fail("simavr has no atmega328p");
    avr_init(avr);
    avr_load_firmware(avr, &firmware);
    avr->frequency = clock_hz;

    timer = timer1();
    if (!timer)
        fail("no Timer1 in simavr's atmega328p");
    avr_timer_wgm_t* mode = &timer->wgm_op[fast_pwm_icr_mode];
    if (mode->top != avr_timer_wgm_reg_icr)
        fail("simavr's Timer1 mode 14 does not take TOP from ICR1");
    if (mode->kind != avr_timer_wgm_fast_pwm && !keep) {
        mode->kind = avr_timer_wgm_fast_pwm;
        fprintf(stderr, "record_pins: Timer1 mode 14 filed as fast PWM "
                        "(this simavr has it otherwise)\n");
    }

    for (size_t i = 0; i < sizeof pins / sizeof pins[0]; ++i) {
        avr_irq_t* irq = avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('B'),
                                       IOPORT_IRQ_PIN0 + pins[i].bit);
        if (!irq)
            fail("no pin IRQ for port B");
        avr_irq_register_notify(irq, pin_changed, &pins[i]);
    }

    for (size_t i = 0; i < sizeof compares / sizeof compares[0]; ++i) {
        const avr_io_addr_t address = timer->comp[compares[i].unit].r_ocr;
        avr_irq_t* irq =
            avr_iomem_getirq(avr, address, NULL, AVR_IOMEM_IRQ_ALL);
        if (!irq)
            fail("no IRQ for a compare register");
        avr_irq_register_notify(irq, compare_written, &compares[i]);
    }

    /* The timer's period starts where it is switched on: the first run
       step that finds it counting, which ends long before its first
       overflow could move the base. */
    int started = 0;
    while (avr->cycle < cycles) {
        const int state = step();
        if (!started && timer->tov_cycles != 0) {
            started = 1;
            printf("timer1 %llu\n", (unsigned long long)timer->tov_base);
        }
        if (state == cpu_Done || state == cpu_Crashed)
            fail("the firmware stopped");
    }
    printf("end %llu\n", (unsigned long long)avr->cycle);
    avr_terminate(avr);
    free_firmware(&firmware);
    return fflush(stdout) == 0 ? 0 : 1;
}

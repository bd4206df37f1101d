/* QEMU's virt board as a microcontroller: its first flash bank (32 MiB at
   0x20000000, where the reset ROM jumps with -bios none) holds the code,
   the constant data and the initial values of .data; the first 64 KiB of
   its DRAM serve as RAM, far below the device tree that QEMU puts near the
   top of DRAM.  The symbols are the ones picolibc's crt0 reads: the stack
   top, the global pointer, and where .data comes from and goes, .bss and
   the thread-local block. */
OUTPUT_ARCH(riscv)
ENTRY(_start)

MEMORY
{
    flash (rx) : ORIGIN = 0x20000000, LENGTH = 32M
    ram (rwx) : ORIGIN = 0x80000000, LENGTH = 64K
}

/* Room kept for the stack at the top of RAM. */
STACK_SIZE = 4K;

SECTIONS
{
    /* crt0's _start first: the reset ROM jumps to the start of flash.
       The constructor lists that crt0 runs go here too, in a section
       that is never empty: an empty one would take the flags of data. */
    .text : {
        KEEP(*(.text.init.enter))
        KEEP(*(.init .init.*))
        *(.text .text.*)
        . = ALIGN(4);
        PROVIDE_HIDDEN(__preinit_array_start = .);
        KEEP(*(.preinit_array))
        PROVIDE_HIDDEN(__preinit_array_end = .);
        PROVIDE_HIDDEN(__init_array_start = .);
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        PROVIDE_HIDDEN(__init_array_end = .);
        PROVIDE_HIDDEN(__fini_array_start = .);
        KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*)))
        KEEP(*(.fini_array))
        PROVIDE_HIDDEN(__fini_array_end = .);
    } > flash

    .rodata : {
        *(.rodata .rodata.*)
        *(.srodata .srodata.*)
    } > flash

    /* In RAM, loaded from flash; crt0 copies it. */
    .data : ALIGN(4) {
        __data_start = .;
        *(.data .data.*)
        /* gp reaches 2 KiB either side of it: small data after it. */
        __global_pointer$ = . + 0x800;
        *(.sdata .sdata.*)
        __tdata_start = .;
        *(.tdata .tdata.*)
        __tdata_end = .;
        . = ALIGN(4);
        __data_end = .;
    } > ram AT > flash
    __data_source = LOADADDR(.data);
    __data_size = __data_end - __data_start;

    /* In RAM, cleared by crt0. */
    .bss (NOLOAD) : ALIGN(4) {
        __bss_start = .;
        __tbss_start = .;
        *(.tbss .tbss.*)
        __tbss_end = .;
        *(.sbss .sbss.*)
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } > ram
    __bss_size = __bss_end - __bss_start;

    /* crt0 points tp at the thread-local block; this script lays out none
       (a block needs its initial part and its cleared part adjacent, in
       a segment of their own), and the firmware uses none. */
    __tls_base = __tdata_start;
    /* The block's other symbols, for the picolibc releases that read
       them: an empty block. */
    PROVIDE(__tls_end = __tls_base);
    PROVIDE(__tdata_size = 0);
    PROVIDE(__tbss_size = 0);
    PROVIDE(__tls_size = 0);
    PROVIDE(__tls_align = 4);
    ASSERT(__tdata_end == __tdata_start && __tbss_end == __tbss_start,
           "thread-local data, which this script has no block for")

    /* What is left of RAM below the stack is picolibc's heap. */
    __heap_start = __bss_end;
    PROVIDE(__end = __bss_end);
    PROVIDE(end = __bss_end);
    __heap_end = ORIGIN(ram) + LENGTH(ram) - STACK_SIZE;
    __stack = ORIGIN(ram) + LENGTH(ram);
    ASSERT(__heap_end >= __heap_start, "RAM: no room left for the stack")

    /DISCARD/ : {
        *(.note .note.*)
        *(.eh_frame .eh_frame.*)
    }
}

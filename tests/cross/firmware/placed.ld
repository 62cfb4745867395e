/* A Cortex-M4 board with 512 KiB of internal flash, 128 KiB of RAM and external QSPI flash
 * mapped at 0x90000000. Images in .qspi_img go to the QSPI flash; those in .ram_img to RAM, with
 * their initial bytes in the internal flash. */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 512K
    RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 128K
    QSPI  (r)   : ORIGIN = 0x90000000, LENGTH = 16M
}

ENTRY(reset)

SECTIONS
{
    .text : { *(.text*) *(.rodata*) } > FLASH
    .qspi_img : { KEEP(*(.qspi_img)) } > QSPI
    .data : { *(.data*) } > RAM AT > FLASH
    .ram_img : { KEEP(*(.ram_img)) } > RAM AT > FLASH
    .bss : { *(.bss*) *(COMMON) } > RAM
}

/* System information (GetSystemInfo: one of fifteen numbered answers through the answer table at
   0xBFC0A2DC) and the RAM size setting (the memory control register's bits 8-10 and the word 0x60,
   the size in megabytes). */
#include "vb_asm.h"

/* a0 = question: jumps to its answer routine with ra unchanged; 15 and above answer 0. a0 becomes
   4 x the number either way. */
FUNC(rom_system_info)
    sltiu   $v0, $a0, 15
    sll     $a0, $a0, 2
    beq     $v0, $zero, rom_info_zero
    lui     $v0, %hi(VB_D_1FC0A2DC)
    addu    $v0, $v0, $a0
    lw      $v0, %lo(VB_D_1FC0A2DC)($v0)
    nop
    jr      $v0
    nop
END(rom_system_info)

/* The date of this BIOS, two decimal digits to a 4-bit group: 2026-01-01. */
FUNC(rom_info_date)
    lui     $v0, 0x2026
    jr      $ra
    ori     $v0, $v0, 0x0101
END(rom_info_date)

FUNC(rom_info_version)
    lui     $v0, %hi(VB_VERSION)
    jr      $ra
    addiu   $v0, $v0, %lo(VB_VERSION)
END(rom_info_version)

/* The processor identification word (COP0 register 15). */
FUNC(rom_info_processor)
    mfc0    $v0, $15
    jr      $ra
    nop
END(rom_info_processor)

FUNC(rom_info_zero)
    jr      $ra
    move    $v0, $zero
END(rom_info_zero)

/* The RAM size in kilobytes, from the size last set. */
FUNC(rom_info_ram_kb)
    lw      $v0, 0x60($zero)
    nop
    jr      $ra
    sll     $v0, $v0, 10
END(rom_info_ram_kb)

FUNC(rom_info_1024)
    jr      $ra
    addiu   $v0, $zero, 1024
END(rom_info_1024)

FUNC(rom_info_512)
    jr      $ra
    addiu   $v0, $zero, 512
END(rom_info_512)

FUNC(rom_info_1)
    jr      $ra
    addiu   $v0, $zero, 1
END(rom_info_1)

FUNC(rom_info_3)
    jr      $ra
    addiu   $v0, $zero, 3
END(rom_info_3)

/* a0 = size in megabytes: 2, 4, 8 and 16 set the memory control bits (0, 0x400, 0x300, 0x700:
   4 and 8 are not in numeric order) and the word 0x60, and print the new size; any other size
   changes nothing and prints the refusal. v0 = the print's. */
FUNC(rom_set_ram_size)
    lui     $v1, 0x1F80
    lw      $a1, 0x1060($v1)
    addiu   $v0, $zero, -0x701
    and     $v0, $a1, $v0
    addiu   $t0, $zero, 8
    beq     $a0, $t0, 2f
    slti    $t0, $a0, 9
    beq     $t0, $zero, 3f
    nop
    addiu   $a1, $zero, 2
    beq     $a0, $a1, 5f
    addiu   $a1, $zero, 4
    bne     $a0, $a1, 8f
    nop
    b       5f
    ori     $v0, $v0, 0x400
2:  b       5f
    ori     $v0, $v0, 0x300
3:  addiu   $t0, $zero, 16
    bne     $a0, $t0, 8f
    ori     $a1, $a1, 0x700
    move    $v0, $a1
5:  sw      $v0, 0x1060($v1)
    sw      $a0, 0x60($zero)
    move    $a1, $a0
    lui     $a0, %hi(VB_RAM_SIZE)
    j       VB_F_rom_console_print
    addiu   $a0, $a0, %lo(VB_RAM_SIZE)
8:  lui     $a0, %hi(VB_RAM_SIZE_REFUSED)
    j       VB_F_rom_console_print
    addiu   $a0, $a0, %lo(VB_RAM_SIZE_REFUSED)
END(rom_set_ram_size)

/* Question -> answer: 0 date, 1 none, 2 the version text, 3 processor, 4 none, 5 RAM in KiB,
   6 1024, 7 512, 8 1, 9 3, 10-14 none. */
    .section .rodata.rom_system_info_answers, "a"
    .globl rom_system_info_answers
rom_system_info_answers:
    .word VB_F_rom_info_date, VB_F_rom_info_zero, VB_F_rom_info_version, VB_F_rom_info_processor, VB_F_rom_info_zero
    .word VB_F_rom_info_ram_kb, VB_F_rom_info_1024, VB_F_rom_info_512, VB_F_rom_info_1, VB_F_rom_info_3
    .word VB_F_rom_info_zero, VB_F_rom_info_zero, VB_F_rom_info_zero, VB_F_rom_info_zero, VB_F_rom_info_zero
    .size rom_system_info_answers, . - rom_system_info_answers

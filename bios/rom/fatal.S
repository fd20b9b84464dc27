/* The kernel's fatal stops: the report of a service with no routine (the table word 0x2AFC jumps
   here with a0 = vector, a1 = number, a2 = the caller's return address), the system error service
   (A0 function 0xA1) and the unexpected-exception service (A0 function 0x40). Each report goes to
   the debug port through the debug printf; a stop then writes the byte 0 to 0x1F802081 and loops
   for ever at 0xBFC05E08, where only interrupt handlers still run. */
#include "vb_asm.h"

#define PRINT(text)                     \
    lui     $a0, %hi(text);             \
    jal     VB_F_rom_debug_printf;              \
    addiu   $a0, $a0, %lo(text)

/* One register line: registers 4k to 4k+3 of the thread record at `rec`. */
#define REGISTER_LINE(rec, k)                       \
    lw      $a1, 8 + 16 * k(rec);                   \
    lw      $a2, 12 + 16 * k(rec);                  \
    lw      $a3, 16 + 16 * k(rec);                  \
    lw      $t0, 20 + 16 * k(rec);                  \
    lui     $a0, %hi(VB_FATAL_REGS + 40 * k);       \
    sw      $t0, 16($sp);                           \
    jal     VB_F_rom_debug_printf;                          \
    addiu   $a0, $a0, %lo(VB_FATAL_REGS + 40 * k)

/* The register report of the thread record at `rec` (BadVaddr in s1): resume address, SR, Cause,
   BadVaddr; the 32 registers four to a line; resume address and HI; the closing line. */
#define REGISTER_REPORT(rec)            \
    mfc0    $s1, $8;                    \
    lw      $a1, 136(rec);              \
    lw      $a2, 148(rec);              \
    lw      $a3, 152(rec);              \
    sw      $s1, 16($sp);               \
    PRINT(VB_FATAL_STATUS);             \
    REGISTER_LINE(rec, 0);              \
    REGISTER_LINE(rec, 1);              \
    REGISTER_LINE(rec, 2);              \
    REGISTER_LINE(rec, 3);              \
    REGISTER_LINE(rec, 4);              \
    REGISTER_LINE(rec, 5);              \
    REGISTER_LINE(rec, 6);              \
    REGISTER_LINE(rec, 7);              \
    lw      $a1, 136(rec);              \
    lw      $a2, 140(rec);              \
    PRINT(VB_FATAL_LAST);               \
    PRINT(VB_HALT_TRAILER)

#define STOP                            \
    lui     $t0, 0x1F80;                \
    sb      $zero, 0x2081($t0);         \
    j       rom_fatal_halt;             \
    nop

/* The registers printed are those saved in record 0 of the thread table, whatever thread ran;
   the word at 0x110 is trusted. */
FUNC(rom_fatal_report)
    addiu   $sp, $sp, -40
    sw      $ra, 36($sp)
    sw      $s1, 32($sp)
    sw      $s0, 28($sp)
    lw      $s0, 0x110($zero)
    move    $a3, $a2
    move    $a2, $a1
    move    $a1, $a0
    PRINT(VB_FATAL_HEADER)
    REGISTER_REPORT($s0)
    lui     $t0, 0x1F80
    sb      $zero, 0x2081($t0)
    .org    VB_F_rom_fatal_halt - VB_F_rom_fatal_report   /* falls into the halt loop */
END(rom_fatal_report)

FUNC(rom_fatal_halt)
1:  b       1b
    nop
END(rom_fatal_halt)

/* A0 function 0xA1: a0 = class letter, a1 = code. Reports both and returns, except for class
   0x42 ('B', the boot failure), which stops. */
FUNC(rom_system_error)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    sw      $a0, 16($sp)
    move    $a2, $a1
    move    $a1, $a0
    PRINT(system_error_text)
    lw      $a0, 16($sp)
    addiu   $t0, $zero, 0x42
    lw      $ra, 20($sp)
    bne     $a0, $t0, 1f
    nop
    STOP
1:  jr      $ra
    addiu   $sp, $sp, 24
END(rom_system_error)

/* A0 function 0x40: an exception the kernel does not serve, with its context saved in the current
   thread record (the process table's entry 0). Reports it and stops. */
FUNC(rom_unexpected_exception)
    addiu   $sp, $sp, -40
    sw      $ra, 36($sp)
    sw      $s1, 32($sp)
    sw      $s0, 28($sp)
    lw      $s0, 0x108($zero)
    nop
    lw      $s0, 0($s0)
    PRINT(unexpected_exception_text)
    REGISTER_REPORT($s0)
    STOP
END(rom_unexpected_exception)

    .section .rodata.rom_fatal_texts, "a"
system_error_text:
    .asciz "SystemError %c %x\n"
unexpected_exception_text:
    .asciz "Unexpected exception\n"

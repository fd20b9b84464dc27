/* Opens the kernel driver's five CD-ROM events (class 0xF0000003, mode 0x2000: marked when
   delivered, no handler): specs 0x10, 0x20, 0x40, 0x80 and 0x8000, their handles kept at 0x4BE4,
   0x4BE0, 0x4BDC, 0x4BD8 and 0x4BD4, where the sector read and the command wait test them. First
   A0 function 0xA2 registers the driver's interrupt records; the events are enabled in the same
   order, then interrupts are enabled (system call 2) and the byte 0x5E3C is cleared. v0 = 0. */
#include "vb_asm.h"

/* Opens one event; s0 = the B0 vector, s1 = the class. */
#define OPEN(spec, handle)          \
    move    $a0, $s1;               \
    ori     $a1, $zero, spec;       \
    addiu   $a2, $zero, 0x2000;     \
    move    $a3, $zero;             \
    jalr    $s0;                    \
    addiu   $t1, $zero, 0x08;       \
    sw      $v0, handle($zero)

#define ENABLE(handle)              \
    lw      $a0, handle($zero);     \
    jalr    $s0;                    \
    addiu   $t1, $zero, 0x0C

FUNC(rom_cd_events_open)
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    sw      $s1, 20($sp)
    sw      $s0, 16($sp)
    addiu   $t2, $zero, 0xA0
    jalr    $t2
    addiu   $t1, $zero, 0xA2
    addiu   $s0, $zero, 0xB0
    lui     $s1, 0xF000
    ori     $s1, $s1, 3
    OPEN(0x10, 0x4BE4)
    OPEN(0x20, 0x4BE0)
    OPEN(0x40, 0x4BDC)
    OPEN(0x80, 0x4BD8)
    OPEN(0x8000, 0x4BD4)
    ENABLE(0x4BE4)
    ENABLE(0x4BE0)
    ENABLE(0x4BDC)
    ENABLE(0x4BD8)
    ENABLE(0x4BD4)
    addiu   $a0, $zero, 2
    syscall
    sb      $zero, 0x5E3C($zero)
    lw      $ra, 28($sp)
    lw      $s1, 20($sp)
    lw      $s0, 16($sp)
    addiu   $sp, $sp, 32
    jr      $ra
    move    $v0, $zero
END(rom_cd_events_open)

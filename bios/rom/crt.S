/* The C runtime of the ROM: start-up (hooks, banner, constructors, main, exit), termination, the
   halt loop and the empty hook routines. */
#include "vb_asm.h"

#define EMPTY(name) FUNC(name) jr $ra; nop; END(name)

EMPTY(rom_empty_08330)
EMPTY(rom_empty_08370)
EMPTY(rom_empty_08378)
EMPTY(rom_empty_08380)
EMPTY(rom_empty_08388)
EMPTY(rom_empty_08398)
EMPTY(rom_empty_083A0)
EMPTY(rom_empty_083A8)
EMPTY(rom_empty_083B0)

FUNC(rom_halt)
1:  b       1b
    nop
END(rom_halt)

FUNC(rom_run_constructors)
    addiu   $sp, $sp, -32
    sw      $s1, 20($sp)
    sw      $s0, 16($sp)
    sw      $s2, 24($sp)
    sw      $ra, 28($sp)
    lui     $s0, %hi(VB_CTOR_TABLE)
    addiu   $s0, $s0, %lo(VB_CTOR_TABLE)
    move    $s1, $zero
    addiu   $s2, $zero, 1           /* one entry */
1:  beq     $s1, $s2, 3f
    nop
    lw      $v0, 0($s0)
    nop
    beq     $v0, $zero, 2f
    nop
    jalr    $v0
    nop
2:  addiu   $s1, $s1, 1
    b       1b
    addiu   $s0, $s0, 4
3:  lw      $ra, 28($sp)
    lw      $s2, 24($sp)
    lw      $s1, 20($sp)
    lw      $s0, 16($sp)
    lw      $a0, 0x4B88($zero)
    addiu   $sp, $sp, 32
    j       rom_empty_083B0
    move    $v0, $zero
END(rom_run_constructors)

/* a0 = exit status. Status 0 rests in the loop below, any other in the halt routine. */
FUNC(rom_terminate)
    addiu   $sp, $sp, -24
    beq     $a0, $zero, 1f
    sw      $ra, 20($sp)
    jal     rom_halt
    nop
1:  jal     rom_empty_08388
    nop
2:  b       2b
    nop
END(rom_terminate)

FUNC(rom_crt_start)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jal     rom_empty_08370
    nop
    jal     rom_empty_08398
    nop
    jal     rom_empty_08330
    nop
    lui     $a0, %hi(VB_BANNER)
    jal     rom_tty_puts
    addiu   $a0, $a0, %lo(VB_BANNER)
    jal     rom_run_constructors
    nop
    jal     rom_empty_08378
    nop
    jal     rom_empty_083A0
    nop
    jal     rom_empty_08380
    nop
    jal     rom_empty_083A8
    nop
    move    $a0, $zero
    move    $a1, $zero
    jal     rom_main
    move    $a2, $zero
    jal     rom_exit
    move    $a0, $v0
END(rom_crt_start)

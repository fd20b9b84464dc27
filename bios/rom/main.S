/* The ROM main routine, the exit path that runs the registered exit handlers, and the last-error
   clear. */
#include "vb_asm.h"

FUNC(rom_exit)
    addiu   $sp, $sp, -40
    sw      $s2, 28($sp)
    sw      $s1, 24($sp)
    sw      $s3, 32($sp)
    sw      $s0, 20($sp)
    sw      $ra, 36($sp)
    sw      $a0, 40($sp)
    ori     $s1, $zero, 0xB0D8      /* handler addresses */
    ori     $s2, $zero, 0xB058      /* handler arguments */
    lui     $s3, 0x0001
    move    $s0, $zero
1:  lbu     $t0, -0x4EA8($s3)       /* 0xB158: number of handlers */
    nop
    sltu    $t0, $s0, $t0
    beq     $t0, $zero, 2f
    sll     $t1, $s0, 2
    addu    $t2, $s2, $t1
    lw      $a0, 0($t2)
    addu    $t2, $s1, $t1
    lw      $t2, 0($t2)
    nop
    jalr    $t2
    addiu   $s0, $s0, 1
    b       1b
    nop
2:  lw      $a0, 40($sp)            /* no static destructors */
    jal     rom_terminate
    nop
END(rom_exit)

FUNC(rom_main)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    sw      $s0, 16($sp)
    addiu   $v0, $zero, 0x60
    addiu   $v1, $zero, 0xFF
    sw      $v1, 8($v0)             /* 0x68 */
    sw      $zero, 4($v0)           /* 0x64 */
    lui     $s0, 0xBF80
    addiu   $v0, $zero, 0x0F
    sb      $v0, 0x2041($s0)        /* POST 0x0F */
    jal     rom_mute_spu
    nop
    jal     rom_expansion_hook_early
    nop
    addiu   $v0, $zero, 0x0E
    sb      $v0, 0x2041($s0)        /* POST 0x0E */
    jal     rom_empty_hook
    nop
    move    $v0, $zero
    jal     VB_F_rom_boot_entry           /* the boot sequence; it does not return */
    sw      $zero, 0x4C68($zero)
END(rom_main)

FUNC(rom_last_error_clear)
    lw      $v0, 0x4B88($zero)
    jr      $ra
    sw      $zero, 0($v0)
END(rom_last_error_clear)

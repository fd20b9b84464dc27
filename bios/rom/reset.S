/* Reset vector and boot-time hardware initialisation: memory control, registers, the instruction
   cache, the kernel copy to RAM 0x500, the kernel's cleared data area, the stack, then the C
   runtime start. */
#include "vb_asm.h"

FUNC(rom_reset)
    lui     $at, 0x1F80
    lui     $t0, 0x0013
    ori     $t0, $t0, 0x243F
    sw      $t0, 0x1010($at)        /* BIOS ROM delay/size */
    addiu   $t0, $zero, 0xB88
    sw      $t0, 0x1060($at)        /* RAM size */
    j       rom_init
    nop
END(rom_reset)

FUNC(rom_init)
    lui     $t0, 0x0003
    ori     $t0, $t0, 0x1125
    sw      $t0, 0x1020($at)        /* common delay */
    lui     $t0, 0x1F00
    sw      $t0, 0x1000($at)        /* expansion 1 base */
    lui     $t0, 0x1F80
    ori     $t0, $t0, 0x2000
    sw      $t0, 0x1004($at)        /* expansion 2 base */
    lui     $t0, 0x0013
    ori     $t0, $t0, 0x243F
    sw      $t0, 0x1008($at)        /* expansion 1 delay/size */
    lui     $t0, 0x2009
    ori     $t0, $t0, 0x31E1
    sw      $t0, 0x1014($at)        /* SPU delay/size */
    lui     $t0, 0x0002
    ori     $t0, $t0, 0x0843
    sw      $t0, 0x1018($at)        /* CD-ROM delay/size */
    addiu   $t0, $zero, 0x3022
    sw      $t0, 0x100C($at)        /* expansion 3 delay/size */
    lui     $t0, 0x0008
    ori     $t0, $t0, 0x0777
    sw      $t0, 0x101C($at)        /* expansion 2 delay/size */
    move    $1, $zero
    move    $2, $zero
    move    $3, $zero
    move    $4, $zero
    move    $5, $zero
    move    $6, $zero
    move    $7, $zero
    move    $8, $zero
    move    $9, $zero
    move    $10, $zero
    move    $11, $zero
    move    $12, $zero
    move    $13, $zero
    move    $14, $zero
    move    $15, $zero
    move    $16, $zero
    move    $17, $zero
    move    $18, $zero
    move    $19, $zero
    move    $20, $zero
    move    $21, $zero
    move    $22, $zero
    move    $23, $zero
    move    $24, $zero
    move    $25, $zero
    move    $26, $zero
    move    $27, $zero
    move    $28, $zero
    move    $29, $zero
    move    $30, $zero
    jal     rom_icache_flush
    nop
    mtc0    $zero, $3               /* breakpoint registers and cause */
    mtc0    $zero, $5
    mtc0    $zero, $6
    mtc0    $zero, $7
    mtc0    $zero, $9
    mtc0    $zero, $11
    mtc0    $zero, $13
    lui     $t0, 0x4000             /* coprocessor 2 usable; interrupts, BEV, isolation off */
    mtc0    $t0, $12
    lui     $t2, 0xBFC1             /* the kernel image in ROM */
    ori     $t2, $t2, 0xE4D4
    addiu   $a0, $zero, 0x500
    addiu   $a1, $zero, 0x4BA0
1:  lw      $t3, 0($t2)
    addiu   $t2, $t2, 4
    sw      $t3, 0($a0)
    addiu   $a0, $a0, 4
    bne     $a0, $a1, 1b
    nop
    addiu   $a0, $zero, 0x4BA0      /* the kernel's data area */
    ori     $a1, $zero, 0xB160
2:  sw      $zero, 0($a0)
    addiu   $a0, $a0, 4
    bne     $a0, $a1, 2b
    nop
    lui     $sp, 0x801F
    ori     $sp, $sp, 0xFF00
    move    $fp, $sp
    lui     $at, 0x1F80
    addiu   $t0, $zero, 0xB88
    sw      $t0, 0x1060($at)
    addiu   $t0, $zero, 2
    sw      $t0, 0x60($zero)        /* RAM size in megabytes */
    jal     rom_crt_start
    nop
    lui     $t0, 0x1F80             /* the start routine returned: a last code on the debug ports */
    ori     $t0, $t0, 0x2080
    addiu   $t1, $zero, 10
    sb      $t1, 0($t0)
    sb      $t1, 1($t0)
3:  b       3b
    nop
END(rom_init)
